#pragma once

// The start and the end of a manager's monitoring, shared by the window and the service.

#include "app_config.h"
#include "collector_control.h"
#include "error_translation.h"
#include "monitoring_cycle.h"

#include <QString>
#include <optional>

namespace olm {

// PID in config.ini names the process that runs the cycle. A process that finds it empty
// claims it; so does one that is the only manager running (the one named there is gone).
void claimMonitoring(const AppConfig& config, qint64 pid);

// What the end did, for a log line or a message.
struct EndReport {
    bool owner = false;
    bool collectorsStopped = false;
    ImportResult imported; // what the collector wrote since the last cycle
    std::optional<ErrorReport> error; // the import failed: the spool files stay for the next start

    QString summary() const;
};

// The end of the monitoring. The owner stops the collector, imports what it wrote since the
// last cycle and only then removes the spool files; should the import fail, the files stay
// for the next start. Any other manager leaves the collector running and the files alone:
// stopping it would lose the jobs printed until the owner's next cycle.
EndReport endMonitoring(MonitoringCycle& cycle, CollectorControl& collectors, const AppConfig& config);

} // namespace olm
