#pragma once

// The descriptor-level side of shared_folder.h, for the POSIX code of this folder that keeps
// its own descriptors (the spool file's lock, the collector's state and log, the monitoring
// lock).

#include "shared_folder.h"

#include <sys/stat.h>

namespace olm {

// Opens path relative to its folder with flags (O_NOFOLLOW, O_CLOEXEC, O_NOCTTY and
// O_NONBLOCK are added) and checks the opened file as shared_folder.h says. Returns the
// descriptor, or -1 with result and error (the file named) set. *opened receives the
// file's status when given.
int openShared(const std::filesystem::path& path, int flags, mode_t mode, SharedOpenResult& result, std::string& error,
    struct stat* opened = nullptr);

} // namespace olm
