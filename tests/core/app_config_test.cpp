// Where the manager finds the collector it starts: the build for the system in bin/x64 or
// bin/x86, or the one that is installed when only the other folder holds a collector.

#include "app_config.h"
#include "core_fixture.h"
#include "funcoes.h"
#include "qt_print.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(AppConfig, TheCollectorIsTheBuildOfTheSystemOrTheOneThatIsInstalled)
{
    const QString name = olm::AppConfig::collectorProcessName();
    const struct {
        const char* what;
        bool system64;
        QStringList installed; // folders under bin/ that hold a collector
        const char* used;
        bool otherBuild;
    } cases[] = {
        { "64-bit, both builds", true, { "x64", "x86" }, "x64", false },
        { "64-bit, the 64-bit build only", true, { "x64" }, "x64", false },
        { "64-bit, the 32-bit build only", true, { "x86" }, "x86", true },
        // Nothing to fall back to: the start fails and says which file it missed.
        { "64-bit, none", true, {}, "x64", false },
        { "32-bit, both builds", false, { "x64", "x86" }, "x86", false },
        { "32-bit, the 32-bit build only", false, { "x86" }, "x86", false },
        // The 64-bit build cannot run there: not taken, the start says which file it missed.
        { "32-bit, the 64-bit build only", false, { "x64" }, "x86", false },
        { "32-bit, none", false, {}, "x86", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        for (const QString& arch : c.installed) {
            ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("bin/") + arch)));
            olm::test::writeFile(folder.filePath(QStringLiteral("bin/%1/%2").arg(arch, name)), "collector");
        }
        // An empty folder of either build holds no collector either.
        QDir().mkpath(folder.filePath(QStringLiteral("bin/x64")));
        QDir().mkpath(folder.filePath(QStringLiteral("bin/x86")));
        const auto config = olm::AppConfig::forFolder(folder.path(), c.system64);
        EXPECT_EQ(config.collectorPath,
            QDir::fromNativeSeparators(folder.path()) + QStringLiteral("/bin/%1/%2").arg(QLatin1String(c.used), name));
        EXPECT_EQ(config.collectorIsOtherBuild, c.otherBuild);
    }
    // Without a width given, the system's own.
    QTemporaryDir folder;
    EXPECT_EQ(olm::AppConfig::forFolder(folder.path()).collectorPath,
        olm::AppConfig::forFolder(folder.path(), olm::IsWow64()).collectorPath);
}

} // namespace
