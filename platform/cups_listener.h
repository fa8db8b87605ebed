#pragma once

// Waits for the job changes that cupsd announces on D-Bus.
//
// One subscription on the CUPS server (notify-recipient-uri dbus://), renewed while the
// listener lives and cancelled when it is destroyed, and one private connection to the
// system bus that receives the signals of cupsd's notifier. cupsd runs one notifier process
// per subscription, but only the one holding the notifier's lock file emits signals; they
// are broadcast, so every listener hears every subscriber's signals, and a signal can be
// lost while that lock passes from one notifier to another (a subscription cancelled by
// another process). Signals are therefore hints: the owner reconciles with the server's job
// list after every signal and at least every fallback interval.
//
// The listener sends its IPP requests through its owner (the spooler's connection), so it
// opens no connection to cupsd of its own. Not thread-safe: it belongs to the thread of its
// owner.

#include "ipp_handle.h"

#include <chrono>
#include <cstdint>
#include <cups/ipp.h>
#include <functional>
#include <map>
#include <string>

struct DBusConnection;

namespace olm {

class CupsChangeListener {
public:
    // Sends one request (taking it over). Returns the response when the server answered
    // with a success status, else nullptr with the IPP status of the failure in status.
    using SendRequest = std::function<ipp::Ipp(ipp::Ipp request, ipp_status_t& status)>;

    // What a job signal of cupsd's notifier tells of its job.
    struct JobSignal {
        std::uint32_t jobId = 0;
        std::string printer; // the queue
        int state = 0; // job-state (3 pending … 9 completed); 0 when the signal gives none
        std::string title; // job-name
    };

    struct Options {
        // A D-Bus address; empty means DBUS_SYSTEM_BUS_ADDRESS, else the system bus.
        std::string busAddress;
        // Lease of the subscription; it is renewed every quarter lease (at most every
        // minute), which also notices a subscription that the server lost.
        std::chrono::seconds lease { 600 };
        // How often a lost subscription or bus is tried again.
        std::chrono::seconds retryInterval { 30 };
        // After this long without a signal the subscription is checked: a server that crashed
        // and came back between two requests of the owner has lost it, and nothing else
        // tells.
        std::chrono::milliseconds checkAfterSilence { 5000 };
        // How often a check or renewal that found the server unreachable is tried again.
        std::chrono::milliseconds checkRetry { 1000 };
        // A descriptor that another thread makes readable to end a wait early (the owner
        // reads it empty); -1 for none.
        int wakeFd = -1;
        // Also signal each page a job prints (job-progress), not only its arrival, state
        // changes and end.
        bool jobProgress = false;
        // Called with each job signal as it is read off the bus (in wait(), on the owner's
        // thread), before the owner looks: what must happen at once for a job (its documents
        // fetched before cupsd deletes them) starts here.
        std::function<void(const JobSignal& signal)> onJobSignalled;
    };

    CupsChangeListener(Options options, SendRequest send);
    ~CupsChangeListener();

    CupsChangeListener(const CupsChangeListener&) = delete;
    CupsChangeListener& operator=(const CupsChangeListener&) = delete;

    // Blocks until a job change is signalled or until timeout has passed. True when the
    // owner should look at the server now: a change was signalled, changes may have been
    // missed (the bus or the subscription was lost and is back), or nothing can be
    // signalled and the time has run out. False only when the time ran out in silence.
    // A readable wakeFd ends the wait at once, with true.
    bool wait(std::chrono::milliseconds timeout);

    // True while the subscription and the bus are there.
    bool active() const;

    // The owner's connection to the server failed: events may have been lost, and the
    // subscription may be gone with a restarted server. The next wait checks it and asks
    // for a look at once.
    void connectionLost() { m_uncertain = true; }

    // The subscription held now as "ID:TAG" (empty while there is none), for a successor to
    // end should this process be killed. TAG is this listener's own random mark, kept in the
    // subscription's notify-user-data.
    std::string subscriptionHandle() const;
    // Cancels the subscription a handle names when the server still holds it with that
    // handle's mark: an id the server has given to another subscription since is left alone.
    // True when it was cancelled.
    bool endLeftSubscription(const std::string& handle);

    // Queue names of the jobs that signals named since the last call, by job id: what the
    // owner can tell about a job that it never saw in the server's job list.
    std::map<std::uint32_t, std::string> takeSignalledJobs();

private:
    bool subscribe();
    bool openBus();
    void closeBus();
    bool createSubscription();
    bool renewSubscription();
    // Asks whether the server still holds the subscription, and takes a new one when it does
    // not. False when the server could not be asked or no new one could be had.
    bool checkSubscription();
    void cancelSubscription();
    bool ensureNotifications(std::chrono::steady_clock::time_point now);
    void announceFallback(const char* why);
    // Takes every queued message off the bus; true when one was a job signal.
    bool drainSignals();
    // Sleeps until deadline or until wakeFd is readable.
    void sleepUntil(std::chrono::steady_clock::time_point deadline) const;
    bool woken() const;

    Options m_options;
    SendRequest m_send;
    DBusConnection* m_bus = nullptr;
    int m_subscriptionId = 0;
    std::chrono::steady_clock::time_point m_renewedAt;
    std::chrono::steady_clock::time_point m_lastAttempt;
    bool m_uncertain = false;
    // A renewal found the server unreachable while a subscription is held: tried again
    // every checkRetry until the server answers.
    bool m_checkOwed = false;
    std::chrono::steady_clock::time_point m_checkedAt; // last signal, or last answer about the subscription
    bool m_fallbackTold = false;
    std::map<std::uint32_t, std::string> m_signalledJobs;
    std::string m_mark; // notify-user-data of this listener's subscriptions
};

} // namespace olm
