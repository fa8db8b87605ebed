/*
 * Runs one page count in a child process and turns the line it prints into a CountResult. The
 * program is chosen at construction; count() then starts it with the document as standard input, a
 * pipe as standard output and its limits as arguments, and waits until the child ends, the wall
 * time is over or the caller cancels. The child leads a process group of its own, so whatever it
 * starts and leaves there can be killed with it. Only a well-formed "pages" line becomes a count;
 * every other outcome leaves just a reason in the detail.
 */
#include "page_counter.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifndef OLM_PAGE_COUNTER_BUILD_PATH
#define OLM_PAGE_COUNTER_BUILD_PATH ""
#endif

namespace olm {

namespace {

using Clock = std::chrono::steady_clock;

// A program that root may run: a regular file owned by root or by us, that nobody else can
// change.
bool safeToRun(const std::filesystem::path& path)
{
    struct stat st { };
    // stat follows a symbolic link, so the type, owner and mode checked here are those of the file
    // it points to.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
        return false;
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return false;
    return (st.st_mode & S_IXUSR) != 0;
}

// Gives a descriptor that poll reports readable once the child has ended, or -1 where the call
// does not exist or fails. With -1 the wait in count() still works, but may notice the end up to
// one 50 ms slice later.
int openPidFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// Ends the child's whole process group (Ghostscript, a filter) and reaps the child.
void endChild(pid_t pid)
{
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    int status = 0;
    // A signal may interrupt the wait; giving up then would leave the child as a zombie.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
}

} // namespace

PageCounter::PageCounter()
    : PageCounter(Options {})
{
}

PageCounter::PageCounter(Options options)
    : m_options(std::move(options))
{
    // The program is looked up once, here: count() does not search again, so one installed later
    // is noticed only by a new PageCounter.
    if (m_options.program.empty())
        m_options.program = defaultProgram();
}

// Prefers the program in the directory of the running executable, then the path set at build time.
// An empty path means that neither passed safeToRun, and count() then reports it as not installed.
std::filesystem::path PageCounter::defaultProgram()
{
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const auto beside = self.parent_path() / PageCounterProgram;
        if (safeToRun(beside))
            return beside;
    }
    const std::filesystem::path built = OLM_PAGE_COUNTER_BUILD_PATH;
    if (!built.empty() && safeToRun(built))
        return built;
    return {};
}

