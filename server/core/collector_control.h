#pragma once

// Supervising this installation's collector process.

#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace olm {

class CollectorControl {
public:
    virtual ~CollectorControl() = default;
    // The collectors of this installation that run (and those that may be: see
    // ProcessCount).
    virtual int count() = 0;
    // Terminates every running collector of this installation; true when there was one.
    virtual bool killAll() = 0;
    // Starts one collector, without arguments and without a window; false when it cannot be
    // started (its file is missing).
    virtual bool start() = 0;
};

// The real collectors of this installation: the processes that run its collector file
// (collectorPath), never another installation's of the same name.
class CollectorProcesses : public CollectorControl {
public:
    explicit CollectorProcesses(QString collectorPath);
    int count() override;
    bool killAll() override;
    bool start() override;
    // The collectors started from now on write their console to this process's standard
    // output or error instead of the null device (the service's log stream).
    void inheritStreams(bool output, bool error)
    {
        m_inheritOutput = output;
        m_inheritError = error;
    }

private:
    QString m_path;
    bool m_inheritOutput = false;
    bool m_inheritError = false;
};

// What one look at the collector did.
struct SupervisionReport {
    int found = 0; // collectors found running
    bool killed = false; // more than one ran: they were ended
    bool started = false;
    bool startFailed = false;
    // None ran although one ran at the last look, or was started then: it ended without
    // being asked to (a crash, a kill, the OOM killer).
    bool endedUnexpectedly = false;

    // The line for the log when the look changed something worth saying; empty otherwise.
    // A start that keeps failing is said once, not at every look.
    QString event() const { return m_event; }

private:
    friend class CollectorSupervisor;
    QString m_event;
};

// Keeps exactly one collector running: more than one are all ended and one is started,
// none is started. Remembers what it saw between looks, so that an end nobody asked for is
// told from a collector that never ran, and a failing start is reported once. A collector
// that keeps ending soon after its start (cupsd gone, say) is started again after a wait
// that doubles up to a minute, so that the log gets a line a minute rather than one at
// every look. One thread.
class CollectorSupervisor {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    explicit CollectorSupervisor(CollectorControl& collectors, Clock clock = {});
    SupervisionReport supervise(const std::function<void()>& afterAction = {});
    // The manager stops the collector itself (its end): not an unexpected end.
    void stopping();

    // An end this soon after the start counts as a quick one.
    static constexpr std::chrono::seconds kQuickEnd { 5 };
    static constexpr std::chrono::seconds kFirstWait { 5 };
    static constexpr std::chrono::seconds kLongestWait { 60 };

private:
    std::chrono::steady_clock::time_point now() const;

    CollectorControl& m_collectors;
    Clock m_clock;
    bool m_expectRunning = false;
    bool m_startFailureSaid = false;
    int m_quickEnds = 0;
    std::optional<std::chrono::steady_clock::time_point> m_lastStart;
    std::optional<std::chrono::steady_clock::time_point> m_nextStart;
};

} // namespace olm
