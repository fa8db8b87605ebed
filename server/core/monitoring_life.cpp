#include "monitoring_life.h"

#include <QFile>

namespace olm {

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
    cycle.collectorStopping();
    if (collectors.count() > 0)
        report.collectorsStopped = collectors.killAll();
    try {
        report.imported = cycle.importRemaining();
        QFile::remove(config.spoolFile());
        QFile::remove(config.spoolCopy());
    } catch (...) {
        report.error = ErrorReport::ofCurrentException();
    }
    report.released = cycle.releaseOwnership();
    return report;
}

} // namespace olm
