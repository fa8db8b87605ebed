#include "monitoring_life.h"

#include "funcoes.h"

#include <QFile>

namespace olm {

void claimMonitoring(const AppConfig& config, qint64 pid)
{
    const QString own = QString::number(pid);
    if (config.read(QStringLiteral("PID")).isEmpty())
        config.write(QStringLiteral("PID"), own);
    if (ProcessCount(AppConfig::managerProcessName()) <= 1)
        config.write(QStringLiteral("PID"), own);
}

QString EndReport::summary() const
{
    if (!owner)
        return QStringLiteral("stopped; not the monitoring owner: the collector keeps running");
    if (error)
        return QStringLiteral("stopped; the spool files are kept for the next start: ") + error->text;
    QString text = QStringLiteral("stopped; %1 records imported at the end, %2 set aside")
                       .arg(imported.imported)
                       .arg(imported.rejected);
    if (imported.rejectsNotWritten)
        text += QStringLiteral("; SET-ASIDE LINES NOT WRITTEN: ") + *imported.rejectsNotWritten;
    return text;
}

EndReport endMonitoring(MonitoringCycle& cycle, CollectorControl& collectors, const AppConfig& config)
{
    EndReport report;
    report.owner = cycle.isOwner();
    if (!report.owner)
        return report;
    if (collectors.count() > 0)
        report.collectorsStopped = collectors.killAll();
    try {
        report.imported = cycle.importRemaining();
        QFile::remove(config.spoolFile());
        QFile::remove(config.spoolCopy());
    } catch (...) {
        report.error = ErrorReport::ofCurrentException();
    }
    return report;
}

} // namespace olm
