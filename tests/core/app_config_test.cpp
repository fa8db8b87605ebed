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
    ASSERT_TRUE(olm::IsWow64()) << "these cases are those of a 64-bit system";
    const QString name = olm::AppConfig::collectorProcessName();
    const struct {
        const char* what;
        QStringList installed; // folders under bin/ that hold a collector
        const char* used;
        bool otherBuild;
    } cases[] = {
        { "both builds", { "x64", "x86" }, "x64", false },
        { "the 64-bit build only", { "x64" }, "x64", false },
        { "the 32-bit build only", { "x86" }, "x86", true },
        // Nothing to fall back to: the start fails and says which file it missed.
        { "none", {}, "x64", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        for (const QString& arch : c.installed) {
            ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("bin/") + arch)));
            olm::test::writeFile(folder.filePath(QStringLiteral("bin/%1/%2").arg(arch, name)), "collector");
        }
        // An empty folder of the system's build holds no collector either.
        QDir().mkpath(folder.filePath(QStringLiteral("bin/x64")));
        const auto config = olm::AppConfig::forFolder(folder.path());
        EXPECT_EQ(config.collectorPath,
            QDir::fromNativeSeparators(folder.path()) + QStringLiteral("/bin/%1/%2").arg(QLatin1String(c.used), name));
        EXPECT_EQ(config.collectorIsOtherBuild, c.otherBuild);
    }
}

} // namespace
