#pragma once

// The start and the end of a manager's monitoring, shared by the window and the service.

#include "app_config.h"
#include "collector_control.h"
#include "error_translation.h"
#include "monitoring_cycle.h"

#include <QString>
#include <optional>

namespace olm {

// What the end did, for a log line or a message.
struct EndReport {
    bool owner = false;
    bool collectorsStopped = false;
    bool released = false; // PID was emptied for the next manager
    ImportResult imported; // what the collector wrote since the last cycle
    bool databaseReopened = false; // the connection was found dead and opened again first
    std::optional<ErrorReport> error; // the import failed: the spool files stay for the next start
    QString keptIn; // where the spool files wait when the import failed (the jobs folder)

    QString summary() const;
};

// The end of the monitoring. The owner stops the collector, imports what it wrote since the
// last cycle (after opening a dead database connection again) and only then removes the spool files (the spool file and
// its copy: the collector's own files beside them, its place in the job history and its log, stay, so that the next
// collector resumes where this one stopped); should the import fail, the files stay for the next start. Then it empties
// PID, so that another manager takes the monitoring at once. Any other manager leaves the collector running and the
// files alone: stopping it would lose the jobs printed until the owner's next cycle.
EndReport endMonitoring(MonitoringCycle& cycle, CollectorControl& collectors, const AppConfig& config);

} // namespace olm
