#include "proc_file_posix.h"
#include "processes.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/types.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace olm {

namespace procfile {

// Not through a stream: libstdc++'s file buffer throws when a read fails, and a process
// that ends between the open and the read makes it fail.
std::string readAll(int fd)
{
    std::string text;
    char buffer[4096];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {};
        if (n == 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string read(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string text = readAll(fd);
    ::close(fd);
    return text;
}

} // namespace procfile

namespace {

bool isPidText(const char* text)
{
    if (!*text)
        return false;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9')
            return false;
    }
    return true;
}

std::string readWholeFile(const std::string& path)
{
    return procfile::read(path);
}

// The process state letter of /proc/PID/stat; 0 when the process is gone. The state
// follows the last ')' because the command name in parentheses may itself hold one.
char processState(pid_t pid)
{
    const std::string stat = readWholeFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size())
        return 0;
    return stat[close + 2];
}

// The program file the process runs, as /proc/PID/exe names it; nullopt when it cannot be
// read. Linux shows it only to root and to the process's own user (the rights of ptrace):
// another user's process keeps it closed to a caller that is not root, and a kernel thread
// has none. A program file replaced or removed while running keeps its old path with
// " (deleted)" after it, so a collector still running after an upgrade is found by the
// path it was started from.
std::optional<std::string> readExecutable(const std::string& procDir)
{
    std::error_code ec;
    std::string exe = std::filesystem::read_symlink(procDir + "/exe", ec).string();
    if (ec || exe.empty())
        return std::nullopt;
    static constexpr std::string_view deleted = " (deleted)";
    if (exe.size() > deleted.size() && exe.ends_with(deleted))
        exe.resize(exe.size() - deleted.size());
    return exe;
}

// The name a process whose executable is closed to us goes by: its command line's first
// word, else its command name. The process chose both itself: a name, never a proof.
std::string nameOf(const std::string& procDir)
{
    std::string cmdline = readWholeFile(procDir + "/cmdline");
    const auto nul = cmdline.find('\0');
    if (nul != std::string::npos)
        cmdline.resize(nul);
    if (!cmdline.empty())
        return cmdline;
    std::string comm = readWholeFile(procDir + "/comm");
    while (!comm.empty() && comm.back() == '\n')
        comm.pop_back();
    return comm;
}

bool isGoneState(char state)
{
    return state == 0 || state == 'Z' || state == 'X';
}

// True once the process no longer runs. Our own child is reaped here so that it does not
// stay behind as a zombie; someone else's zombie has ended as far as we are concerned.
bool hasEnded(pid_t pid)
{
    int status = 0;
    const pid_t reaped = waitpid(pid, &status, WNOHANG);
    if (reaped == pid)
        return true;
    if (reaped == 0)
        return false; // our child, still running
    if (kill(pid, 0) != 0 && errno == ESRCH)
        return true;
    return isGoneState(processState(pid));
}

bool waitForEnd(pid_t pid, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (hasEnded(pid))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void closeDescriptorsFrom(int first, int keep, int maxFd)
{
    // Descriptors the caller forgot to mark close-on-exec (a held lock on the spool file,
    // a database) must not live on in the detached program.
    if (keep >= first) {
        if (keep > first && close_range(first, keep - 1, 0) != 0) {
            for (int fd = first; fd < keep; ++fd)
                close(fd);
        }
        first = keep + 1;
    }
    if (close_range(first, ~0U, 0) != 0) {
        for (int fd = first; fd < maxFd; ++fd)
            close(fd);
    }
}

[[noreturn]] void reportAndExit(int fd, int error)
{
    ssize_t ignored = write(fd, &error, sizeof error);
    (void)ignored;
    _exit(127);
}

} // namespace

std::vector<ProcessEntry> listProcesses()
{
    std::vector<ProcessEntry> result;
    std::error_code ec;
    std::filesystem::directory_iterator it("/proc", ec);
    if (ec)
        return result;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        const auto& entry = *it;
        const std::string name = entry.path().filename().string();
        if (!isPidText(name.c_str()))
            continue;
        const unsigned long pid = std::strtoul(name.c_str(), nullptr, 10);
        const std::string dir = entry.path().string();
        const char state = processState(static_cast<pid_t>(pid));
        // Gone meanwhile, or a zombie: neither runs any more.
        if (isGoneState(state))
            continue;
        if (auto exe = readExecutable(dir)) {
            result.push_back({ static_cast<std::uint32_t>(pid), std::move(*exe), true });
            continue;
        }
        std::string shortName = nameOf(dir);
        if (!shortName.empty())
            result.push_back({ static_cast<std::uint32_t>(pid), std::move(shortName), false });
    }
    return result;
}

