#include "service.h"

#include "cupsd_warnings.h"
#include "funcoes.h"
#include "monitoring_cycle.h"
#include "monitoring_life.h"
#include "tdm.h"
#include "termination.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTimer>

Q_LOGGING_CATEGORY(lcService, "olm.service")

namespace olm {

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
    CollectorProcesses collectors(config.collectorPath, AppConfig::collectorProcessName());
    // Every start begins with a fresh collector.
    if (collectors.count() > 0)
        collectors.killAll();
    claimMonitoring(config, pid);
    if (collectors.count() == 0 && !collectors.start())
        qCWarning(lcService).noquote() << "the collector could not be started:" << config.collectorPath;

    MonitoringCycle cycle(
        config, tdm.store(), collectors, { {}, {}, {}, [] { QCoreApplication::processEvents(); } }, pid);
    QString collector = QDir::toNativeSeparators(config.collectorPath);
    if (config.collectorIsOtherBuild)
        collector += QStringLiteral(", the 32-bit build, as %1 holds no collector")
                         .arg(QDir::toNativeSeparators(QStringLiteral("bin/x64")));
    qCInfo(lcService).noquote() << QStringLiteral("started (pid %1, %2, database %3, collector %4)")
                                       .arg(pid)
                                       .arg(cycle.isOwner() ? QStringLiteral("monitoring owner")
                                                            : QStringLiteral("not the monitoring owner"))
                                       .arg(QDir::toNativeSeparators(tdm.database().databaseName()), collector);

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
