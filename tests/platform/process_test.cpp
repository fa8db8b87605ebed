#include "proc_file_posix.h"
#include "processes.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace olm;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A copy of /bin/sleep under a distinctive mixed-case name in a private folder, so that
// the processes of a test are told apart from everything else on the machine (and from
// the other tests of this program, which may run at the same time).
class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "olm-platform-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        // Not the test's pid alone: in a pid namespace a test that ends hands its pid to the
        // next one at once, while a probe it killed may still be dying.
        m_name = "SpoolCapProbe" + std::to_string(getpid()) + "-" + m_dir.filename().string().substr(13);
        m_exe = m_dir / m_name;
        fs::copy_file("/bin/sleep", m_exe);
        fs::permissions(m_exe, fs::perms::owner_all);
    }

    void TearDown() override
    {
        for (pid_t pid : m_children) {
            if (kill(pid, SIGKILL) == 0)
                waitpid(pid, nullptr, 0);
        }
        for (std::uint32_t pid : m_foreign)
            kill(static_cast<pid_t>(pid), SIGKILL);
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    // Starts the probe as our child, sleeping for a minute.
    pid_t startChild(bool ignoreTerm = false)
    {
        const pid_t pid = fork();
        if (pid == 0) {
            // An ignored signal stays ignored across exec.
            if (ignoreTerm)
                signal(SIGTERM, SIG_IGN);
            execl(m_exe.c_str(), m_exe.c_str(), "60", static_cast<char*>(nullptr));
            _exit(127);
        }
        m_children.push_back(pid);
        return pid;
    }

    std::vector<std::uint32_t> matching(const std::string& name)
    {
        std::vector<std::uint32_t> pids;
        for (const auto& p : listProcesses()) {
            if (processNameMatches(p.exeName, name))
                pids.push_back(p.pid);
        }
        std::sort(pids.begin(), pids.end());
        return pids;
    }

    // A program that tells its id in pidFile and then becomes the sleeping probe (same process).
    fs::path detachedProbe(const fs::path& pidFile) const
    {
        const fs::path script = m_dir / "DetachedProbe";
        {
            std::ofstream out(script);
            out << "#!/bin/sh\necho $$ > '" << pidFile.string() << ".tmp'\nmv '" << pidFile.string() << ".tmp' '"
                << pidFile.string() << "'\nexec '" << m_exe.string() << "' 60\n";
        }
        fs::permissions(script, fs::perms::owner_all);
        return script;
    }

    // The pid a detached probe wrote into pidFile once it runs under the probe's name; it is
    // ended with the test. 0 when none came.
    std::uint32_t startedPid(const fs::path& pidFile)
    {
        std::uint32_t pid = 0;
        for (int i = 0; i < 300 && pid == 0; ++i) {
            std::ifstream in(pidFile);
            if (!(in >> pid))
                std::this_thread::sleep_for(10ms);
        }
        if (pid == 0)
            return 0;
        m_foreign.push_back(pid);
        waitUntilRunning(1);
        return pid;
    }

    // A child is listed under the probe's name only once it has replaced its image.
    void waitUntilRunning(std::size_t count)
    {
        for (int i = 0; i < 200 && matching(m_name).size() < count; ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_EQ(matching(m_name).size(), count);
    }

    static std::string upper(std::string s)
    {
        for (auto& c : s)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    }

    fs::path m_dir;
    std::string m_name;
    fs::path m_exe;
    std::vector<pid_t> m_children;
    std::vector<std::uint32_t> m_foreign;
};

bool gone(pid_t pid)
{
    return kill(pid, 0) != 0 && errno == ESRCH;
}

// The executable name the listing gives the process, empty when it is not listed.
std::string listedName(std::uint32_t pid)
{
    for (const auto& p : listProcesses()) {
        if (p.pid == pid)
            return p.exeName;
    }
    return {};
}

std::string linkTarget(const std::string& path)
{
    std::error_code ec;
    return fs::read_symlink(path, ec).string();
}

} // namespace

