#include "service.h"

#include "cupsd_warnings.h"
#include "funcoes.h"
#include "monitoring_cycle.h"
#include "monitoring_life.h"
#include "monitoring_owner.h"
#include "tdm.h"
#include "termination.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTimer>

Q_LOGGING_CATEGORY(lcService, "olm.service")

namespace olm {

namespace {

// How often the collector is looked at between cycles.
constexpr int kCollectorCheckMs = 3000;

} // namespace

int runService(const ServiceOptions& options)
{
    qSetMessagePattern(QStringLiteral("%{time yyyy-MM-dd hh:mm:ss} %{category}: %{message}"));
    installTerminationHandler();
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
        return 2;
    }
    for (const auto& warning : tdm.warnings())
        qCWarning(lcService).noquote() << warning;

    const qint64 pid = QCoreApplication::applicationPid();
    CollectorProcesses collectors(config.collectorPath);
    MonitoringCycle cycle(
        config, tdm.store(), collectors, { {}, {}, {}, [] { QCoreApplication::processEvents(); } }, pid);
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

    auto runCycle = [&] {
        const auto report = cycle.Timer1Timer();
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
        QCoreApplication::exec();
    }
    const auto end = endMonitoring(cycle, collectors, config);
    if (end.error || end.imported.rejectsNotWritten)
        qCWarning(lcService).noquote() << end.summary();
    else
        qCInfo(lcService).noquote() << end.summary();
    return 0;
}

} // namespace olm
