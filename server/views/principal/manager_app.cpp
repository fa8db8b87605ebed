#include "manager_app.h"

#include "dialogs.h"
#include "error_handler.h"
#include "frmopsprincipal.h"
#include "funcoes.h"
#include "monitoring_life.h"
#include "monitoring_owner.h"
#include "tdm.h"
#include "text_lookup.h"
#include "tray.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcWindow, "olm.window")

namespace olm {

ManagerApp::ManagerApp(Tdm& tdm, Dialogs& dialogs, ErrorHandler& errors, Hooks hooks, CollectorFactory collectors,
    bool trayAvailable, QObject* parent)
    : QObject(parent)
    , m_tdm(tdm)
    , m_dialogs(dialogs)
    , m_errors(errors)
    , m_hooks(std::move(hooks))
    , m_config(tdm.config())
    , m_window(std::make_unique<TfrmOPSPrincipal>(dialogs))
    , m_tray(std::make_unique<TrayIcon>(*m_window, trayAvailable))
{
    m_worker = new CycleWorker(m_config, QApplication::applicationPid(), collectors ? collectors() : nullptr);
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &CycleWorker::cycleDone, this, &ManagerApp::onCycleDone);
    connect(m_worker, &CycleWorker::ended, this, &ManagerApp::onEnded);
    connect(m_worker, &CycleWorker::failed, this, &ManagerApp::showCycleError);
    connect(m_worker, &CycleWorker::collectorSupervised, this, [](const QString& event, bool warning) {
        if (warning)
            qCWarning(lcWindow).noquote() << event;
        else
            qCInfo(lcWindow).noquote() << event;
    });
    m_thread.setObjectName(QStringLiteral("olm-cycle"));
    m_thread.start();

    connect(m_window.get(), &TfrmOPSPrincipal::cycleDue, this, &ManagerApp::onCycleDue);
    // An edit that waits in a grid is written before the user's end; one that cannot be
    // written keeps the program running, with the error on the screen, unless the user
    // chooses to discard it.
    const auto userEnd = [this] {
        if (!m_ending && m_hooks.postPendingEdits && !m_hooks.postPendingEdits())
            return;
        end();
    };
    connect(m_window.get(), &TfrmOPSPrincipal::endRequested, this, userEnd);
    connect(m_window.get(), &TfrmOPSPrincipal::trayRequested, m_tray.get(), &TrayIcon::sendAway);
    // Without a tray the window waits minimised in the task bar, where a click brings it back
    // without asking anything: it is locked there, and the login comes before it opens.
    connect(m_window.get(), &TfrmOPSPrincipal::trayRequested, this, [this] {
        if (!m_tray->available() && m_hooks.login)
            m_window->setLocked(true);
    });
    connect(m_window.get(), &TfrmOPSPrincipal::unminimized, this, [this] {
        if (m_window->locked())
            QMetaObject::invokeMethod(this, &ManagerApp::unlockFromTaskBar, Qt::QueuedConnection);
    });
    connect(m_tray.get(), &TrayIcon::restoreRequested, this, &ManagerApp::restore);
    connect(m_tray.get(), &TrayIcon::finishRequested, this, userEnd);
}

ManagerApp::~ManagerApp()
{
    m_thread.quit();
    m_thread.wait();
}

bool ManagerApp::FormShow()
{
    TfrmOPSPrincipal& w = *m_window;
    w.setUpdatesEnabled(false);
    if (m_hooks.login && !m_hooks.login()) {
        w.setUpdatesEnabled(true);
        return false;
    }
    w.showInitialPage();
    if (m_hooks.openViews)
        m_hooks.openViews();
    // The owner's collector is started (when none runs) by the cycle's worker as soon as its
    // connection is open, off this thread; a collector that runs is kept, as it goes on from
    // its own place in the job history.
    const auto claim = MonitoringOwner(m_config, QApplication::applicationPid()).claim();
    if (claim.taken && !claim.previous.isEmpty())
        qCInfo(lcWindow).noquote() << QStringLiteral(
            "monitoring taken over from pid %1, which is no running manager of this installation")
                                          .arg(claim.previous);
    w.setDeveloperMode(m_hooks.developerMode && m_hooks.developerMode());
    if (m_hooks.translateWindow)
        m_hooks.translateWindow();
    w.setWindowTitle(QStringLiteral("OlmPrintServer"));
    QStringList tree;
    for (int i = 1; i <= 5; ++i)
        tree << ReadDialogText(QStringLiteral("Principal"), QStringLiteral("TreeView1.Items%1.Text").arg(i));
    w.setTreeTexts(tree);
    w.showInitialPage();
    updateStatusBar();
    w.setRelease(FileVersionText());
    if (m_hooks.printers) {
        // The spooler may be slow (a network print server): asked off the GUI thread.
        QPointer<TfrmOPSPrincipal> window(&w);
        auto* lister = QThread::create([this, window] {
            const QStringList names = m_hooks.printers();
            QMetaObject::invokeMethod(qApp, [window, names] {
                if (window)
                    window->setPrinters(names);
            });
        });
        connect(lister, &QThread::finished, lister, &QObject::deleteLater);
        lister->start();
    }
    QMetaObject::invokeMethod(m_worker, &CycleWorker::open, Qt::QueuedConnection);
    w.startTimers();
    w.setUpdatesEnabled(true);
    return true;
}

