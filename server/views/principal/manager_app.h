#pragma once

// The life of the manager with its window: the steps of the first showing, the cycle on its
// worker thread, the tray, and the one way out that the close question, "&Finalizar",
// SIGTERM and the session's end share. It owns the window, the tray icon and the worker; the
// data module (Tdm) is the caller's and outlives it. Lives on the GUI thread.

#include "app_config.h"
#include "cycle_worker.h"

#include <QObject>
#include <QSqlError>
#include <QThread>
#include <functional>
#include <memory>

namespace olm {

struct WatchedScheduler;

class Dialogs;
class ErrorHandler;
class ManagerPages;
class Tdm;
class TfrmOPSPrincipal;
class TrayIcon;

class ManagerApp : public QObject {
    Q_OBJECT

public:
    // Makes the collector supervision (this installation's real collectors unless a test gives
    // its own); the window and the cycle's worker each get one.
    using CollectorFactory = std::function<std::unique_ptr<CollectorControl>()>;

    // errors: the program-wide error dialog, which a failed cycle reaches like any other
    // error (translated, and never stacked while one of its dialogs is open). pages: the
    // window's pages, which outlive it.
    ManagerApp(Tdm& tdm, Dialogs& dialogs, ErrorHandler& errors, ManagerPages& pages, CollectorFactory collectors = {},
        bool trayAvailable = true, QObject* parent = nullptr);
    ~ManagerApp() override;

    TfrmOPSPrincipal& window() { return *m_window; }
    TrayIcon& tray() { return *m_tray; }

    // The first showing of the window, step by step. False when the start stopped (a
    // failed login): the program is to end.
    bool FormShow();

    // "Restaurar": the tray-restore mark, the login when it is on, the window back.
    void restore();
    // The end: after a running cycle finishes, the collector stopped and the rest imported
    // (by the monitoring owner), then finished() is emitted.
    void end();

    bool trayRestoreMark() const { return m_trayRestored; }
    bool cycleRunning() const { return m_cycleRunning; }

    // Work that must not meet a cycle (the purge of job rows) holds the cycles off: false,
    // and nothing held, while a cycle runs; otherwise no cycle starts until the release.
    // Cycles that fall due meanwhile are skipped; an end asked for meanwhile waits for the
    // release.
    bool holdCycles();
    void releaseCycles();
    bool cyclesHeld() const { return m_cyclesHeld; }

    // A database error of a view: true, and nothing to show, when it says that the database
    // cannot be reached now. The window's connection is then opened again after the next
    // cycle that reaches the database, and the views are read again; the loss is said once,
    // in the log and the status bar, not in a box per view.
    bool absorbDatabaseError(const QSqlError& error);
    bool databaseUnavailable() const { return m_databaseDown || m_windowConnectionLost; }

signals:
    void finished();

private:
    void onCycleDue();
    void onCycleDone(const olm::CycleReport& report);
    void onEnded(const olm::EndReport& report);
    void showCycleError(const olm::ErrorReport& report);
    void noteDatabase(const olm::CycleReport& report);
    void noteInexactCounts(const olm::CycleReport& report);
    void sayDatabaseLost(const QString& why);
    // A click in the task bar brought the locked window back: the login, then the pages.
    void unlockFromTaskBar();

    Tdm& m_tdm;
    Dialogs& m_dialogs;
    ErrorHandler& m_errors;
    ManagerPages& m_pages;
    AppConfig m_config;
    std::unique_ptr<TfrmOPSPrincipal> m_window;
    std::unique_ptr<TrayIcon> m_tray;
    QThread m_thread;
    CycleWorker* m_worker = nullptr;
    bool m_cycleRunning = false;
    bool m_cyclesHeld = false;
    bool m_endPending = false;
    bool m_ending = false;
    bool m_trayRestored = false;
    bool m_unlocking = false;
    bool m_databaseDown = false; // the cycle's worker cannot reach the database
    bool m_windowConnectionLost = false; // the window's own connection is to be opened again
    bool m_lossSaid = false; // the loss has been said; the return will be
};

// The status bar's text at the start for the scheduler that the collector watches, in the
// language of the window.
QString schedulerNotice(const WatchedScheduler& scheduler);

} // namespace olm