ProgramProcesses findProgramProcesses(const std::filesystem::path& program)
{
    // Looked at every few seconds: one readlink per process, and the files of a process
    // read only when its link matches or is closed to us.
    ProgramProcesses found;
    const std::string wanted = canonicalProgramPath(program).string();
    const std::string name = program.filename().string();
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return found;
    std::string link(PATH_MAX + 16, '\0');
    while (const dirent* entry = ::readdir(proc)) {
        if (!isPidText(entry->d_name))
            continue;
        const std::string dir = std::string("/proc/") + entry->d_name;
        const auto pid = static_cast<std::uint32_t>(std::strtoul(entry->d_name, nullptr, 10));
        const ssize_t size = ::readlink((dir + "/exe").c_str(), link.data(), link.size());
        if (size >= 0) {
            std::string_view exe(link.data(), static_cast<std::size_t>(size));
            static constexpr std::string_view deleted = " (deleted)";
            if (exe.size() > deleted.size() && exe.ends_with(deleted))
                exe.remove_suffix(deleted.size());
            if (exe == wanted && !isGoneState(processState(static_cast<pid_t>(pid))))
                found.confirmed.push_back(pid);
        } else if (errno == EACCES || errno == EPERM) {
            // Another user's process (a zombie or a kernel thread has no link at all).
            if (processNameMatches(nameOf(dir), name) && !isGoneState(processState(static_cast<pid_t>(pid))))
                found.unconfirmed.push_back(pid);
        }
    }
    ::closedir(proc);
    return found;
}

ProcessIdentity identifyProcess(std::uint32_t pid, const std::filesystem::path& program)
{
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX))
        return ProcessIdentity::NotRunning;
    const std::string dir = "/proc/" + std::to_string(pid);
    if (isGoneState(processState(static_cast<pid_t>(pid))))
        return ProcessIdentity::NotRunning;
    const auto exe = readExecutable(dir);
    // Read again after the link: a process that ended in between has no link either.
    if (isGoneState(processState(static_cast<pid_t>(pid))))
        return ProcessIdentity::NotRunning;
    if (exe)
        return *exe == canonicalProgramPath(program).string() ? ProcessIdentity::Program
                                                              : ProcessIdentity::OtherProgram;
    return processNameMatches(nameOf(dir), program.filename().string()) ? ProcessIdentity::Unconfirmed
                                                                        : ProcessIdentity::OtherProgram;
}

bool terminateProcess(std::uint32_t pid, std::chrono::milliseconds grace)
{
    // 0 and values that turn negative as pid_t would address whole process groups.
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX))
        return false;
    const auto target = static_cast<pid_t>(pid);
    if (kill(target, SIGTERM) != 0)
        return false;
    if (waitForEnd(target, grace))
        return true;
    kill(target, SIGKILL);
    waitForEnd(target, std::chrono::milliseconds(1000));
    return true;
}

std::uint32_t currentProcessId()
{
    return static_cast<std::uint32_t>(getpid());
}

bool startDetached(const std::filesystem::path& program, InheritedStreams inherited)
{
    // Everything the children need is prepared here: after fork() in a threaded program only
    // async-signal-safe calls are allowed.
    const std::string path = program.string();
    char* const argv[] = { const_cast<char*>(path.c_str()), nullptr };
    const long openMax = sysconf(_SC_OPEN_MAX);
    const int maxFd = openMax > 0 && openMax < 65536 ? static_cast<int>(openMax) : 65536;

    // exec closes the write end; anything read from it is the errno of a failed start.
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;

    const pid_t middle = fork();
    if (middle < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return false;
    }
    if (middle == 0) {
        // The middle process exits at once, so the program is adopted by init and never
        // becomes our zombie; its own session keeps it away from our terminal's signals.
        close(pipeFds[0]);
        setsid();
        const pid_t grandchild = fork();
        if (grandchild < 0)
            reportAndExit(pipeFds[1], errno);
        if (grandchild > 0)
            _exit(0);

        const int devNull = open("/dev/null", O_RDWR);
        if (devNull < 0)
            reportAndExit(pipeFds[1], errno);
        dup2(devNull, STDIN_FILENO);
        if (!inherited.output)
            dup2(devNull, STDOUT_FILENO);
        if (!inherited.error)
            dup2(devNull, STDERR_FILENO);
        closeDescriptorsFrom(3, pipeFds[1], maxFd);

        // Ignored signals and a blocked mask would otherwise carry over into the program.
        struct sigaction dfl { };
        dfl.sa_handler = SIG_DFL;
        for (int sig = 1; sig < NSIG; ++sig)
            sigaction(sig, &dfl, nullptr);
        // A stream handed on is read by someone else (the journal): should its reader go
        // away, the program's writes there fail, and it lives on.
        if (inherited.output || inherited.error) {
            struct sigaction ignore { };
            ignore.sa_handler = SIG_IGN;
            sigaction(SIGPIPE, &ignore, nullptr);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);

        execv(path.c_str(), argv);
        reportAndExit(pipeFds[1], errno);
    }

    close(pipeFds[1]);
    int status = 0;
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) { }

    int childError = 0;
    ssize_t got;
    do {
        got = read(pipeFds[0], &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    close(pipeFds[0]);
    return got == 0;
}

} // namespace olm
