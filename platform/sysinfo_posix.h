#pragma once

// The POSIX side of the machine facts, open to its tests.

#include <string_view>

namespace olm {

// Whether a kernel's machine name (uname's "machine": "x86_64", "i686", "armv7l") is that of a
// 64-bit system. isOperatingSystem64Bit asks it of the running kernel.
bool isMachineName64Bit(std::string_view machine);

} // namespace olm