TEST(ProcessNameMatches, ComparesTheFileNameOrTheWholeNameIgnoringCase)
{
    struct Case {
        const char* exe;
        const char* name;
        bool match;
    };
    const Case cases[] = {
        { "/opt/OlmPrintServer/bin/x64/Spoolcap", "spoolcap", true },
        { "C:\\OlmPrintServer\\bin\\x86\\SPOOLCAP.EXE", "Spoolcap.exe", true },
        { "spoolcap.exe", "SpoolCap.EXE", true },
        { "/a/b/Spoolcap", "/A/B/SPOOLCAP", true }, // the whole name
        { "Spoolcap.exe", "Spoolcap", false }, // the extension belongs to the name
        { "/a/b/Spoolcap", "Spoolcap.exe", false },
        { "/a/b/Spoolcap", "b/Spoolcap", false }, // no partial folders
        { "/a/b/MySpoolcap", "Spoolcap", false },
        { "/a/b/", "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(processNameMatches(c.exe, c.name), c.match) << c.exe << " vs " << c.name;
}

TEST_F(ProcessTest, ListsMatchesAndTerminatesRunningPrograms)
{
    std::vector<std::uint32_t> started;
    for (int i = 0; i < 3; ++i)
        started.push_back(static_cast<std::uint32_t>(startChild()));
    std::sort(started.begin(), started.end());
    waitUntilRunning(3);

    EXPECT_EQ(matching(m_name), started);
    EXPECT_EQ(matching(upper(m_name)), started);
    EXPECT_TRUE(matching(m_name + ".exe").empty());
    EXPECT_TRUE(matching(m_name.substr(0, m_name.size() - 1)).empty());
    EXPECT_EQ(listedName(started.front()), m_exe.string());

    for (auto pid : started) {
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_TRUE(terminateProcess(pid));
        // A program that obeys SIGTERM is not kept waiting for the whole grace period.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 1500ms);
        EXPECT_TRUE(gone(static_cast<pid_t>(pid))) << "our child must have been reaped";
    }
    EXPECT_TRUE(matching(m_name).empty());
}

TEST_F(ProcessTest, TerminateKillsAProgramThatIgnoresSigterm)
{
    const pid_t pid = startChild(true);
    waitUntilRunning(1);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(terminateProcess(static_cast<std::uint32_t>(pid), 300ms));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 300ms);
    EXPECT_TRUE(gone(pid));
    EXPECT_TRUE(matching(m_name).empty());
}

TEST_F(ProcessTest, TerminateRefusesWhatItCannotSignal)
{
    // 0 would signal our own process group.
    EXPECT_FALSE(terminateProcess(0));
    EXPECT_FALSE(terminateProcess(0x80000000u));
    const pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    waitpid(pid, nullptr, 0);
    EXPECT_FALSE(terminateProcess(static_cast<std::uint32_t>(pid)));
}

TEST_F(ProcessTest, AProgramWhoseFileWasRemovedKeepsItsName)
{
    const pid_t pid = startChild();
    waitUntilRunning(1);
    fs::remove(m_exe);
    ASSERT_EQ(matching(m_name), std::vector<std::uint32_t> { static_cast<std::uint32_t>(pid) });
    EXPECT_EQ(listedName(static_cast<std::uint32_t>(pid)), m_exe.string());
}

TEST_F(ProcessTest, StartDetachedRunsTheProgramOutsideThisProcess)
{
    const fs::path pidFile = m_dir / "started";
    const fs::path script = detachedProbe(pidFile);

    // A descriptor left inheritable by mistake must not reach the program.
    const int leaked = open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0);

    ASSERT_TRUE(startDetached(script));
    close(leaked);

    const std::uint32_t pid = startedPid(pidFile);
    ASSERT_NE(pid, 0u);

    // Neither the program nor an intermediate process is left as our child.
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_NE(getsid(static_cast<pid_t>(pid)), getsid(0));
    const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd/";
    for (int fd = 0; fd < 3; ++fd)
        EXPECT_EQ(linkTarget(fdDir + std::to_string(fd)), "/dev/null") << "fd " << fd;
    EXPECT_TRUE(linkTarget(fdDir + std::to_string(leaked)).empty());

    // Not our child: terminate waits for it to end all the same.
    EXPECT_TRUE(terminateProcess(pid));
    EXPECT_TRUE(matching(m_name).empty());
}

