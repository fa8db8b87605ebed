#pragma once

// Processes of the machine, found by the file name of their executable.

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
};

// A snapshot of the running processes; an empty list when no snapshot can be taken.
std::vector<ProcessEntry> listProcesses();

// True when the entry's executable matches name: the file-name part of the executable
// (after the last "/" or "\") or the whole executable name equals name, ignoring letter case.
bool processNameMatches(const std::string& exeName, const std::string& name);

// Asks the process to end (SIGTERM / TerminateProcess with exit code 0). On POSIX a process
// still running after the grace period is killed (SIGKILL). Returns false when the process
// could not be signalled (no such process, no rights).
bool terminateProcess(std::uint32_t pid, std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

// The current process's id.
std::uint32_t currentProcessId();

// Starts a program detached from this process, with no arguments, its window hidden where
// the system has windows, its standard streams on the null device. Returns false when it
// could not be started.
bool startDetached(const std::filesystem::path& program);

} // namespace olm
