#include "funcoes.h"
#include "resource_texts.h"
#include "sysinfo_posix.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <signal.h>
#include <stdexcept>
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

// Every outcome of replacing a built-in text of the dialog layer, each seen through what
// the texts read as afterwards: the one asked for and a neighbour that must not move.
TEST(ChangeResourceString, ReplacesOnlyABuiltInTextGivenAReferenceAndAText)
{
    const ResourceText* yes = resourceText(StandardText::Yes);
    const ResourceText* no = resourceText(StandardText::No);
    static const ResourceText foreign { StandardText::Yes, "&Yes" }; // looks like one, is not ours
    struct Case {
        const char* name;
        const ResourceText* reference;
        std::optional<QString> value; // nullopt: no text given
        bool replaced;
        bool refused; // throws
        QString yesAfter;
    };
    const Case cases[] = {
        { "replaced", yes, QString::fromUtf8("&Sim"), true, false, QString::fromUtf8("&Sim") },
        { "an empty text is a text", yes, QString(), true, false, QString() },
        { "no reference", nullptr, QString::fromUtf8("&Sim"), false, false, QStringLiteral("&Yes") },
        { "no reference and no text", nullptr, std::nullopt, false, false, QStringLiteral("&Yes") },
        { "missing text", yes, std::nullopt, false, true, QStringLiteral("&Yes") },
        { "not a text of the dialog layer", &foreign, QString::fromUtf8("&Sim"), false, false, QStringLiteral("&Yes") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(LoadResourceText(yes), "&Yes");
        bool result = false;
        bool threw = false;
        {
            // The caller's text goes away (and is changed first) once the call returns.
            std::optional<QString> value = c.value;
            try {
                result = ChangeResourceString(c.reference, value ? &*value : nullptr);
            } catch (const std::invalid_argument& error) {
                threw = true;
                EXPECT_STREQ(error.what(), "ChangeResourceString: newvalue must be <> nil");
            }
            if (value)
                value->append(QStringLiteral(" (changed by its owner)"));
        }
        EXPECT_EQ(result, c.replaced);
        EXPECT_EQ(threw, c.refused);
        EXPECT_EQ(LoadResourceText(yes), c.yesAfter);
        EXPECT_EQ(LoadResourceText(no), "&No");
        EXPECT_EQ(LoadResourceText(&foreign), QString());
        // Back to the built-in wording, which the next case starts from.
        const QString builtIn = QStringLiteral("&Yes");
        EXPECT_TRUE(ChangeResourceString(yes, &builtIn));
    }
}

// A replacement holds for the rest of the run, until the next one.
TEST(ChangeResourceString, TheLastReplacementHolds)
{
    const ResourceText* caption = resourceText(StandardText::ConfirmationCaption);
    EXPECT_EQ(LoadResourceText(caption), "Confirm");
    for (const char* text : { "Confirmar", "Confirm", "Confirmar" }) {
        const QString value = QString::fromUtf8(text);
        ASSERT_TRUE(ChangeResourceString(caption, &value));
    }
    EXPECT_EQ(LoadResourceText(caption), "Confirmar");
    EXPECT_EQ(LoadResourceText(resourceText(StandardText::WarningCaption)), "Warning");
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
