#include "service_scripts.h"

#include "elevation.h"
#include "install_paths.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcessEnvironment>

Q_LOGGING_CATEGORY(lcServiceScripts, "olm.service.scripts")

namespace olm {

namespace {

// The end of a long output is where a script says why it stopped.
constexpr qsizetype kOutputKept = 4000;

QString fromPath(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

ElevatedCommand systemElevatedCommand(const QString& script)
{
    const ElevatedLaunch launch = planElevatedLaunch(std::filesystem::path(script.toStdU16String()));
    ElevatedCommand command;
    for (const auto& arg : launch.argv)
        command.argv << fromPath(arg);
    for (const auto& [name, value] : launch.environment)
        command.environment.append({ fromPath(name), fromPath(value) });
    for (int code : launch.refusalCodes)
        command.refusalCodes << code;
    command.manualCommand = fromPath(launch.manualCommand);
    return command;
}

ServiceScripts::ServiceScripts(AppConfig config, qint64 ownProcessId, CollectorControl& collectors, QObject* parent)
    : QObject(parent)
    , m_config(std::move(config))
    , m_pid(ownProcessId)
    , m_collectors(collectors)
    , m_planner(systemElevatedCommand)
{
    qRegisterMetaType<ServiceScriptResult>();
}

ServiceScripts::~ServiceScripts()
{
    if (m_process) {
        // The program is ending: config.ini still gets what the end of the run says, but
        // nobody is told any more, and a removal leaves PID empty for the next start to
        // claim instead of starting a collector that nobody would supervise.
        qCInfo(lcServiceScripts).noquote() << "waiting for" << m_script << "to finish";
        m_ending = true;
        blockSignals(true);
        m_process->waitForFinished(-1);
        if (m_process && m_process->state() == QProcess::NotRunning && m_process->error() == QProcess::FailedToStart)
            done(ServiceScriptResult::Outcome::Failed, -1, m_process->errorString());
    }
}

QString ServiceScripts::scriptPath(ServiceAction action) const
{
    // The scripts stand beside the collector the manager runs.
    const QString folder = QFileInfo(m_config.collectorPath).absolutePath();
    const char* stem = action == ServiceAction::Install ? "Service-Intall" : "Service-Remove";
    return folder + QLatin1Char('/') + fromPath(scriptFileName(stem));
}

ServiceScripts::Start ServiceScripts::start(ServiceAction action)
{
    if (m_process)
        return Start::Busy;
    const QString script = scriptPath(action);
    if (!QFileInfo(script).isFile())
        return Start::ScriptMissing;
    const ElevatedCommand command = m_planner(script);
    if (command.argv.isEmpty()) {
        m_manualCommand = command.manualCommand;
        return Start::NoElevation;
    }

    m_action = action;
    m_script = script;
    m_refusalCodes = command.refusalCodes;
    m_savedService = m_config.read(QStringLiteral("Service"));
    m_savedPid = m_config.read(QStringLiteral("PID"));
    m_config.write(QStringLiteral("Service"), action == ServiceAction::Install ? "start" : "stop");
    m_config.write(QStringLiteral("PID"), QString());

    m_process = new QProcess(this);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    auto environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : command.environment)
        environment.insert(name, value);
    m_process->setProcessEnvironment(environment);
    connect(m_process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        if (status != QProcess::NormalExit)
            done(ServiceScriptResult::Outcome::Failed, -1, m_process->errorString());
        else if (exitCode == 0)
            done(ServiceScriptResult::Outcome::Succeeded, 0);
        else if (m_refusalCodes.contains(exitCode))
            done(ServiceScriptResult::Outcome::Refused, exitCode);
        else
            done(ServiceScriptResult::Outcome::Failed, exitCode);
    });
    // Queued: a program that cannot start says so inside start(), before the caller has
    // heard that the run began.
    connect(
        m_process, &QProcess::errorOccurred, this,
        [this](QProcess::ProcessError error) {
            // A process that ran reports its end through finished().
            if (error == QProcess::FailedToStart && m_process)
                done(ServiceScriptResult::Outcome::Failed, -1, m_process->errorString());
        },
        Qt::QueuedConnection);
    qCInfo(lcServiceScripts).noquote() << "running" << command.argv.join(u' ');
    m_process->start(command.argv.first(), command.argv.mid(1));
    // Nothing is typed into it: a prompt that reads standard input ends instead of waiting.
    m_process->closeWriteChannel();
    return Start::Started;
}

void ServiceScripts::done(ServiceScriptResult::Outcome outcome, int exitCode, const QString& extra)
{
    ServiceScriptResult result;
    result.action = m_action;
    result.outcome = outcome;
    result.exitCode = exitCode;
    result.script = m_script;
    result.output = QString::fromLocal8Bit(m_process->readAll()).trimmed();
    if (!extra.isEmpty())
        result.output += (result.output.isEmpty() ? QString() : QStringLiteral("\n")) + extra;
    if (result.output.size() > kOutputKept)
        result.output = QStringLiteral("…") + result.output.right(kOutputKept);
    m_process->deleteLater();
    m_process = nullptr;

    if (outcome == ServiceScriptResult::Outcome::Succeeded) {
        if (m_action == ServiceAction::Remove && !m_ending) {
            // The service stopped its collector on its way out: this manager monitors now.
            m_config.write(QStringLiteral("PID"), QString::number(m_pid));
            if (m_collectors.count() == 0)
                m_collectors.start();
        }
    } else {
        m_config.write(QStringLiteral("Service"), m_savedService);
        // A manager or service that claimed the monitoring meanwhile keeps it.
        if (m_config.read(QStringLiteral("PID")).isEmpty())
            m_config.write(QStringLiteral("PID"), m_savedPid);
    }
    qCInfo(lcServiceScripts).noquote() << m_script << "ended with" << exitCode << result.output;
    emit finished(result);
}

} // namespace olm