// The service hands its journal stream on: the program writes there instead of the null
// device, and lives on (SIGPIPE ignored) should the stream's reader go away.
TEST_F(ProcessTest, StartDetachedHandsOnOnlyTheStreamsAskedFor)
{
    const fs::path output = m_dir / "stream";
    const int stream = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(stream, 0);
    const int savedOut = dup(STDOUT_FILENO), savedErr = dup(STDERR_FILENO);
    ASSERT_GE(savedOut, 0);
    ASSERT_GE(savedErr, 0);

    struct Case {
        InheritedStreams inherited;
        const char* out;
        const char* err;
        bool pipeIgnored;
    };
    const std::string file = output.string();
    for (const Case& c : { Case { {}, "/dev/null", "/dev/null", false },
             Case { { true, false }, "", "/dev/null", true }, Case { { false, true }, "/dev/null", "", true } }) {
        SCOPED_TRACE(std::string("output ") + (c.inherited.output ? "on" : "off") + ", error "
            + (c.inherited.error ? "on" : "off"));
        const fs::path pidFile = m_dir / "started";
        fs::remove(pidFile);
        const fs::path script = detachedProbe(pidFile);

        // This process's own streams are the file while it starts the program.
        fflush(stdout);
        fflush(stderr);
        dup2(stream, STDOUT_FILENO);
        dup2(stream, STDERR_FILENO);
        const bool started = startDetached(script, c.inherited);
        dup2(savedOut, STDOUT_FILENO);
        dup2(savedErr, STDERR_FILENO);
        ASSERT_TRUE(started);

        const std::uint32_t pid = startedPid(pidFile);
        ASSERT_NE(pid, 0u);
        const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd/";
        EXPECT_EQ(linkTarget(fdDir + "0"), "/dev/null");
        EXPECT_EQ(linkTarget(fdDir + "1"), *c.out ? std::string(c.out) : file);
        EXPECT_EQ(linkTarget(fdDir + "2"), *c.err ? std::string(c.err) : file);

        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        unsigned long long ignored = 0;
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("SigIgn:", 0) == 0)
                ignored = std::stoull(line.substr(7), nullptr, 16);
        }
        EXPECT_EQ((ignored >> (SIGPIPE - 1)) & 1, c.pipeIgnored ? 1u : 0u);

        EXPECT_TRUE(terminateProcess(pid));
        EXPECT_TRUE(matching(m_name).empty());
    }
    close(savedOut);
    close(savedErr);
    close(stream);
}

TEST_F(ProcessTest, StartDetachedFailsForWhatCannotRun)
{
    const fs::path plain = m_dir / "NotExecutable";
    std::ofstream(plain) << "#!/bin/sh\nexit 0\n";
    fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);

    for (const fs::path& program : { m_dir / "Missing", plain, m_dir })
        EXPECT_FALSE(startDetached(program)) << program;
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a failed start leaves no child behind";
}

namespace {

// Copies of one program in two folders, as two installations on one machine have them.
class ProgramFileTest : public ProcessTest {
protected:
    void SetUp() override
    {
        ProcessTest::SetUp();
        for (const char* folder : { "first/bin", "second/bin" }) {
            fs::create_directories(m_dir / folder);
            fs::copy_file("/bin/sleep", m_dir / folder / "Spoolcap");
        }
        m_first = m_dir / "first/bin/Spoolcap";
        m_second = m_dir / "second/bin/Spoolcap";
    }

    pid_t startProgram(const fs::path& program)
    {
        const pid_t pid = fork();
        if (pid == 0) {
            execl(program.c_str(), program.c_str(), "60", static_cast<char*>(nullptr));
            _exit(127);
        }
        m_children.push_back(pid);
        // Found by its program file only once it has replaced its image.
        for (int i = 0; i < 500 && linkTarget("/proc/" + std::to_string(pid) + "/exe") != program.string(); ++i)
            std::this_thread::sleep_for(10ms);
        return pid;
    }

    static std::vector<std::uint32_t> sorted(std::vector<std::uint32_t> pids)
    {
        std::sort(pids.begin(), pids.end());
        return pids;
    }

    fs::path m_first;
    fs::path m_second;
};

} // namespace

TEST_F(ProgramFileTest, FindsOnlyTheProcessesOfThatVeryFile)
{
    const auto a1 = static_cast<std::uint32_t>(startProgram(m_first));
    const auto a2 = static_cast<std::uint32_t>(startProgram(m_first));
    const auto b = static_cast<std::uint32_t>(startProgram(m_second));

    // As root every program file can be read: nothing stays unconfirmed.
    ASSERT_EQ(geteuid(), 0u) << "the test reads other processes' program files as root";
    const struct {
        fs::path asked;
        std::vector<std::uint32_t> found;
    } cases[] = {
        { m_first, sorted({ a1, a2 }) }, { m_second, { b } },
        // The same file by a path with "." and "..", and through a link to its folder.
        { m_dir / "second/bin/../bin/./Spoolcap", { b } }, { m_dir / "link-to-first/Spoolcap", sorted({ a1, a2 }) },
        { m_dir / "third/bin/Spoolcap", {} }, // a folder without the file
        { "Spoolcap", {} }, // a bare name is not a path of ours
    };
    fs::create_directory_symlink(m_dir / "first/bin", m_dir / "link-to-first");
    for (const auto& c : cases) {
        const auto found = findProgramProcesses(c.asked);
        EXPECT_EQ(sorted(found.confirmed), c.found) << c.asked;
        EXPECT_TRUE(found.unconfirmed.empty()) << c.asked;
    }

    // After an upgrade replaced the file, the running program is still the installation's.
    fs::remove(m_first);
    fs::copy_file("/bin/sleep", m_first);
    EXPECT_EQ(sorted(findProgramProcesses(m_first).confirmed), sorted({ a1, a2 }));
    EXPECT_EQ(identifyProcess(a1, m_first), ProcessIdentity::Program);
}

