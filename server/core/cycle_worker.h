#pragma once

// The window's monitoring cycle off the GUI thread. The worker lives on a thread of its own
// with a database connection of its own; the window posts it a cycle when Timer1 fires and
// gets the report back as a value (queued signal), so that collector supervision with its
// waits, the rotation and the import never stall the window. One cycle at a time: a cycle
// asked for while one runs is reported as skipped.
//
// Thread rules: construct on any thread, then moveToThread(); call the slots through queued
// connections (or QMetaObject::invokeMethod) only.

#include "app_config.h"
#include "monitoring_cycle.h"
#include "monitoring_life.h"

#include <QObject>
#include <QTimer>
#include <memory>

namespace olm {

class JobStore;

class CycleWorker : public QObject {
    Q_OBJECT

public:
    // collectors: the supervision to use; nullptr for the machine's real collectors.
    CycleWorker(AppConfig config, qint64 ownProcessId, std::unique_ptr<CollectorControl> collectors = {});
    ~CycleWorker() override;

public slots:
    // Opens the worker's own connection; reports opened() or failed(). Then, as the
    // monitoring owner, makes sure that one collector runs, and keeps looking every few
    // seconds between the cycles (collectorSupervised() says what a look did).
    void open();
    // One cycle; reports cycleDone().
    void runCycle();
    // The end of the monitoring (see endMonitoring); reports ended(), then closes the
    // connection.
    void end();

signals:
    void opened();
    void failed(const olm::ErrorReport& report);
    void cycleDone(const olm::CycleReport& report);
    void ended(const olm::EndReport& report);
    // A look at the collector between cycles started it, or found it ended unexpectedly
    // (warning), or could not start it.
    void collectorSupervised(const QString& event, bool warning);

public:
    // How often the collector is looked at between cycles.
    static constexpr int kCollectorCheckMs = 3000;

private:
    void close();
    void superviseCollector();

    AppConfig m_config;
    qint64 m_pid;
    QString m_connectionName;
    std::unique_ptr<CollectorControl> m_collectors;
    std::unique_ptr<JobStore> m_store;
    std::unique_ptr<MonitoringCycle> m_cycle;
    QTimer* m_supervision = nullptr;
};

} // namespace olm

Q_DECLARE_METATYPE(olm::CycleReport)
Q_DECLARE_METATYPE(olm::EndReport)
