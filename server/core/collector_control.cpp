#include "collector_control.h"

#include "funcoes.h"
#include "processes.h"

#include <QStringList>
#include <algorithm>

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
    return startDetached(std::filesystem::path(m_path.toStdU16String()), { m_inheritOutput, m_inheritError });
}

CollectorSupervisor::CollectorSupervisor(CollectorControl& collectors, Clock clock)
    : m_collectors(collectors)
    , m_clock(std::move(clock))
{
}

std::chrono::steady_clock::time_point CollectorSupervisor::now() const
{
    return m_clock ? m_clock() : std::chrono::steady_clock::now();
}

SupervisionReport CollectorSupervisor::supervise(const std::function<void()>& afterAction)
{
    SupervisionReport report;
    QStringList said;
    const auto at = now();
    report.found = m_collectors.count();
    if (report.found > 1) {
        report.killed = m_collectors.killAll();
        said << QStringLiteral("%1 collectors ran: ended").arg(report.found);
        if (afterAction)
            afterAction();
    }
    const int running = report.found > 1 ? m_collectors.count() : report.found;
    if (report.found == 0 && m_expectRunning) {
        report.endedUnexpectedly = true;
        m_expectRunning = false;
        if (m_lastStart && at - *m_lastStart < kQuickEnd) {
            ++m_quickEnds;
            const auto wait
                = std::min<std::chrono::seconds>(kLongestWait, kFirstWait * (1 << std::min(m_quickEnds - 1, 4)));
            m_nextStart = at + wait;
            said << QStringLiteral("the collector had ended unexpectedly, %1 s after its start; started again in %2 s")
                        .arg(std::chrono::duration_cast<std::chrono::seconds>(at - *m_lastStart).count())
                        .arg(wait.count());
        } else {
            m_quickEnds = 0;
            said << QStringLiteral("the collector had ended unexpectedly");
        }
    }
    if (running == 0 && (!m_nextStart || at >= *m_nextStart)) {
        m_nextStart.reset();
        report.started = m_collectors.start();
        report.startFailed = !report.started;
        if (report.started) {
            said << QStringLiteral("collector started");
            m_startFailureSaid = false;
            m_lastStart = at;
        } else if (!m_startFailureSaid || report.endedUnexpectedly) {
            said << QStringLiteral("the collector could not be started");
            m_startFailureSaid = true;
        }
        if (afterAction)
            afterAction();
    }
    if (running > 0 || report.started)
        m_expectRunning = true;
    // One that has run for a while ended for a reason of its own: the next end starts afresh.
    if (running > 0 && m_lastStart && at - *m_lastStart >= kQuickEnd)
        m_quickEnds = 0;
    report.m_event = said.join(QStringLiteral("; "));
    return report;
}

void CollectorSupervisor::stopping()
{
    m_expectRunning = false;
    m_nextStart.reset();
}

} // namespace olm
