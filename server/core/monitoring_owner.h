#pragma once

// The monitoring owner: PID in config.ini names the one manager of the installation that
// supervises the collector and imports its records. PID is trusted only while it names a
// live process that runs this installation's manager program; a PID left by a manager that
// died (or since reused by another program, or by another installation's manager) names
// nobody, and the next manager to look takes the monitoring.
//
// Reading, checking and writing PID happen under an exclusive lock on a file of the
// installation (AppConfig::ownerLockFile), so that managers starting at once agree on one
// owner. Any thread; each call opens and closes what it needs.

#include "app_config.h"

#include <QString>

namespace olm {

class MonitoringOwner {
public:
    MonitoringOwner(AppConfig config, qint64 ownPid);

    struct Claim {
        bool owner = false; // PID names this process now
        bool taken = false; // it named no live manager of this installation: this process took it
        QString previous; // what PID held before a take-over
        // The claim had to go on without the lock (the jobs folder is missing, or someone
        // holds the lock file open): why.
        QString lockProblem;
        // PID could not be written (config.ini is read-only to this process).
        bool notWritten = false;
    };
    // At start and at every cycle: keeps or takes the monitoring when PID is this process,
    // empty, or names no live manager of this installation.
    Claim claim() const;

    // PID names this process; nothing is taken.
    bool isOwner() const;

    // The clean end of the owner: PID is emptied when it still names this process, so that
    // the next manager claims at once. False when PID names another process (or could not
    // be written).
    bool release() const;

    // The process runs this installation's manager program. A process whose program this
    // process may not read (another user's, for a manager that is not root: a desktop
    // manager next to the root service) counts as a manager when its name is the
    // manager's: it cannot be told apart, and taking the monitoring from a live owner would
    // have two managers rotate one spool file.
    static bool isManager(const AppConfig& config, qint64 pid);

private:
    AppConfig m_config;
    qint64 m_pid;
};

} // namespace olm
