#pragma once

// The help pages as an installation has them: `cmake --install` of the help component
// into an application folder, exactly as an administrator's installation lays them out.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace olm::test {

inline const QStringList& helpLanguages()
{
    static const QStringList languages { QStringLiteral("pt_BR"), QStringLiteral("en"), QStringLiteral("es") };
    return languages;
}

// Installs the help component below appFolder. The empty text on success, else what went
// wrong.
inline QString installHelp(const QString& appFolder)
{
    QProcess cmake;
    cmake.setProcessChannelMode(QProcess::MergedChannels);
    cmake.start(QStringLiteral(OLM_CMAKE_COMMAND),
        { QStringLiteral("--install"), QStringLiteral(OLM_BUILD_DIR), QStringLiteral("--component"),
            QStringLiteral("help"), QStringLiteral("--prefix"), appFolder });
    // A hang guard, not a speed check: the install copies a handful of files.
    if (!cmake.waitForFinished(120000)) {
        cmake.kill();
        cmake.waitForFinished();
        return QStringLiteral("cmake --install did not finish");
    }
    if (cmake.exitStatus() != QProcess::NormalExit || cmake.exitCode() != 0)
        return QStringLiteral("cmake --install failed: ") + QString::fromLocal8Bit(cmake.readAll());
    return {};
}

} // namespace olm::test
