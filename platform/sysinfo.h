#pragma once

// Facts about the machine and the running program.

#include <filesystem>
#include <optional>
#include <string>

namespace olm {

// True when the operating system is a 64-bit one, whatever this program's own build is.
bool isOperatingSystem64Bit();

// The full path of the running program's executable.
std::filesystem::path executablePath();

// The program's version, "major.minor.patch.tweak", as the build gave it.
std::string programVersionText();

// "x64" or "x86": the folder under bin/ that holds this build of the collector.
std::string buildArchDir();

// The id of the system volume in upper-case hexadecimal: on Linux the root file system's id
// (statvfs f_fsid, 16 digits), on Windows the serial number of C: (8 digits). Nothing when it
// cannot be read or the file system has no id.
std::optional<std::string> systemVolumeId();

} // namespace olm
