#pragma once

// The job changes of every queue of a CUPS server, for the live queue monitor.
//
// cupsd's D-Bus signals are hints only: they can be late, lost (another notifier holds the
// lock, a subscription was cancelled) or missing (no bus). So after every signal, and after
// every doubt (start, resume, a failed request, a lost bus or subscription, a restarted
// cupsd, or a while without a look) the source reconciles with cupsd's job list: the jobs
// past the highest id seen, plus the jobs it knows to be open. Job ids only grow and ended
// jobs stay in the history, so a look costs the same however long the history is.
//
// Every job that ends after the start is reported once, with its arrival first when that
// was missed; jobs that had ended before the start are not reported. A job's end is taken
// from its record, never from a list read before it. A cupsd that numbers its jobs afresh
// (restarted without its jobs) is told by a job below the newest seen that was made after
// it; then the source follows it from its first job and says so on the strip.

#include "printer_changes.h"

#include <chrono>
#include <memory>
#include <string>

namespace olm {

struct CupsChangeSourceOptions {
    // As CupsSpooler::Options::server; empty means libcups' default.
    std::string server;
    // A D-Bus address; empty means DBUS_SYSTEM_BUS_ADDRESS, else the system bus.
    std::string busAddress;
    // Bound of each request: a frozen cupsd is reported after it.
    std::chrono::milliseconds requestTimeout { 5000 };
    // Longest time without a look at the job list.
    std::chrono::milliseconds lookInterval { 5000 };
    // Pause between tries while cupsd cannot be reached.
    std::chrono::milliseconds retryInterval { 1000 };
    // How long a passing remark (cupsd numbers its jobs afresh…) stays on the strip.
    std::chrono::milliseconds noticeFor { 60000 };
};

std::unique_ptr<PrinterChangeSource> createCupsChangeSource(CupsChangeSourceOptions options);

} // namespace olm
