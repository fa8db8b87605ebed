#include "funcoes.h"
#include "sysinfo_posix.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace olm;
namespace fs = std::filesystem;

TEST(SqlDateText, IsMonthDayYearWhateverTheLocale)
{
    EXPECT_EQ(SqlDateText(QDate(2016, 3, 5)), "03/05/2016");
    EXPECT_EQ(SqlDateText(QDate(2015, 12, 31)), "12/31/2015");
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    EXPECT_EQ(SqlDateText(QDate(2017, 1, 5)), "01/05/2017");
    QLocale::setDefault(QLocale::c());
}

TEST(FileVersionText, IsTheProgramVersion)
{
    EXPECT_EQ(FileVersionText(), "5.0.0.2");
}

TEST(IsWow64, TellsTheKernelsWidthNotTheBuilds)
{
    utsname info {};
    ASSERT_EQ(uname(&info), 0);
    EXPECT_EQ(IsWow64(), isMachineName64Bit(info.machine)) << info.machine;
}

TEST(Processes, CountAndKillByExecutableName)
{
    std::string pattern = (fs::temp_directory_path() / "olm-proc-XXXXXX").string();
    fs::path dir = ::mkdtemp(pattern.data());
    const fs::path exe = dir / "OlmFuncoesProbe";
    fs::copy_file("/bin/sleep", exe);
    fs::permissions(exe, fs::perms::owner_all);

    std::vector<pid_t> children;
    for (int i = 0; i < 2; ++i) {
        pid_t pid = ::fork();
        if (pid == 0) {
            ::execl(exe.c_str(), exe.c_str(), "30", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        children.push_back(pid);
    }
    // Wait until both have replaced their image.
    for (int i = 0; i < 100 && ProcessCount("olmfuncoesprobe") < 2; ++i)
        ::usleep(10000);

    EXPECT_EQ(ProcessCount("OLMFUNCOESPROBE"), 2);
    EXPECT_TRUE(ProcessExists("OlmFuncoesProbe"));
    EXPECT_EQ(ProcessCount("OlmFuncoesProbe.exe"), 0);
    EXPECT_FALSE(KillProcesses("NoSuchOlmProcess"));
    EXPECT_TRUE(KillProcesses("OlmFuncoesProbe"));
    // Reap them, unless the termination already did.
    for (auto pid : children)
        ::waitpid(pid, nullptr, 0);
    EXPECT_EQ(ProcessCount("OlmFuncoesProbe"), 0);
    fs::remove_all(dir);
}

// Two installations on one machine: each counts and ends only the processes of its own file.
TEST(Processes, CountAndKillByProgramFileLeaveTheOtherInstallationAlone)
{
    std::string pattern = (fs::temp_directory_path() / "olm-proc-XXXXXX").string();
    const fs::path dir = ::mkdtemp(pattern.data());
    const fs::path mine = dir / "mine/bin/Spoolcap";
    const fs::path theirs = dir / "theirs/bin/Spoolcap";
    std::vector<pid_t> children;
    auto run = [&](const fs::path& exe) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl(exe.c_str(), exe.c_str(), "30", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        children.push_back(pid);
    };
    for (const auto& exe : { mine, theirs }) {
        fs::create_directories(exe.parent_path());
        fs::copy_file("/bin/sleep", exe);
    }
    run(mine);
    run(mine);
    run(theirs);
    const QString minePath = QString::fromStdString(mine.string());
    const QString theirsPath = QString::fromStdString(theirs.string());
    for (int i = 0; i < 300 && (ProcessCount(minePath) < 2 || ProcessCount(theirsPath) < 1); ++i)
        ::usleep(10000);

    EXPECT_EQ(ProcessCount(minePath), 2);
    EXPECT_EQ(ProcessCount(theirsPath), 1);
    EXPECT_TRUE(KillProcesses(minePath));
    EXPECT_EQ(ProcessCount(minePath), 0);
    EXPECT_EQ(ProcessCount(theirsPath), 1) << "the other installation's program keeps running";
    EXPECT_EQ(::kill(children.back(), 0), 0);
    EXPECT_FALSE(KillProcesses(minePath)) << "nothing of ours was left to end";
    EXPECT_FALSE(ProcessExists(QString::fromStdString((dir / "nowhere/Spoolcap").string())));

    for (auto pid : children) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    fs::remove_all(dir);
}
