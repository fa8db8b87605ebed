#pragma once

// What the manager says at its start about the scheduler: which one the collector watches,
// and what the local cupsd's configuration costs the accounting, in the log's words (the
// window shows the language file's texts). Asking the scheduler may wait on it for seconds:
// never call these on the GUI thread.

#include "cupsd_config.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace olm {

class Spooler;

struct CupsdCheck {
    std::optional<CupsdFindings> findings; // nullopt: the configuration could not be read
    QString unreadable; // why not
};

CupsdCheck checkLocalCupsd();

// One log line per finding; empty when there is nothing to say.
QStringList cupsdWarningLines(const CupsdFindings& findings);

// The scheduler that the collector watches and its queues. The collector inherits this
// process's spooler settings (CUPS_SERVER, client.conf), so the spooler this process opens
// is the one the collector opens, and the collector watches every queue it lists.
struct WatchedScheduler {
    QString address; // empty when the spooler has none to name
    std::optional<int> queues; // nullopt: the scheduler did not answer
    std::uint32_t error = 0; // why not, as the spooler reports it
};

WatchedScheduler lookAtScheduler(Spooler& spooler);
// The same through a connection of its own to the system's spooler.
WatchedScheduler lookAtScheduler();

QString watchedSchedulerLine(const WatchedScheduler& scheduler);

} // namespace olm
