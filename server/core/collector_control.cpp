#include "collector_control.h"

#include "funcoes.h"
#include "processes.h"

#include <QDir>

namespace olm {

CollectorProcesses::CollectorProcesses(QString collectorPath)
    : m_path(std::move(collectorPath))
{
}

int CollectorProcesses::count()
{
    return ProcessCount(m_path);
}

bool CollectorProcesses::killAll()
{
    return KillProcesses(m_path);
}

bool CollectorProcesses::start()
{
    return startDetached(std::filesystem::path(m_path.toStdU16String()));
}

CollectorSupervisor::CollectorSupervisor(CollectorControl& collectors)
    : m_collectors(collectors)
{
}

SupervisionReport CollectorSupervisor::supervise(const std::function<void()>& afterAction)
{
    SupervisionReport report;
    QStringList said;
    report.found = m_collectors.count();
    if (report.found > 1) {
        report.killed = m_collectors.killAll();
        said << QStringLiteral("%1 collectors ran: ended").arg(report.found);
        if (afterAction)
            afterAction();
    }
    const int running = report.found > 1 ? m_collectors.count() : report.found;
    if (running == 0) {
        if (m_expectRunning && report.found == 0) {
            report.endedUnexpectedly = true;
            said << QStringLiteral("the collector had ended unexpectedly");
        }
        report.started = m_collectors.start();
        report.startFailed = !report.started;
        if (report.started) {
            said << QStringLiteral("collector started");
            m_startFailureSaid = false;
        } else if (!m_startFailureSaid || report.endedUnexpectedly) {
            said << QStringLiteral("the collector could not be started");
            m_startFailureSaid = true;
        }
        if (afterAction)
            afterAction();
    }
    m_expectRunning = running > 0 || report.started;
    report.m_event = said.join(QStringLiteral("; "));
    return report;
}

void CollectorSupervisor::stopping()
{
    m_expectRunning = false;
}

} // namespace olm
