#include "sysinfo.h"

#include <gtest/gtest.h>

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
