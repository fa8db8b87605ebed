#include "monitoring_life.h"

#include "connection.h"
#include "db_error.h"

#include <QDir>
#include <QFile>

namespace olm {

QString EndReport::summary() const
{
    if (!owner)
        return QStringLiteral("stopped; not the monitoring owner: the collector keeps running");
    if (error)
        return QStringLiteral("stopped; THE FINAL IMPORT FAILED: the spool files are kept in %1 and imported at the "
                              "next start: %2")
            .arg(QDir::toNativeSeparators(keptIn), error->text);
    QString text = QStringLiteral("stopped; %1 records imported at the end, %2 set aside")
                       .arg(imported.imported)
                       .arg(imported.rejected);
    if (databaseReopened)
        text += QStringLiteral("; the database connection was lost and has been opened again");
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
        report.databaseReopened = cycle.reopenDatabaseIfDead();
        try {
            report.imported = cycle.importRemaining();
        } catch (const DbError& e) {
            // The connection died between the look and the import (a server killed just
            // then): once more on a connection opened again. A copy already imported is
            // recognised and skipped, so nothing is doubled.
            if (!isUnavailableError(e.sqlError()) || !cycle.reopenDatabaseIfDead())
                throw;
            report.databaseReopened = true;
            report.imported = cycle.importRemaining();
        }
        QFile::remove(config.spoolFile());
        QFile::remove(config.spoolCopy());
    } catch (...) {
        report.error = ErrorReport::ofCurrentException();
        report.keptIn = config.jobsFolder();
    }
    report.released = cycle.releaseOwnership();
    return report;
}

} // namespace olm
