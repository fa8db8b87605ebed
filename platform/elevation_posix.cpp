#include "elevation.h"

#include <cstdlib>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace olm {

namespace {

bool isExecutable(const std::filesystem::path& path)
{
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec) && access(path.c_str(), X_OK) == 0;
}

// The program as the shell would find it on PATH; the system folders when PATH lacks them
// (a desktop entry's environment can be thin).
std::filesystem::path findProgram(std::string_view name)
{
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    path += ":/usr/bin:/bin:/usr/sbin:/sbin";
    std::string_view rest = path;
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (dir.empty())
            continue;
        std::filesystem::path candidate = std::filesystem::path(dir) / name;
        if (isExecutable(candidate))
            return candidate;
    }
    return {};
}

std::string shellQuoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

} // namespace

ElevationFacts currentElevationFacts()
{
    ElevationFacts facts;
    facts.privileged = geteuid() == 0;
    facts.pkexec = findProgram("pkexec");
    facts.sudo = findProgram("sudo");
    facts.setsid = findProgram("setsid");
    if (const char* askpass = std::getenv("SUDO_ASKPASS"); askpass && isExecutable(askpass)) {
        facts.askpass = askpass;
    } else {
        for (const char* candidate :
            { "/usr/bin/ssh-askpass", "/usr/lib/ssh/x11-ssh-askpass", "/usr/lib/openssh/gnome-ssh-askpass",
                "/usr/libexec/openssh/ssh-askpass", "/usr/bin/ksshaskpass", "/usr/bin/lxqt-openssh-askpass" }) {
            if (isExecutable(candidate)) {
                facts.askpass = candidate;
                break;
            }
        }
    }
    return facts;
}

ElevatedLaunch planElevatedLaunch(const std::filesystem::path& script, const ElevationFacts& facts)
{
    ElevatedLaunch launch;
    const std::string path = script.string();
    launch.manualCommand = "sudo " + shellQuoted(path);
    if (facts.privileged) {
        launch.kind = ElevationKind::AlreadyPrivileged;
        launch.argv = { path };
    } else if (!facts.pkexec.empty()) {
        // pkexec runs only absolute paths; 126: the dialog was dismissed, 127: not authorised
        // (or no polkit agent in the session to ask).
        // In a session of its own pkexec has no terminal, so without a polkit agent it
        // fails instead of asking for a password on the terminal the manager came from.
        launch.kind = ElevationKind::Pkexec;
        if (!facts.setsid.empty())
            launch.argv = { facts.setsid.string(), "--wait" };
        launch.argv.push_back(facts.pkexec.string());
        launch.argv.push_back(path);
        launch.refusalCodes = { 126, 127 };
    } else if (!facts.sudo.empty() && !facts.askpass.empty()) {
        // -A: the password comes from the askpass dialog, never from a terminal. sudo gives
        // 1 for a wrong password as for its own errors, so a refusal reads as a failure and
        // the message carries sudo's words.
        launch.kind = ElevationKind::SudoAskpass;
        launch.argv = { facts.sudo.string(), "-A", "--", path };
        launch.environment = { { "SUDO_ASKPASS", facts.askpass.string() } };
    }
    return launch;
}

} // namespace olm
