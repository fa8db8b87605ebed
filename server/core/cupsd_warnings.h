#pragma once

// The warnings the manager gives at its start about the local cupsd's configuration: what it
// costs the accounting, in the log's words (the window shows the language file's texts).
// Reading the configuration may wait on cupsd for seconds: never call it on the GUI thread.

#include "cupsd_config.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace olm {

struct CupsdCheck {
    std::optional<CupsdFindings> findings; // nullopt: the configuration could not be read
    QString unreadable; // why not
};

CupsdCheck checkLocalCupsd();

// One log line per finding; empty when there is nothing to say.
QStringList cupsdWarningLines(const CupsdFindings& findings);

} // namespace olm