TEST_F(ProgramFileTest, TellsWhatOneProcessRuns)
{
    const auto a = static_cast<std::uint32_t>(startProgram(m_first));
    const pid_t ended = startProgram(m_second);
    kill(ended, SIGKILL);
    // Not reaped yet: a zombie runs nothing.
    for (int i = 0; i < 200 && listedName(static_cast<std::uint32_t>(ended)) != ""; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(identifyProcess(static_cast<std::uint32_t>(ended), m_second), ProcessIdentity::NotRunning);
    waitpid(ended, nullptr, 0);

    EXPECT_EQ(identifyProcess(a, m_first), ProcessIdentity::Program);
    EXPECT_EQ(identifyProcess(a, m_second), ProcessIdentity::OtherProgram);
    EXPECT_EQ(identifyProcess(currentProcessId(), m_first), ProcessIdentity::OtherProgram);
    EXPECT_EQ(identifyProcess(static_cast<std::uint32_t>(ended), m_second), ProcessIdentity::NotRunning);
    EXPECT_EQ(identifyProcess(0, m_first), ProcessIdentity::NotRunning);
    EXPECT_EQ(identifyProcess(0x80000000u, m_first), ProcessIdentity::NotRunning);
}

// What a manager that is not root sees: another user's processes keep their program file
// closed, so a process of that name may be ours and is never ended; one of another name is
// not ours.
TEST_F(ProgramFileTest, AnotherUsersProcessIsUnconfirmedByNameAndOtherwiseForeign)
{
    ASSERT_EQ(geteuid(), 0u) << "the test starts the viewer as another user";
    const auto rootCollector = static_cast<std::uint32_t>(startProgram(m_first));
    const auto rootOther = static_cast<std::uint32_t>(startChild());
    waitUntilRunning(1);
    fs::permissions(m_dir, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);

    // The child looks as nobody and writes what it saw down a pipe.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t viewer = fork();
    if (viewer == 0) {
        close(fds[0]);
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        const auto found = findProgramProcesses(m_first);
        const char result[] = {
            static_cast<char>(found.confirmed.empty() ? 'e' : 'c'),
            // Root's collectors of other tests that run meanwhile are among them as well.
            static_cast<char>(
                std::find(found.unconfirmed.begin(), found.unconfirmed.end(), rootCollector) != found.unconfirmed.end()
                    ? 'u'
                    : '?'),
            static_cast<char>('0' + static_cast<int>(identifyProcess(rootCollector, m_first))),
            static_cast<char>('0' + static_cast<int>(identifyProcess(rootOther, m_first))),
        };
        _exit(write(fds[1], result, sizeof result) == sizeof result ? 0 : 3);
    }
    close(fds[1]);
    char seen[4] = {};
    const auto got = read(fds[0], seen, sizeof seen);
    close(fds[0]);
    int status = 0;
    waitpid(viewer, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_EQ(got, 4);
    EXPECT_EQ(seen[0], 'e') << "nothing confirmed without the rights to read";
    EXPECT_EQ(seen[1], 'u') << "root's collector may be ours";
    EXPECT_EQ(seen[2], '0' + static_cast<int>(ProcessIdentity::Unconfirmed));
    EXPECT_EQ(seen[3], '0' + static_cast<int>(ProcessIdentity::OtherProgram));
}

// A process that ends while one of its /proc files is being read makes the read fail
// (ESRCH): the reader takes it as a process that is gone, and nothing is thrown. (A stream
// reader threw here, and the exception ended a manager that was waiting for its collector
// to end.)
TEST(ProcFiles, AFileOfAProcessThatEndedMeanwhileReadsEmptyWithoutThrowing)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    const int fd = ::open(("/proc/" + std::to_string(child) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ::kill(child, SIGKILL);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    std::string text = "unchanged";
    EXPECT_NO_THROW(text = procfile::readAll(fd));
    EXPECT_EQ(text, "");
    ::close(fd);
    EXPECT_EQ(procfile::read("/proc/" + std::to_string(child) + "/stat"), "");
    EXPECT_NE(procfile::read("/proc/self/stat").find(std::to_string(::getpid())), std::string::npos);
}
