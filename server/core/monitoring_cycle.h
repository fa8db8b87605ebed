#pragma once

// The monitoring cycle (Timer1Timer) and the clock's countdown (Timer2Timer), as plain
// logic: the main window and the headless service drive the same object from their timers.
// Runs on one thread; a cycle is never entered again while one runs (a cycle lets the user
// interface process events, so a timer could otherwise start a second one).

#include "app_config.h"
#include "collector_control.h"
#include "error_translation.h"
#include "importer.h"
#include "monitoring_owner.h"

#include <QString>
#include <functional>
#include <optional>

namespace olm {

// What one cycle did, for the service's log line and the tests.
struct CycleReport {
    bool skipped = false; // a cycle was already running
    bool owner = false; // this process is the monitoring owner
    int collectorsFound = 0;
    bool collectorsKilled = false;
    bool collectorStarted = false;
    bool collectorStartFailed = false;
    bool collectorEndedUnexpectedly = false; // none ran, although one did at the last look
    // PID named no live manager of this installation: this process took the monitoring.
    bool ownershipTaken = false;
    bool spoolFound = false;
    bool spoolBusy = false; // the collector held the file; it is moved at the next cycle
    bool leftoverImported = false; // a copy left by an earlier failed import was imported
    // The spool file's copy or a leftover one was imported: the views are read again.
    bool importedACopy() const { return spoolFound || leftoverImported; }
    ImportResult import;
    // Set-aside lines that could not be written to the rejects file: why, and where they wait
    // for a later cycle. The cycle goes on.
    std::optional<QString> rejectsNotWritten;
    int pendingRejectsWritten = 0; // copies whose set-aside lines a retry wrote
    Registration registered;
    std::optional<ErrorReport> error; // the failure that ended the cycle early, as the error dialog takes it

    // The database as this cycle found it. While it cannot be reached every cycle tries
    // again; the spool files keep what was not imported.
    bool databaseDown = false; // it could not be reached or used in this cycle
    std::optional<QString> databaseLost; // it went away in this cycle (said once): why
    bool databaseBack = false; // it is back after earlier cycles found it down (said once)
    bool databaseReopened = false; // this cycle opened its connection again

    // What the operator is to see of what was not counted exactly: the lines set aside, the
    // jobs whose pages are not known or came from cupsd. Empty when everything was exact.
    bool hasInexactCounts() const;
    // Where to look: the rejects file and the collector's log, full paths.
    QString rejectsFile;
    QString collectorLog;

    QString summary() const;
};

class MonitoringCycle {
public:
    struct Hooks {
        std::function<void()> refreshViewOfDay; // re-run SQL_Controle for today
        std::function<void(bool)> setRefreshEnabled; // btnRControle
        std::function<void()> updateStatusBar; // third panel: the rows of the view of the day
        std::function<void()> processEvents;
    };

    MonitoringCycle(
        AppConfig config, JobStore& store, CollectorControl& collectors, Hooks hooks = {}, qint64 ownProcessId = -1);

    // One cycle. Never throws: a failure ends the cycle, is returned in the report and leaves
    // the refresh button disabled and the countdown running down, as a failed cycle does.
    CycleReport Timer1Timer();

    // The clock: shows and decrements the countdown while it is 0 or more. Returns the value
    // to show, or nullopt when the label stays as it is.
    std::optional<int> Timer2Timer();

    int period() const { return m_period; }
    // 20 to 120 seconds; also resets the countdown.
    void setPeriod(int seconds);
    int countdown() const { return m_countdown; }
    void resetCountdown() { m_countdown = m_period; }

    // Imports whatever the spool file and a leftover copy still hold (at exit, after the
    // collector was stopped), and tries once more to write the set-aside lines that wait; those
    // that still cannot be written wait for the next start (rejectsNotWritten says why). Throws
    // what the import throws.
    ImportResult importRemaining();
    // The end's import has no later cycle to try again: a connection that a server restart or
    // kill left dead is opened again first, as each cycle does. True when it was opened again;
    // throws DbError when the database cannot be reached.
    bool reopenDatabaseIfDead();

    bool isOwner() const;

    // The collector supervision alone, between cycles (every few seconds), so that a
    // collector that died is running again within seconds: the owner counts this
    // installation's collectors and starts one when none runs. Nothing is imported. Returns
    // nullopt when this process is not the owner or a cycle is running.
    std::optional<SupervisionReport> superviseCollectorNow();
    // The end stops the collector: what follows is not an unexpected end.
    void collectorStopping() { m_supervisor.stopping(); }
    // The clean end of the owner: see MonitoringOwner::release.
    bool releaseOwnership() { return m_owner.release(); }

private:
    void checkDatabase(CycleReport& report);
    void noteDatabaseFailure(CycleReport& report);
    void superviseCollector(CycleReport& report);
    void importSpool(CycleReport& report);
    ImportResult importCopy(CycleReport* report = nullptr);
    void writePendingRejects(CycleReport* report);
    void processEvents();

    AppConfig m_config;
    JobStore& m_store;
    Hooks m_hooks;
    Importer m_importer;
    qint64 m_pid;
    MonitoringOwner m_owner;
    CollectorSupervisor m_supervisor;
    int m_period = 50;
    int m_countdown = 50;
    bool m_running = false;
    bool m_databaseDown = false; // an earlier cycle said the database went away
};

} // namespace olm
