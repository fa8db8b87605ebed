#pragma once

// Processes of the machine: listed, told apart by the program file they run, ended and
// started.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace olm {

struct ProcessEntry {
    std::uint32_t pid = 0;
    // The executable as the system names it: a full path where it can be read (Linux:
    // /proc/PID/exe; Windows: the snapshot's szExeFile), otherwise the short name.
    std::string exeName;
    // exeName is the full path of the program file the process runs, read from the system
    // (Linux: /proc/PID/exe with a " (deleted)" suffix taken off). False when only a name
    // is known: another user's process for a caller that is not root, whose name it may
    // have chosen itself.
    bool exeKnown = false;
};

// A snapshot of the running processes; an empty list when no snapshot can be taken.
std::vector<ProcessEntry> listProcesses();

// True when the entry's executable matches name: the file-name part of the executable
// (after the last "/" or "\") or the whole executable name equals name, ignoring letter case.
bool processNameMatches(const std::string& exeName, const std::string& name);

// The processes that run one program file, for telling one installation's programs from
// another's with the same name.
struct ProgramProcesses {
    // Their executable is the program file (its canonical path, letter case ignored on
    // Windows): these are the program's, and only these may be ended.
    std::vector<std::uint32_t> confirmed;
    // Their executable cannot be read, but their name is the program file's name: they may
    // be the program's. A caller without the rights to read another user's processes (a
    // desktop manager that is not root next to root's collector) cannot tell more.
    std::vector<std::uint32_t> unconfirmed;

    std::size_t total() const { return confirmed.size() + unconfirmed.size(); }
};
ProgramProcesses findProgramProcesses(const std::filesystem::path& program);

enum class ProcessIdentity {
    NotRunning, // no such process, or a zombie
    Program, // it runs the program file
    OtherProgram,
    // Its executable cannot be read and its name is the program file's name.
    Unconfirmed,
};
ProcessIdentity identifyProcess(std::uint32_t pid, const std::filesystem::path& program);

// The program file's path as running processes name it: symbolic links and "." and ".."
// resolved; a path that does not exist is resolved as far as it does.
std::filesystem::path canonicalProgramPath(const std::filesystem::path& program);

// Asks the process to end (SIGTERM / TerminateProcess with exit code 0). On POSIX a process
// still running after the grace period is killed (SIGKILL). Returns false when the process
// could not be signalled (no such process, no rights).
bool terminateProcess(std::uint32_t pid, std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

// The current process's id.
std::uint32_t currentProcessId();

// Which of the caller's standard streams a detached program writes to instead of the null
// device. Only for streams that do not depend on the caller (the service manager's log): a
// pipe to the caller would make the program's writes fail once the caller is gone. (With
// either stream handed on, the program starts with SIGPIPE ignored.)
struct InheritedStreams {
    bool output = false;
    bool error = false;
};

// Starts a program detached from this process, with no arguments, its window hidden where
// the system has windows, its standard input on the null device and its output and error
// there too unless inherited. Returns false when it could not be started.
bool startDetached(const std::filesystem::path& program, InheritedStreams inherited = {});

} // namespace olm
