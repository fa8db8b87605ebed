#include "sysinfo_posix.h"

#include "olm_version.h"
#include "sysinfo.h"

#include <array>
#include <cstdio>
#include <string_view>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <system_error>

namespace olm {

bool isMachineName64Bit(std::string_view machine)
{
    static constexpr std::array<std::string_view, 12> wide = { "x86_64", "amd64", "aarch64", "arm64", "ppc64",
        "ppc64le", "s390x", "riscv64", "mips64", "sparc64", "loongarch64", "alpha" };
    for (const auto name : wide) {
        if (machine == name)
            return true;
    }
    return false;
}

bool isOperatingSystem64Bit()
{
    // The kernel's machine name, not this build's pointer size: a 32-bit build on a 64-bit
    // kernel still reports the kernel's architecture.
    utsname info {};
    if (uname(&info) != 0)
        return false;
    return isMachineName64Bit(info.machine);
}

std::filesystem::path executablePath()
{
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : path;
}

std::string programVersionText()
{
    return OLM_VERSION_TEXT;
}

std::string buildArchDir()
{
    return OLM_ARCH_DIR;
}

std::optional<std::string> systemVolumeId()
{
    struct statvfs info { };
    if (statvfs("/", &info) != 0 || info.f_fsid == 0)
        return std::nullopt;
    char text[17] = {};
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(info.f_fsid));
    return std::string(text);
}

} // namespace olm
