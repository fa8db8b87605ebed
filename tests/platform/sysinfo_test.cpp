#include "sysinfo.h"
#include "sysinfo_posix.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

using namespace olm;
namespace fs = std::filesystem;

TEST(SysInfo, ExecutablePathIsThisProgram)
{
    const fs::path path = executablePath();
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(path.is_absolute());
    EXPECT_TRUE(fs::equivalent(path, OLM_TEST_BINARY));
}

TEST(SysInfo, VersionAndArchitectureComeFromTheBuild)
{
    EXPECT_EQ(programVersionText(), OLM_EXPECTED_VERSION);
    EXPECT_EQ(buildArchDir(), sizeof(void*) == 8 ? "x64" : "x86");
    // A 64-bit program only runs on a 64-bit system.
    if (sizeof(void*) == 8) {
        EXPECT_TRUE(isOperatingSystem64Bit());
    }
}

// The system's width comes from the kernel's machine name; the 32-bit names, and names that
// merely begin like a 64-bit one, are not 64-bit.
TEST(SysInfo, MachineNamesOf64BitSystems)
{
    const struct {
        const char* machine;
        bool wide;
    } cases[] = {
        { "x86_64", true },
        { "aarch64", true },
        { "ppc64le", true },
        { "s390x", true },
        { "riscv64", true },
        { "i686", false },
        { "i386", false },
        { "armv7l", false },
        { "ppc", false },
        { "s390", false },
        { "mips", false },
        { "x86_64 ", false },
        { "X86_64", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(isMachineName64Bit(c.machine), c.wide) << '"' << c.machine << '"';
}

TEST(SysInfo, TheSystemsWidthIsTheRunningKernels)
{
    utsname info {};
    ASSERT_EQ(uname(&info), 0);
    EXPECT_EQ(isOperatingSystem64Bit(), isMachineName64Bit(info.machine)) << info.machine;
}