CountResult PageCounter::count(const CountTask& task, const std::atomic<bool>* cancel) const
{
    const auto started = Clock::now();
    CountResult result;
    // Each return goes through here, so the time taken is filled in for failures as well.
    auto done = [&](std::string detail) {
        result.detail = std::move(detail);
        result.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
        return result;
    };
    if (m_options.program.empty())
        return done("the counting program " + std::string(PageCounterProgram) + " is not installed");
    // The child inherits the file offset along with the descriptor, so it has to start at the
    // beginning. A descriptor that cannot seek, such as a pipe, is refused here.
    if (task.documentFd < 0 || ::lseek(task.documentFd, 0, SEEK_SET) != 0)
        return done("the document cannot be read");

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return done(std::string("no pipe: ") + std::strerror(errno));

    const auto& limits = m_options.limits;
    std::vector<std::string> args = {
        PageCounterProgram,
        "--format",
        task.format,
        "--memory",
        std::to_string(limits.memoryBytes),
        "--cpu",
        std::to_string(limits.cpu.count()),
        "--file-size",
        std::to_string(limits.fileBytes),
        "--ghostscript",
        m_options.ghostscript.string(),
        "--cups-data",
        m_options.cupsData.string(),
        "--cups-serverbin",
        m_options.cupsServerBin.string(),
        "--run-as",
        m_options.runAs,
    };
    if (task.filtered) {
        args.insert(args.end(),
            { "--filtered", "--options", task.options, "--layout-options", task.layoutOptions, "--job",
                task.jobId.empty() ? "1" : task.jobId, "--user", task.user.empty() ? "anonymous" : task.user, "--title",
                task.title, "--printer", task.printer });
        // The option carries no path: the child finds the driver description on descriptor 3, set
        // up below.
        if (task.ppdFd >= 0)
            args.push_back("--ppd");
    }
    // These pointers lead into the strings of args, which must not change from here until the
    // spawn. No shell is involved, so a title with spaces or quotes stays one argument.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    char pathVar[] = "PATH=/usr/bin:/bin";
    char langVar[] = "LANG=C.UTF-8";
    char* envp[] = { pathVar, langVar, nullptr };

    // The actions run in the child in the order they are added. Closing the higher descriptors has
    // to come last, since the document, the pipe and the driver description are duplicated from
    // them.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, task.documentFd, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (task.filtered && task.ppdFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, task.ppdFd, 3);
    // Nothing else of the collector's: its spool file, its connections to cupsd.
    posix_spawn_file_actions_addclosefrom_np(&actions, task.filtered && task.ppdFd >= 0 ? 4 : 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Blocked and ignored signals would otherwise be inherited through the exec; the child starts
    // with none blocked and all at their default action.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // Group 0 makes the child the leader of a new group whose id is its pid, which is what
    // kill(-pid) relies on.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, m_options.program.c_str(), &actions, &attr, argv.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return done(std::string("the counting program could not be started: ") + std::strerror(spawned));
    }

    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    const int pidFd = openPidFd(pid);
    const auto deadline = started + limits.wall;
    std::string answer;
    bool outputOpen = true;
    bool exited = false;
    while (true) {
        if (cancel && cancel->load()) {
            endChild(pid);
            exited = true;
            result.detail = "cancelled";
            break;
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            endChild(pid);
            exited = true;
            result.timedOut = true;
            break;
        }
        pollfd fds[2];
        nfds_t n = 0;
        if (outputOpen)
            fds[n++] = { out[0], POLLIN, 0 };
        if (pidFd >= 0)
            fds[n++] = { pidFd, POLLIN, 0 };
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        // At most 50 ms a round, so that a cancel is seen soon even when the child is silent.
        const int slice = static_cast<int>(std::min<long long>(left, 50));
        if (n == 0 || ::poll(fds, n, slice) < 0) {
            if (n == 0 || errno != EINTR)
                ::usleep(static_cast<useconds_t>(slice) * 1000);
        }
        if (outputOpen) {
            char buffer[512];
            const ssize_t got = ::read(out[0], buffer, sizeof buffer);
            if (got > 0) {
                // Output past about 4 KiB is read but dropped: the answer stays bounded and the
                // child does not block on a full pipe.
                if (answer.size() < 4096)
                    answer.append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0) {
                outputOpen = false;
            }
        }
        int status = 0;
        // The child is reaped only after the end of its output, so an answer written just before
        // it exits is not lost.
        if (!outputOpen && ::waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            // A child that ended by a signal (its CPU limit, a crash) said nothing that counts.
            if (!WIFEXITED(status))
                answer.clear();
            break;
        }
    }
    if (!exited)
        endChild(pid);
    else
        ::kill(-pid, SIGKILL); // what it left running in its group
    if (pidFd >= 0)
        ::close(pidFd);
    ::close(out[0]);

    // A timeout or a cancel wins over anything already read from the child.
    if (result.timedOut)
        return done("counting took longer than " + std::to_string(limits.wall.count()) + " ms");
    if (!result.detail.empty())
        return done(result.detail);
    const auto newline = answer.find('\n');
    const std::string line = answer.substr(0, newline);
    if (line.rfind("pages ", 0) == 0) {
        std::uint64_t value = 0;
        std::size_t digits = 0;
        for (char c : line.substr(6)) {
            if (c < '0' || c > '9')
                break;
            // Capped at every digit, so the 64-bit product cannot wrap: "pages 5000000000" gives
            // 0xFFFFFFFF.
            value = std::min<std::uint64_t>(value * 10 + static_cast<unsigned>(c - '0'), 0xFFFFFFFFu);
            ++digits;
        }
        if (digits > 0) {
            result.pages = static_cast<std::uint32_t>(value);
            // For "pages 12 laid-out" digits is 2, and the rest from position 8 must be exactly "
            // laid-out". A plain "pages 12" leaves the flag false.
            result.laidOut = line.size() > 6 + digits && line.substr(6 + digits) == " laid-out";
            return done({});
        }
    }
    // The child's own reason, passed on without the 8 characters of the prefix.
    if (line.rfind("unknown ", 0) == 0)
        return done(line.substr(8));
    return done("the counting process ended without a count (killed by its limits)");
}

} // namespace olm
