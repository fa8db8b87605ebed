#include "elevation.h"

#include <windows.h>

namespace olm {

namespace {

// A text as a PowerShell literal in single quotes.
std::string powerShellQuoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    return out + "'";
}

} // namespace

ElevationFacts currentElevationFacts()
{
    return {};
}

ElevatedLaunch planElevatedLaunch(const std::filesystem::path& script, const ElevationFacts& facts)
{
    (void)facts;
    // The shell's "runas" verb raises the UAC prompt; PowerShell's Start-Process is the one
    // stock program that uses it, waits for the script and hands on its exit code, so the
    // caller awaits an ordinary process. A refused prompt throws: ERROR_CANCELLED.
    const std::string path = script.string();
    ElevatedLaunch launch;
    launch.kind = ElevationKind::RunAs;
    launch.argv = { "powershell.exe", "-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden", "-Command",
        "try { $p = Start-Process -FilePath " + powerShellQuoted(path)
            + " -Verb RunAs -WindowStyle Hidden -Wait -PassThru -ErrorAction Stop; exit $p.ExitCode } catch { exit "
            + std::to_string(ERROR_CANCELLED) + " }" };
    launch.refusalCodes = { static_cast<int>(ERROR_CANCELLED) };
    launch.manualCommand = "\"" + path + "\"";
    return launch;
}

} // namespace olm
