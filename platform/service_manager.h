#pragma once

// The service manager that started this process (systemd with Type=notify): told when the
// service is ready, that it is still alive, and that it is stopping; and which standard
// streams are its log. Each call does nothing, and says so by returning false, when the
// process was not started that way or the system has no such manager (Windows).

#include <chrono>
#include <optional>
#include <string>

namespace olm {

class ServiceManager {
public:
    // Reads what the manager handed over and takes the watchdog's variables out of the
    // environment, so that the programs this process starts (the collector, the counting
    // child) never take the watchdog for theirs.
    ServiceManager();

    // The manager listens for notifications.
    bool notifying() const;
    // How often the manager wants to hear WATCHDOG=1; nullopt when it watches nothing.
    std::optional<std::chrono::microseconds> watchdogInterval() const { return m_watchdog; }

    // READY=1 with a status line for `systemctl status`.
    bool ready(const std::string& status);
    bool watchdog();
    bool status(const std::string& status);
    // STOPPING=1 with a status line.
    bool stopping(const std::string& status);
    // The stop (or start) may take this much longer than its time-out from now on.
    bool extendTimeout(std::chrono::microseconds more);

private:
    bool send(const std::string& state);

    std::optional<std::chrono::microseconds> m_watchdog;
};

// Which of this process's standard output and error are the manager's log stream: the
// descriptor whose device and inode JOURNAL_STREAM names. Such a stream does not depend on
// this process: a program started detached may write to it and outlive this one.
struct LogStreams {
    bool output = false;
    bool error = false;
};
LogStreams serviceLogStreams();

} // namespace olm
