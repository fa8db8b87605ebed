#include "monitoring_cycle.h"

#include "connection.h"
#include "db_error.h"
#include "spool_rotation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <stdexcept>

namespace olm {

namespace {

// Clears the running mark however the cycle ends.
struct RunningMark {
    bool& running;
    explicit RunningMark(bool& flag)
        : running(flag)
    {
        running = true;
    }
    ~RunningMark() { running = false; }
};

// Whether anything stands under the name, a link to nowhere included: the import then says
// why it refuses it, instead of taking it for no copy at all.
bool standsThere(const QString& file)
{
    const QFileInfo info(file);
    return info.exists() || info.isSymLink();
}

void call(const std::function<void()>& hook)
{
    if (hook)
        hook();
}

void add(ImportResult& total, const ImportResult& more)
{
    total.imported += more.imported;
    total.rejected += more.rejected;
    total.pagesFromSpooler += more.pagesFromSpooler;
    total.pagesUnknown += more.pagesUnknown;
    total.alreadyImported = total.alreadyImported || more.alreadyImported;
    if (more.rejectsNotWritten)
        total.rejectsNotWritten = more.rejectsNotWritten;
}

} // namespace

bool CycleReport::hasInexactCounts() const
{
    return import.rejected > 0 || import.pagesUnknown > 0 || import.pagesFromSpooler > 0;
}

QString CycleReport::summary() const
{
    if (skipped)
        return QStringLiteral("cycle skipped: the previous one is still running");
    if (!owner)
        return QStringLiteral("not the monitoring owner: view refreshed only");
    QString collector;
    if (ownershipTaken)
        collector = QStringLiteral("monitoring taken over (PID named no running manager of this installation), ");
    if (collectorEndedUnexpectedly)
        collector += QStringLiteral("the collector had ended unexpectedly, ");
    if (collectorsKilled)
        collector += QStringLiteral("%1 collectors terminated, ").arg(collectorsFound);
    if (collectorStarted)
        collector += QStringLiteral("collector started");
    else if (collectorStartFailed)
        collector += QStringLiteral("collector could not be started");
    else if (collectorsFound == 0)
        collector += QStringLiteral("collector not running: it ended right after its last starts, started again soon");
    else
        collector += QStringLiteral("collector running");
    QString counts = QStringLiteral("%1 records imported, %2 set aside").arg(import.imported).arg(import.rejected);
    if (import.rejected > 0)
        counts += QStringLiteral(" (see %1)").arg(QDir::toNativeSeparators(rejectsFile));
    if (import.pagesUnknown > 0 || import.pagesFromSpooler > 0)
        counts += QStringLiteral(", page count not known for %1 jobs (charged 1 page each) and taken from cupsd's "
                                 "counters for %2 (the collector's lines are in %3)")
                      .arg(import.pagesUnknown)
                      .arg(import.pagesFromSpooler)
                      .arg(QDir::toNativeSeparators(collectorLog));
    QString spool = spoolFound ? counts : QStringLiteral("no spool file");
    if (spoolBusy)
        spool = QStringLiteral("spool file busy, moved at the next cycle");
    if (leftoverImported)
        spool += spoolFound ? QStringLiteral(" (a leftover copy among them)")
                            : QStringLiteral("; a leftover copy: ") + counts;
    if (import.alreadyImported)
        spool += QStringLiteral(" (a copy imported before was skipped)");
    if (pendingRejectsWritten > 0)
        spool += QStringLiteral("; set-aside lines of %1 earlier copies written").arg(pendingRejectsWritten);
    if (rejectsNotWritten)
        spool += QStringLiteral("; SET-ASIDE LINES NOT WRITTEN: %1").arg(*rejectsNotWritten);
    QString text
        = QStringLiteral("%1; %2; users registered: %3; printers registered: %4")
              .arg(collector, spool)
              .arg(registered.users.isEmpty() ? QStringLiteral("0") : registered.users.join(QStringLiteral(", ")))
              .arg(
                  registered.printers.isEmpty() ? QStringLiteral("0") : registered.printers.join(QStringLiteral(", ")));
    if (databaseLost)
        text += QStringLiteral("; DATABASE UNAVAILABLE, the spool files keep the records until it is back: ")
            + *databaseLost;
    else if (databaseDown)
        text += QStringLiteral("; the database is still unavailable");
    else if (error)
        text += QStringLiteral("; FAILED: ") + error->text;
    if (databaseBack)
        text += QStringLiteral("; the database is back, its connection opened again");
    else if (databaseReopened)
        text += QStringLiteral("; the database connection was lost and has been opened again");
    return text;
}

MonitoringCycle::MonitoringCycle(
    AppConfig config, JobStore& store, CollectorControl& collectors, Hooks hooks, qint64 ownProcessId)
    : m_config(std::move(config))
    , m_store(store)
    , m_hooks(std::move(hooks))
    , m_importer(store, m_config.rejectsFile())
    , m_pid(ownProcessId >= 0 ? ownProcessId : QCoreApplication::applicationPid())
    , m_owner(m_config, m_pid)
    , m_supervisor(collectors)
{
}

bool MonitoringCycle::isOwner() const
{
    return m_owner.isOwner();
}

std::optional<SupervisionReport> MonitoringCycle::superviseCollectorNow()
{
    if (m_running || !isOwner())
        return std::nullopt;
    return m_supervisor.supervise();
}

void MonitoringCycle::processEvents()
{
    call(m_hooks.processEvents);
}

CycleReport MonitoringCycle::Timer1Timer()
{
    CycleReport report;
    if (m_running) {
        report.skipped = true;
        return report;
    }
    RunningMark mark(m_running);
    report.rejectsFile = m_config.rejectsFile();
    report.collectorLog = m_config.collectorLog();
    checkDatabase(report);
    try {
        if (m_hooks.setRefreshEnabled)
            m_hooks.setRefreshEnabled(false);
        call(m_hooks.refreshViewOfDay);
        const auto claim = m_owner.claim();
        report.owner = claim.owner;
        report.ownershipTaken = claim.taken;
        if (report.owner) {
            superviseCollector(report);
            importSpool(report);
        }
        if (m_hooks.setRefreshEnabled)
            m_hooks.setRefreshEnabled(true);
        resetCountdown();
    } catch (...) {
        report.error = ErrorReport::ofCurrentException();
        noteDatabaseFailure(report);
    }
    if (m_databaseDown && !report.databaseDown) {
        report.databaseBack = true;
        m_databaseDown = false;
    }
    return report;
}

void MonitoringCycle::checkDatabase(CycleReport& report)
{
    // A server restarted since the last cycle leaves a connection that Qt still takes for
    // open; a database that is gone must not keep the collector from being supervised, so
    // the cycle goes on either way and its import fails while the database is away.
    QSqlDatabase db = m_store.database();
    if (connectionAnswers(db))
        return;
    try {
        reopenDatabase(db);
        report.databaseReopened = true;
    } catch (const DbError& e) {
        report.databaseDown = true;
        if (!m_databaseDown) {
            report.databaseLost = e.text();
            m_databaseDown = true;
        }
    }
}

void MonitoringCycle::noteDatabaseFailure(CycleReport& report)
{
    if (!report.error || report.error->kind != ErrorKind::DatabaseError)
        return;
    // A statement the engine refused stays an error for the dialog; a database that cannot
    // be reached or used now is waited for.
    if (!report.databaseDown && !isUnavailableError(report.error->sqlError) && connectionAnswers(m_store.database()))
        return;
    report.databaseDown = true;
    if (!m_databaseDown) {
        report.databaseLost = report.error->text;
        m_databaseDown = true;
    }
}

void MonitoringCycle::superviseCollector(CycleReport& report)
{
    // A missing collector file is not a failure of the cycle: every look tries again.
    const auto look = m_supervisor.supervise([this] { processEvents(); });
    report.collectorsFound = look.found;
    report.collectorsKilled = look.killed;
    report.collectorStarted = look.started;
    report.collectorStartFailed = look.startFailed;
    report.collectorEndedUnexpectedly = look.endedUnexpectedly;
}

ImportResult MonitoringCycle::importCopy(CycleReport* report)
{
    const QString copy = m_config.spoolCopy();
    auto result = m_importer.Importacao(copy);
    if (result.rejectsNotWritten) {
        // Its job rows are in; its set-aside lines wait in the kept copy for a later cycle, and
        // the next spool file can be moved aside meanwhile.
        QString pending, error;
        if (!m_importer.keepPending(copy, &pending, &error))
            throw std::runtime_error(QStringLiteral("a cópia %1 foi importada, mas %2, e ela não pôde ser guardada: %3")
                                         .arg(copy, *result.rejectsNotWritten, error)
                                         .toStdString());
        result.rejectsNotWritten = QStringLiteral("%1; they wait in %2 for the next cycle")
                                       .arg(*result.rejectsNotWritten, QDir::toNativeSeparators(pending));
        if (report) {
            // After a failed retry of earlier copies, that failure is the cause.
            if (report->rejectsNotWritten)
                *report->rejectsNotWritten
                    += QStringLiteral("; those of this copy wait in ") + QDir::toNativeSeparators(pending);
            else
                report->rejectsNotWritten = result.rejectsNotWritten;
        }
        return result;
    }
    // Should the deletion fail, the next cycle finds the copy again and the import skips it;
    // until then no new copy can be made, so the failure is reported.
    if (!QFile::remove(copy) && QFile::exists(copy))
        throw std::runtime_error(
            QStringLiteral("a cópia %1 foi importada, mas não pôde ser excluída").arg(copy).toStdString());
    return result;
}

void MonitoringCycle::writePendingRejects(CycleReport* report)
{
    const auto pending = m_importer.writePendingRejects();
    if (!report)
        return;
    report->pendingRejectsWritten = pending.written;
    if (pending.error)
        report->rejectsNotWritten = QStringLiteral("%1; copies waiting in %2 for the next cycle: %3")
                                        .arg(*pending.error, QDir::toNativeSeparators(m_config.jobsFolder()))
                                        .arg(pending.waiting);
}

void MonitoringCycle::importSpool(CycleReport& report)
{
    // Set-aside lines that earlier cycles could not write go first, in the order of their copies.
    writePendingRejects(&report);
    if (standsThere(m_config.spoolCopy())) {
        add(report.import, importCopy(&report));
        report.leftoverImported = true;
    }
    QString error;
    switch (rotateSpoolFile(m_config.spoolFile(), m_config.spoolCopy(), &error)) {
    case RotationResult::NoSpoolFile:
        if (!report.leftoverImported)
            return;
        break;
    case RotationResult::Busy:
        report.spoolBusy = true;
        if (!report.leftoverImported)
            return;
        break;
    case RotationResult::Failed:
        throw std::runtime_error(error.toStdString());
    case RotationResult::Rotated:
        report.spoolFound = true;
        processEvents();
        add(report.import, importCopy(&report));
        break;
    }
    report.registered = m_store.registerNewUsersAndPrinters();
    processEvents();
    call(m_hooks.refreshViewOfDay);
    call(m_hooks.updateStatusBar);
}

bool MonitoringCycle::reopenDatabaseIfDead()
{
    QSqlDatabase db = m_store.database();
    if (connectionAnswers(db))
        return false;
    reopenDatabase(db);
    return true;
}

ImportResult MonitoringCycle::importRemaining()
{
    ImportResult total;
    CycleReport report;
    writePendingRejects(&report);
    if (standsThere(m_config.spoolCopy()))
        add(total, importCopy());
    QString error;
    RotationResult rotation = RotationResult::Busy;
    // The collector has been stopped; a busy file can only be a record being finished.
    for (int attempt = 0; attempt < 50 && rotation == RotationResult::Busy; ++attempt) {
        rotation = rotateSpoolFile(m_config.spoolFile(), m_config.spoolCopy(), &error);
        if (rotation == RotationResult::Busy)
            QThread::msleep(100);
    }
    if (rotation == RotationResult::Failed)
        throw std::runtime_error(error.toStdString());
    if (rotation == RotationResult::Busy)
        throw std::runtime_error("o arquivo de trabalhos continua em uso");
    if (rotation == RotationResult::Rotated)
        add(total, importCopy());
    m_store.registerNewUsersAndPrinters();
    if (!total.rejectsNotWritten)
        total.rejectsNotWritten = report.rejectsNotWritten;
    return total;
}

std::optional<int> MonitoringCycle::Timer2Timer()
{
    if (m_countdown < 0)
        return std::nullopt;
    return m_countdown--;
}

void MonitoringCycle::setPeriod(int seconds)
{
    m_period = std::clamp(seconds, 20, 120);
    m_countdown = m_period;
}

} // namespace olm
