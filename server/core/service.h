#pragma once

// OlmPrintServer without windows: the start-up steps that need no window, the monitoring
// cycle on a timer, and a clean end on SIGTERM or SIGINT.

#include <QString>

namespace olm {

struct ServiceOptions {
    bool once = false; // one cycle, then the normal end
    QString appFolder; // empty: the folder of the running program
};

// Runs until asked to end; returns the process exit code (0 after a clean end, 2 when the
// start failed).
int runService(const ServiceOptions& options);

} // namespace olm