void ManagerApp::updateStatusBar()
{
    m_window->setRecordCount(m_hooks.rowsOfTheDay ? m_hooks.rowsOfTheDay() : 0);
}

void ManagerApp::onCycleDue()
{
    if (m_cycleRunning || m_ending || m_cyclesHeld)
        return; // the previous cycle still runs, or a purge does: this one is skipped
    m_cycleRunning = true;
    if (m_hooks.setRefreshEnabled)
        m_hooks.setRefreshEnabled(false);
    if (m_hooks.refreshViewOfDay)
        m_hooks.refreshViewOfDay();
    QMetaObject::invokeMethod(m_worker, &CycleWorker::runCycle, Qt::QueuedConnection);
}

void ManagerApp::onCycleDone(const CycleReport& report)
{
    m_cycleRunning = false;
    if (report.error) {
        // As a failed cycle: the button stays disabled and the countdown runs down.
        m_window->cycleFinished(false);
        showCycleError(*report.error);
    } else {
        if (report.owner && report.spoolFound) {
            if (m_hooks.refreshUsers)
                m_hooks.refreshUsers();
            if (!report.registered.printers.isEmpty() && m_hooks.refreshPrinters)
                m_hooks.refreshPrinters();
            if (m_hooks.refreshViewOfDay)
                m_hooks.refreshViewOfDay();
            updateStatusBar();
        }
        if (m_hooks.setRefreshEnabled)
            m_hooks.setRefreshEnabled(true);
        m_window->cycleFinished(true);
        qCInfo(lcWindow).noquote() << report.summary();
    }
    if (m_endPending)
        end();
}

void ManagerApp::showCycleError(const ErrorReport& report)
{
    qCWarning(lcWindow).noquote() << "cycle failed:" << report.text;
    if (m_ending)
        return; // the end says itself what became of the records
    // A database down for an hour must not leave a stack of dialogs: the handler logs the
    // failures that come while its cycle dialog is open.
    m_errors.handle(report, ErrorSource::Cycle);
}

void ManagerApp::restore()
{
    // A window in use (a second start while it is shown) only comes to the front: the
    // login guards the way back from the tray, not a window already open.
    if (m_window->isVisible() && !m_window->isMinimized() && !m_tray->inTray() && !m_window->locked()) {
        m_window->raise();
        m_window->activateWindow();
        return;
    }
    m_trayRestored = true;
    // The login, when the settings switch it on, brings the window back only to the right
    // name and password; the hook answers true at once when it is off.
    if (m_hooks.login && !m_hooks.login())
        return;
    m_window->setLocked(false);
    m_tray->bringBack();
}

void ManagerApp::unlockFromTaskBar()
{
    if (!m_window->locked() || m_window->isMinimized() || m_unlocking)
        return;
    m_unlocking = true;
    m_trayRestored = true;
    const bool pass = !m_hooks.login || m_hooks.login();
    m_unlocking = false;
    if (pass) {
        m_window->setLocked(false);
        m_window->raise();
        m_window->activateWindow();
    } else if (m_window->locked()) {
        m_window->showMinimized();
    }
}

bool ManagerApp::holdCycles()
{
    if (m_cycleRunning || m_ending || m_endPending)
        return false;
    m_cyclesHeld = true;
    return true;
}

void ManagerApp::releaseCycles()
{
    m_cyclesHeld = false;
    if (m_endPending)
        end();
}

void ManagerApp::end()
{
    if (m_ending)
        return;
    if (m_cycleRunning || m_cyclesHeld) {
        m_endPending = true; // after the running cycle
        m_window->stopTimers();
        return;
    }
    m_ending = true;
    m_window->stopTimers();
    QMetaObject::invokeMethod(m_worker, &CycleWorker::end, Qt::QueuedConnection);
}

void ManagerApp::onEnded(const EndReport& report)
{
    qCInfo(lcWindow).noquote() << report.summary();
    if (report.error) {
        // The engine's error as the error dialog words it, and what became of the records.
        const auto dialog = translateReport(errorDialogPrefix(), *report.error);
        const QString why = dialog ? dialog->text : errorDialogPrefix() + QStringLiteral("\r\r") + report.error->text;
        m_dialogs.message(m_window.get(), DialogKind::Warning,
            why + QStringLiteral("\r\rOs arquivos de impressões foram mantidos e serão importados no próximo início."));
    }
    m_tray->icon().hide();
    m_window->allowClose();
    m_window->close();
    emit finished();
}

} // namespace olm
