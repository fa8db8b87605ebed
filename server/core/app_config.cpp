#include "app_config.h"

#include "connection.h"
#include "funcoes.h"
#include "install_paths.h"
#include "language_context.h"
#include "sysinfo.h"
#include "text_lookup.h"

#include <QDir>
#include <QFileInfo>

namespace olm {

QString AppConfig::language() const
{
    // Checked against the folder the texts are read from (the application folder's, once the
    // configuration has handed it over).
    return i18n::installedLanguage(i18n::languageFolder(), read(QStringLiteral("Language")));
}

AppConfig AppConfig::forFolder(const QString& appFolder)
{
    return forFolder(appFolder, IsWow64());
}

AppConfig AppConfig::forFolder(const QString& appFolder, bool system64)
{
    AppConfig c;
    c.appFolder = QDir::fromNativeSeparators(appFolder);
    if (!c.appFolder.endsWith(QLatin1Char('/')))
        c.appFolder += QLatin1Char('/');
    auto collectorIn = [&](const char* arch) {
        return c.path(QStringLiteral("bin/%1/%2").arg(QLatin1String(arch), collectorProcessName()));
    };
    const bool is64 = system64;
    c.collectorPath = collectorIn(is64 ? "x64" : "x86");
    // An installation that brought only the 32-bit build still collects on a 64-bit system;
    // the other way round cannot run.
    if (is64 && !QFileInfo(c.collectorPath).isFile() && QFileInfo(collectorIn("x86")).isFile()) {
        c.collectorPath = collectorIn("x86");
        c.collectorIsOtherBuild = true;
    }
    c.configIni = c.path(QStringLiteral("config.ini"));
    return c;
}

AppConfig AppConfig::forRunningProgram()
{
    const auto exe = QString::fromStdU16String(executablePath().u16string());
    return forFolder(QFileInfo(exe).absolutePath());
}

bool AppConfig::configExists() const
{
    return QFileInfo(configIni).isFile();
}

QString AppConfig::read(const QString& key) const
{
    return ReadIniValue(configIni, QStringLiteral("App"), key);
}

bool AppConfig::write(const QString& key, const QString& value) const
{
    return WriteIniValue(configIni, QStringLiteral("App"), key, value);
}

QString AppConfig::dataBase() const
{
    const QString value = read(QStringLiteral("DataBase"));
    if (value.isEmpty() || isPostgresUrl(value) || QDir::isAbsolutePath(value))
        return value;
    return QDir::cleanPath(appFolder + value);
}

QString AppConfig::collectorProcessName()
{
    return QString::fromStdString(programFileName("Spoolcap"));
}

QString AppConfig::managerProcessName()
{
    return QString::fromStdString(programFileName("OlmPrintServer"));
}

} // namespace olm
