#include "spool_path.h"

#include "install_paths.h"

#include <algorithm>
#include <string>

namespace olm {

namespace {

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

} // namespace

std::filesystem::path spoolFileFor(const std::filesystem::path& collectorExe)
{
    const auto archDir = collectorExe.parent_path();
    const auto binDir = archDir.parent_path();
    const auto arch = lower(archDir.filename().string());
    const bool installed = (arch == "x64" || arch == "x86") && lower(binDir.filename().string()) == "bin";
    const auto appFolder = installed ? binDir.parent_path() : defaultApplicationFolder();
    return appFolder / "jobs" / "spoolcap.spq";
}

} // namespace olm
