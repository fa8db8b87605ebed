#pragma once

// Facts about the machine and the running program.

#include <filesystem>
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

} // namespace olm
