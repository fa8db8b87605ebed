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

// The file name of one of the installation's scripts: "Service-Intall.cmd" on Windows,
// "Service-Intall.sh" elsewhere.
std::string scriptFileName(const std::string& script);

} // namespace olm
