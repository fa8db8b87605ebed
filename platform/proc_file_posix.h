#pragma once

// Reading the files of /proc/PID, whose process may end while they are read: the read then
// fails (ESRCH), which counts as a process that is gone, never as an error that escapes.

#include <string>

namespace olm::procfile {

// The whole content from an open descriptor's current offset; empty when a read fails.
std::string readAll(int fd);

// The whole file; empty when it cannot be opened or read.
std::string read(const std::string& path);

} // namespace olm::procfile
