#include "app_config.h"

#include "connection.h"
#include "funcoes.h"
#include "install_paths.h"
#include "sysinfo.h"

#include <QDir>
#include <QFileInfo>

namespace olm {

AppConfig AppConfig::forFolder(const QString& appFolder)
{
    AppConfig c;
    c.appFolder = QDir::fromNativeSeparators(appFolder);
    if (!c.appFolder.endsWith(QLatin1Char('/')))
        c.appFolder += QLatin1Char('/');
    const QString arch = IsWow64() ? QStringLiteral("x64") : QStringLiteral("x86");
    c.collectorPath = c.path(QStringLiteral("bin/%1/%2").arg(arch, collectorProcessName()));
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
