#pragma once

// Running an administrator's script from a desktop session. The session's own way of asking
// for the rights is used, never a terminal: on POSIX the script runs directly for root,
// else through pkexec (a polkit dialog), else through sudo with an askpass program (a
// password dialog); on Windows through the shell's "runas" (the UAC prompt). When nothing
// can ask, the caller tells the administrator the command to type.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace olm {

enum class ElevationKind {
    AlreadyPrivileged, // the program has the rights: the script runs as it is
    Pkexec,
    SudoAskpass,
    RunAs,
    Unavailable, // nothing can ask for the rights; see manualCommand
};

struct ElevatedLaunch {
    ElevationKind kind = ElevationKind::Unavailable;
    // The program and its arguments; empty when Unavailable.
    std::vector<std::string> argv;
    // Added to the environment of the launch.
    std::vector<std::pair<std::string, std::string>> environment;
    // Exit codes of the launch that mean the rights were refused (the dialog dismissed, the
    // password wrong) rather than that the script failed.
    std::vector<int> refusalCodes;
    // What an administrator types to run the script by hand.
    std::string manualCommand;
};

// What the choice depends on, so that it can be made for any machine.
struct ElevationFacts {
    bool privileged = false; // root / an administrator
    std::filesystem::path pkexec; // empty when not installed
    std::filesystem::path sudo;
    std::filesystem::path askpass; // a graphical askpass program; empty when none
    std::filesystem::path setsid; // runs a program in a session of its own, awaited
};

// The facts of this machine and session: SUDO_ASKPASS when it names a program, else the
// usual askpass programs.
ElevationFacts currentElevationFacts();

// How to run script (an absolute path) with administrator rights.
ElevatedLaunch planElevatedLaunch(const std::filesystem::path& script, const ElevationFacts& facts);

inline ElevatedLaunch planElevatedLaunch(const std::filesystem::path& script)
{
    return planElevatedLaunch(script, currentElevationFacts());
}

} // namespace olm
