#pragma once

#include <filesystem>
#include <string>

namespace olm {

// The folder an installation uses when nothing else tells where it is: "c:\OlmPrintServer"
// on Windows, "/opt/OlmPrintServer" elsewhere.
std::filesystem::path defaultApplicationFolder();

// The file name of one of the system's programs: "Spoolcap.exe" on Windows, "Spoolcap"
// elsewhere.
std::string programFileName(const std::string& program);

} // namespace olm
