#pragma once

#include <filesystem>

namespace olm {

// The folder an installation uses when nothing else tells where it is: "c:\OlmPrintServer"
// on Windows, "/opt/OlmPrintServer" elsewhere.
std::filesystem::path defaultApplicationFolder();

} // namespace olm
