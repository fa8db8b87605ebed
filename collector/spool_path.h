#pragma once

#include <filesystem>

namespace olm {

// Where the collector writes its job spool file: the installation lays the collector out as
// <app>/bin/x64/Spoolcap (or bin/x86), and the manager reads <app>/jobs/spoolcap.spq, so
// the path follows the collector's own location. A collector that does not stand in such a
// folder writes under the default installation folder.
std::filesystem::path spoolFileFor(const std::filesystem::path& collectorExe);

} // namespace olm
