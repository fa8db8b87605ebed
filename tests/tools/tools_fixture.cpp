#include "tools_fixture.h"

#include "core_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <stdexcept>
#include <unistd.h>

namespace olm::test {

namespace {

constexpr auto kExecutable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
    | QFile::ReadOther | QFile::ExeOther;

void writeProgram(const QString& path, const QByteArray& text)
{
    writeFile(path, text);
    QFile::setPermissions(path, kExecutable);
}

} // namespace

ServiceInstallation::ServiceInstallation(const AppConfig& config)
    : m_config(config)
{
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create a temporary folder");
    const QString bin = QFileInfo(config.collectorPath).absolutePath();
    QDir().mkpath(bin);
    for (const char* name : { "Service-Intall.sh", "Service-Remove.sh", "olm-print-server.service" }) {
        const QString target = bin + QLatin1Char('/') + QLatin1String(name);
        QFile::remove(target);
        if (!QFile::copy(QStringLiteral(OLM_SOURCE_DIR "/data/service/") + QLatin1String(name), target))
            throw std::runtime_error("cannot copy the service scripts");
        QFile::setPermissions(target, kExecutable);
    }
    // The scripts insist on the manager's program beside config.ini.
    writeProgram(config.path(QStringLiteral("OlmPrintServer")), "#!/bin/sh\nexit 0\n");
    QDir().mkpath(file(QStringLiteral("units")));

    writeProgram(file(QStringLiteral("systemctl")),
        QStringLiteral("#!/bin/sh\n"
                       "echo \"$*\" >> '%1'\n"
                       "code=$(cat '%2' 2>/dev/null || echo 0)\n"
                       "[ \"$code\" = 0 ] || echo 'System has not been booted with systemd. Failed to connect to bus' "
                       ">&2\n"
                       "exit \"$code\"\n")
            .arg(file(QStringLiteral("systemctl.log")), file(QStringLiteral("systemctl.exit")))
            .toUtf8());
    writeProgram(file(QStringLiteral("elevate")),
        QStringLiteral("#!/bin/sh\n"
                       "case \"$(cat '%1')\" in\n"
                       "refuse) exit 126 ;;\n"
                       "deny) echo 'Error executing command as another user: Not authorized' >&2; exit 127 ;;\n"
                       "claim-refuse) printf '[App]\\r\\nPID=999\\r\\nService=start\\r\\n' > '%2'; exit 126 ;;\n"
                       "esac\n"
                       "exec %3 \"$@\"\n")
            .arg(file(QStringLiteral("mode")), config.configIni, systemdOfTheTest())
            .toUtf8());
    reset();
}

void ServiceInstallation::setElevation(const QString& mode)
{
    writeFile(file(QStringLiteral("mode")), mode.toUtf8());
}

void ServiceInstallation::setSystemctlExit(int code)
{
    writeFile(file(QStringLiteral("systemctl.exit")), QByteArray::number(code));
}

QString ServiceInstallation::systemdOfTheTest() const
{
    // As root the scripts take nothing from their environment: they run where systemd's
    // folder and systemctl are the test's, in a mount namespace of their own.
    if (::geteuid() == 0)
        return QStringLiteral("'" OLM_SOURCE_DIR "/tests/service/private-systemd.sh' '%1' '%2'")
            .arg(file(QStringLiteral("units")), file(QStringLiteral("systemctl")));
    return {};
}

ServiceScripts::Planner ServiceInstallation::planner() const
{
    const QString elevate = file(QStringLiteral("elevate"));
    const QString units = file(QStringLiteral("units"));
    const QString systemctl = file(QStringLiteral("systemctl"));
    const bool privileged = ::geteuid() == 0;
    return [elevate, units, systemctl, privileged](const QString& script) {
        ElevatedCommand command;
        command.argv = QStringList { elevate, script };
        if (!privileged)
            command.environment
                = { { QStringLiteral("OLM_SYSTEMD_UNIT_DIR"), units }, { QStringLiteral("OLM_SYSTEMCTL"), systemctl } };
        command.refusalCodes = { 126, 127 };
        return command;
    };
}

QString ServiceInstallation::unitFile() const
{
    return file(QStringLiteral("units/olm-print-server.service"));
}

QStringList ServiceInstallation::systemctlCalls() const
{
    QFile log(file(QStringLiteral("systemctl.log")));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

int ServiceInstallation::runDirectly(const QString& script) const
{
    const ElevatedCommand command = planner()(script);
    QProcess process;
    auto environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : command.environment)
        environment.insert(name, value);
    process.setProcessEnvironment(environment);
    process.start(command.argv.first(), command.argv.mid(1));
    process.waitForFinished(60000);
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void ServiceInstallation::clearLog()
{
    QFile::remove(file(QStringLiteral("systemctl.log")));
}

void ServiceInstallation::reset()
{
    clearLog();
    QFile::remove(unitFile());
    setElevation(QStringLiteral("run"));
    setSystemctlExit(0);
}

} // namespace olm::test

#include "language_context.h"

#include <QDesktopServices>
#include <QDirIterator>

namespace olm::test {

UrlCatcher::UrlCatcher(const QStringList& schemes)
    : m_schemes(schemes)
{
    for (const auto& scheme : m_schemes)
        QDesktopServices::setUrlHandler(scheme, this, "open");
}

UrlCatcher::~UrlCatcher()
{
    for (const auto& scheme : m_schemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

LanguageFolder::LanguageFolder(const QString& language)
    : m_savedFolder(i18n::appFolder())
    , m_savedLanguage(i18n::language())
{
    test::copyShippedLanguages(m_dir.filePath(QStringLiteral("language")));
    i18n::setAppFolder(m_dir.path());
    setLanguage(language);
}

LanguageFolder::~LanguageFolder()
{
    i18n::setAppFolder(m_savedFolder);
    i18n::setLanguage(m_savedLanguage);
}

void LanguageFolder::setLanguage(const QString& language)
{
    i18n::setLanguage(language);
}

} // namespace olm::test
