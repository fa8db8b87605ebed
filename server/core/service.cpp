#include "service.h"

#include "cupsd_warnings.h"
#include "funcoes.h"
#include "monitoring_cycle.h"
#include "monitoring_life.h"
#include "monitoring_owner.h"
#include "service_manager.h"
#include "tdm.h"
#include "termination.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTimer>
#include <algorithm>
#include <chrono>

Q_LOGGING_CATEGORY(lcService, "olm.service")

namespace olm {

namespace {

// How often the collector is looked at between cycles.
constexpr int kCollectorCheckMs = 3000;

// How often the service manager hears that the service lives, as a share of the interval it
// waits for it: several chances before it gives up on us.
constexpr int kWatchdogPingsPerInterval = 4;
constexpr std::chrono::milliseconds kLongestWatchdogPing { 5000 };

} // namespace

int runService(const ServiceOptions& options)
{
    qSetMessagePattern(QStringLiteral("%{time yyyy-MM-dd hh:mm:ss} %{category}: %{message}"));
    installTerminationHandler();
    // Before anything is started: the watchdog's variables are this process's alone.
    ServiceManager manager;
    const AppConfig config
        = options.appFolder.isEmpty() ? AppConfig::forRunningProgram() : AppConfig::forFolder(options.appFolder);

    Tdm tdm(config);
    switch (tdm.create()) {
    case Tdm::Outcome::Ready:
        break;
    case Tdm::Outcome::NoConfig:
    case Tdm::Outcome::DatabaseFailed:
    case Tdm::Outcome::VersionMismatch:
    case Tdm::Outcome::SchemaOutdated:
        qCCritical(lcService).noquote() << tdm.message();
        manager.status(tdm.message().toStdString());
        return 2;
    }
    for (const auto& warning : tdm.warnings())
        qCWarning(lcService).noquote() << warning;

    const qint64 pid = QCoreApplication::applicationPid();
    CollectorProcesses collectors(config.collectorPath);
    // Under systemd the manager's output is a stream to the journal, which lives on when the
    // manager ends: the collector writes its console there too, and a collector that outlives
    // a restart of the manager goes on writing to it. A terminal or a pipe stays the manager's
    // own: its collector's console goes nowhere (its log file keeps it).
    const LogStreams journal = serviceLogStreams();
    collectors.inheritStreams(journal.output, journal.error);

    // The watchdog hears from the service only while it gets on: between cycles, at every step
    // of a cycle, and when one has ended. A cycle stuck in one step (a statement the database
    // never answers, an import that hangs) says nothing until the service manager ends it
    // and starts the service again.
    bool inCycle = false;
    const auto progress = [&] {
        if (manager.watchdogInterval())
            manager.watchdog();
    };
    MonitoringCycle cycle(config, tdm.store(), collectors,
        { {}, {}, {},
            [&] {
                progress();
                QCoreApplication::processEvents();
            } },
        pid);
    // The collector that runs is kept: it goes on from its own place in the job history, and
    // ending it only to start another would leave a moment in which no collector reads the
    // documents of a raw queue before cupsd deletes them.
    const auto claim = MonitoringOwner(config, pid).claim();
    QString collectorState;
    if (claim.owner) {
        if (const auto look = cycle.superviseCollectorNow())
            collectorState = look->event().isEmpty() ? QStringLiteral("collector running") : look->event();
    }
    QString collector = QDir::toNativeSeparators(config.collectorPath);
    if (config.collectorIsOtherBuild)
        collector += QStringLiteral(", the 32-bit build, as %1 holds no collector")
                         .arg(QDir::toNativeSeparators(QStringLiteral("bin/x64")));
    QString owner = claim.owner ? QStringLiteral("monitoring owner") : QStringLiteral("not the monitoring owner");
    if (claim.taken && !claim.previous.isEmpty())
        owner += QStringLiteral(", taken over from pid %1, which is no running manager of this installation")
                     .arg(claim.previous);
    if (claim.notWritten)
        owner += QStringLiteral(", PID cannot be written to %1").arg(QDir::toNativeSeparators(config.configIni));
    QString started = QStringLiteral("started (pid %1, %2, database %3, collector %4)")
                          .arg(pid)
                          .arg(owner)
                          .arg(QDir::toNativeSeparators(tdm.database().databaseName()), collector);
    if (!collectorState.isEmpty())
        started += QStringLiteral("; ") + collectorState;
    qCInfo(lcService).noquote() << started;

    // Which scheduler the collector watches, so that the log shows it works before the first
    // job: said once at the start.
    const WatchedScheduler scheduler = lookAtScheduler();
    if (scheduler.queues)
        qCInfo(lcService).noquote() << watchedSchedulerLine(scheduler);
    else
        qCWarning(lcService).noquote() << watchedSchedulerLine(scheduler);

    // What the local cupsd's configuration costs the accounting, said once at the start.
    const CupsdCheck cupsd = checkLocalCupsd();
    if (cupsd.findings) {
        for (const QString& line : cupsdWarningLines(*cupsd.findings))
            qCWarning(lcService).noquote() << line;
    } else {
        qCInfo(lcService).noquote() << "cupsd's configuration could not be read, it is not checked:"
                                    << cupsd.unreadable;
    }

    manager.ready(started.toStdString());

    auto runCycle = [&] {
        inCycle = true;
        const auto report = cycle.Timer1Timer();
        inCycle = false;
        if (!report.skipped) {
            progress();
            manager.status(report.summary().toStdString());
        }
        // A database away for an hour is said when it goes and when it is back, not at
        // every cycle in between.
        if (report.databaseDown && !report.databaseLost)
            qCDebug(lcService).noquote() << report.summary();
        else if (report.error || report.rejectsNotWritten || report.databaseLost || report.hasInexactCounts())
            qCWarning(lcService).noquote() << report.summary();
        else
            qCInfo(lcService).noquote() << report.summary();
    };

    if (options.once) {
        runCycle();
    } else {
        QTimer timer;
        timer.setInterval(cycle.period() * 1000);
        QObject::connect(&timer, &QTimer::timeout, runCycle);
        timer.start();
        // Between cycles: a collector that died is running again within seconds.
        QTimer supervision;
        supervision.setInterval(kCollectorCheckMs);
        QObject::connect(&supervision, &QTimer::timeout, [&] {
            const auto look = cycle.superviseCollectorNow();
            if (!look || look->event().isEmpty())
                return;
            if (look->endedUnexpectedly || look->startFailed)
                qCWarning(lcService).noquote() << look->event();
            else
                qCInfo(lcService).noquote() << look->event();
        });
        supervision.start();
        QTimer watch;
        watch.setInterval(200);
        QObject::connect(&watch, &QTimer::timeout, [] {
            if (terminationRequested())
                QCoreApplication::quit();
        });
        watch.start();
        // Between cycles the event loop runs: that is life enough. Within a cycle only its
        // steps speak for it; this timer, which the cycle's own event processing may still
        // run, is silent then.
        QTimer ping;
        if (const auto interval = manager.watchdogInterval()) {
            const auto every
                = std::chrono::duration_cast<std::chrono::milliseconds>(*interval) / kWatchdogPingsPerInterval;
            ping.setInterval(std::clamp(every, std::chrono::milliseconds(10), kLongestWatchdogPing));
            QObject::connect(&ping, &QTimer::timeout, [&] {
                if (!inCycle)
                    manager.watchdog();
            });
            ping.start();
        }
        QCoreApplication::exec();
    }
    // The service manager waits for the end's import as long as its stop time-out allows;
    // an import it cuts short leaves the spool files for the next start.
    manager.stopping(cycle.isOwner() ? "stopping: the collector is stopped and its last records imported" : "stopping");
    const auto end = endMonitoring(cycle, collectors, config);
    if (end.error || end.imported.rejectsNotWritten)
        qCWarning(lcService).noquote() << end.summary();
    else
        qCInfo(lcService).noquote() << end.summary();
    return 0;
}

} // namespace olm
