#include "manager_app.h"

#include "connection.h"
#include "cupsd_warnings.h"
#include "db_error.h"
#include "dialogs.h"
#include "error_handler.h"
#include "frmopsprincipal.h"
#include "funcoes.h"
#include "manager_pages.h"
#include "monitoring_life.h"
#include "monitoring_owner.h"
#include "tdm.h"
#include "text_lookup.h"
#include "tray.h"

#include <QApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QPointer>
#include <QTime>

Q_LOGGING_CATEGORY(lcWindow, "olm.window")

namespace olm {

ManagerApp::ManagerApp(Tdm& tdm, Dialogs& dialogs, ErrorHandler& errors, ManagerPages& pages,
    CollectorFactory collectors, bool trayAvailable, QObject* parent)
    : QObject(parent)
    , m_tdm(tdm)
    , m_dialogs(dialogs)
    , m_errors(errors)
    , m_pages(pages)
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
        if (!m_ending && !m_pages.postPendingEdits())
            return;
        end();
    };
    connect(m_window.get(), &TfrmOPSPrincipal::endRequested, this, userEnd);
    connect(m_window.get(), &TfrmOPSPrincipal::trayRequested, m_tray.get(), &TrayIcon::sendAway);
    // Without a tray the window waits minimised in the task bar, where a click brings it back
    // without asking anything: it is locked there, and the login comes before it opens.
    connect(m_window.get(), &TfrmOPSPrincipal::trayRequested, this, [this] {
        if (!m_tray->available())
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
    if (!m_pages.passLogin()) {
        w.setUpdatesEnabled(true);
        return false;
    }
    w.showInitialPage();
    m_pages.openViews();
    // The owner's collector is started (when none runs) by the cycle's worker as soon as its
    // connection is open, off this thread; a collector that runs is kept, as it goes on from
    // its own place in the job history.
    const auto claim = MonitoringOwner(m_config, QApplication::applicationPid()).claim();
    if (claim.taken && !claim.previous.isEmpty())
        qCInfo(lcWindow).noquote() << QStringLiteral(
            "monitoring taken over from pid %1, which is no running manager of this installation")
                                          .arg(claim.previous);
    w.setDeveloperMode(m_pages.developerMode());
    m_pages.translateWindow();
    w.setWindowTitle(QStringLiteral("OlmPrintServer"));
    QStringList tree;
    for (int i = 1; i <= 5; ++i)
        tree << ReadDialogText(QStringLiteral("Principal"), QStringLiteral("TreeView1.Items%1.Text").arg(i));
    w.setTreeTexts(tree);
    w.showInitialPage();
    // The status bar's count comes with the first read of the view of the day (openViews).
    w.setRelease(FileVersionText());
    if (auto printers = m_pages.printerLister()) {
        // The spooler may be slow (a network print server): asked off the GUI thread.
        QPointer<TfrmOPSPrincipal> window(&w);
        auto* lister = QThread::create([printers = std::move(printers), window] {
            const QStringList names = printers();
            QMetaObject::invokeMethod(qApp, [window, names] {
                if (window)
                    window->setPrinters(names);
            });
        });
        connect(lister, &QThread::finished, lister, &QObject::deleteLater);
        lister->start();
    }
    {
        // Asking the scheduler may wait on it: off the GUI thread. Said once, in the log and
        // the status bar (unless a cycle had something to say first): which scheduler the
        // collector watches and how many queues, so that a new user sees it at work before the
        // first job, then what cupsd's configuration costs the accounting.
        QPointer<TfrmOPSPrincipal> window(&w);
        auto* checker = QThread::create([window] {
            const WatchedScheduler scheduler = lookAtScheduler();
            const CupsdCheck check = checkLocalCupsd();
            QMetaObject::invokeMethod(qApp, [window, scheduler, check] {
                const QString watched = watchedSchedulerLine(scheduler);
                if (scheduler.queues)
                    qCInfo(lcWindow).noquote() << watched;
                else
                    qCWarning(lcWindow).noquote() << watched;
                QStringList texts { schedulerNotice(scheduler) };
                QStringList lines;
                if (check.findings) {
                    lines = cupsdWarningLines(*check.findings);
                    for (const QString& line : lines)
                        qCWarning(lcWindow).noquote() << line;
                    if (check.findings->jobFilesDeleted)
                        texts << ReadDialogText(QStringLiteral("Principal"), QStringLiteral("sMsgCupsdSemArquivos"));
                    if (check.findings->clientsNameThemselves)
                        texts << ReadDialogText(
                            QStringLiteral("Principal"), QStringLiteral("sMsgCupsdSemAutenticacao"));
                } else {
                    qCInfo(lcWindow).noquote()
                        << "cupsd's configuration could not be read, it is not checked:" << check.unreadable;
                }
                if (window && window->notice().isEmpty())
                    window->setNotice(texts.join(u' '), lines.join(QStringLiteral("\n")));
            });
        });
        connect(checker, &QThread::finished, checker, &QObject::deleteLater);
        checker->start();
    }
    QMetaObject::invokeMethod(m_worker, &CycleWorker::open, Qt::QueuedConnection);
    w.startTimers();
    w.setUpdatesEnabled(true);
    return true;
}

QString schedulerNotice(const WatchedScheduler& scheduler)
{
    // The count comes first: a long address is what the status bar cuts.
    // Every spooler of ours names its address; "localhost" stands for one that would not.
    const QString where = scheduler.address.isEmpty() ? QStringLiteral("localhost") : scheduler.address;
    if (!scheduler.queues)
        return fillPattern(
            ReadDialogText(QStringLiteral("Principal"), QStringLiteral("sMsgEscalonadorMudo")), { where });
    return fillPattern(ReadDialogText(QStringLiteral("Principal"), QStringLiteral("sMsgEscalonador")),
        { QString::number(*scheduler.queues), where });
}

void ManagerApp::onCycleDue()
{
    if (m_cycleRunning || m_ending || m_cyclesHeld)
        return; // the previous cycle still runs, or a purge does: this one is skipped
    m_cycleRunning = true;
    m_pages.setRefreshEnabled(false);
    m_pages.refreshViewOfDay();
    QMetaObject::invokeMethod(m_worker, &CycleWorker::runCycle, Qt::QueuedConnection);
}

void ManagerApp::onCycleDone(const CycleReport& report)
{
    m_cycleRunning = false;
    noteDatabase(report);
    noteInexactCounts(report);
    if (report.error && report.databaseDown) {
        // Said once in the log and the status bar; the records wait in the spool files.
        m_window->cycleFinished(false);
    } else if (report.error) {
        // As a failed cycle: the button stays disabled and the countdown runs down.
        m_window->cycleFinished(false);
        showCycleError(*report.error);
    } else {
        // A cycle that imported only the copy an earlier one left behind imported all the same.
        if (report.owner && report.importedACopy()) {
            m_pages.refreshUsers();
            if (!report.registered.printers.isEmpty())
                m_pages.refreshPrinters();
            m_pages.countViewOfDay();
        }
        m_pages.setRefreshEnabled(true);
        m_window->cycleFinished(true);
        qCInfo(lcWindow).noquote() << report.summary();
    }
    if (m_endPending)
        end();
}

void ManagerApp::sayDatabaseLost(const QString& why)
{
    if (m_lossSaid)
        return;
    m_lossSaid = true;
    qCWarning(lcWindow).noquote() << "the database cannot be reached; the print records are kept:" << why;
    m_window->setNotice(fillPattern(ReadDialogText(QStringLiteral("Principal"), QStringLiteral("sMsgBancoPerdido")),
                            { QTime::currentTime().toString(QStringLiteral("HH:mm")) }),
        why);
}

bool ManagerApp::absorbDatabaseError(const QSqlError& error)
{
    if (!databaseUnavailable() && !isUnavailableError(error))
        return false;
    m_windowConnectionLost = true;
    sayDatabaseLost(error.text());
    return true;
}

void ManagerApp::noteDatabase(const CycleReport& report)
{
    if (report.databaseDown) {
        m_databaseDown = true;
        m_windowConnectionLost = true;
        sayDatabaseLost(report.databaseLost.value_or(report.error ? report.error->text : QString()));
        return;
    }
    m_databaseDown = false;
    if (!report.databaseBack && !report.databaseReopened && !m_windowConnectionLost)
        return;
    // The worker has just reached the database, so opening the window's connection again
    // does not wait on a server that is away.
    QSqlDatabase db = m_tdm.database();
    try {
        reopenDatabase(db);
    } catch (const DbError& e) {
        m_windowConnectionLost = true;
        sayDatabaseLost(e.text());
        return;
    }
    m_windowConnectionLost = false;
    m_pages.openViews();
    if (m_lossSaid || report.databaseBack || report.databaseReopened) {
        m_lossSaid = false;
        qCInfo(lcWindow) << "the database is back; the window's connection was opened again";
        m_window->setNotice(fillPattern(ReadDialogText(QStringLiteral("Principal"), QStringLiteral("sMsgBancoVoltou")),
            { QTime::currentTime().toString(QStringLiteral("HH:mm")) }));
    }
}

void ManagerApp::noteInexactCounts(const CycleReport& report)
{
    if (!report.hasInexactCounts() || m_databaseDown)
        return;
    const ImportResult& import = report.import;
    const QDir app(m_config.appFolder);
    const QString text = fillPattern(ReadDialogText(QStringLiteral("Principal"), QStringLiteral("sMsgCicloInexato")),
        { QTime::currentTime().toString(QStringLiteral("HH:mm")), QString::number(import.rejected),
            QDir::toNativeSeparators(app.relativeFilePath(report.rejectsFile)), QString::number(import.pagesUnknown),
            QString::number(import.pagesFromSpooler),
            QDir::toNativeSeparators(app.relativeFilePath(report.collectorLog)) });
    const QString where
        = fillPattern(ReadDialogText(QStringLiteral("Principal"), QStringLiteral("sMsgCicloInexatoOnde")),
            { QDir::toNativeSeparators(report.rejectsFile), QDir::toNativeSeparators(report.collectorLog) });
    m_window->setNotice(text, where);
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
    // name and password; it answers true at once when it is off.
    if (!m_pages.passLogin())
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
    const bool pass = m_pages.passLogin();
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
    if (report.error || report.imported.rejectsNotWritten)
        qCWarning(lcWindow).noquote() << report.summary();
    else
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
