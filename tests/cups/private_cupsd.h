#pragma once

// A private cupsd for tests: its own configuration, spool and loopback port in a temporary
// folder, with a private D-Bus system bus for its notifier, started by private-cupsd.sh.
// Queues print to the test backend "holdsink", which keeps each job in processing for a
// set number of seconds and then completes it.
//
//     olm::test::PrivateCupsd cupsd;            // throws when cupsd cannot be started
//     cupsd.addQueue("Test1", 5);               // jobs stay 5 s in processing
//     int id = cupsd.submit("Test1", "doc.pdf", PrintOptions().title("Report").user("alice").copies(2));
//     cupsd.waitForJobState(id, "processing", 10s);
//     setenv(...) from cupsd.environment() for a client process
//
// The destructor stops every process it started, by process id, and removes the folder
// (kept when OLM_KEEP_PRIVATE_CUPSD is set, for looking at the logs). Must run as root:
// cupsd runs its children as "lp" and refuses to start otherwise.
// Not thread-safe; one instance per test or per suite.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace olm::test {

// How a job is submitted; set what matters, chained:
//     PrintOptions().title("Report").user("alice").copies(2).media("A4")
class PrintOptions {
public:
    PrintOptions& title(std::string value) { return set(m_title, std::move(value)); } // job-name
    PrintOptions& user(std::string value) { return set(m_user, std::move(value)); } // originating user
    PrintOptions& copies(int value) { return set(m_copies, value); }
    PrintOptions& media(std::string value) { return set(m_media, std::move(value)); } // "A4", "Letter"…
    PrintOptions& sides(std::string value) { return set(m_sides, std::move(value)); } // "two-sided-long-edge"…
    PrintOptions& colorMode(std::string value) { return set(m_colorMode, std::move(value)); } // "color"…
    PrintOptions& holdSeconds(int value) { return set(m_holdSeconds, value); } // overrides the queue's
    PrintOptions& priority(int value) { return set(m_priority, value); } // job-priority 1..100
    PrintOptions& held() { return set(m_held, true); } // job-hold-until=indefinite; release() frees it
    PrintOptions& option(std::string name, std::string value) // any further -o name=value
    {
        m_options.emplace_back(std::move(name), std::move(value));
        return *this;
    }

private:
    friend class PrivateCupsd;
    template <typename T, typename V> PrintOptions& set(T& member, V&& value)
    {
        member = std::forward<V>(value);
        return *this;
    }

    std::string m_title, m_user, m_media, m_sides, m_colorMode;
    int m_copies = 1;
    std::optional<int> m_holdSeconds;
    int m_priority = 0;
    bool m_held = false;
    std::vector<std::pair<std::string, std::string>> m_options;
};

class PrivateCupsd {
public:
    struct Options {
        // false: cupsd forgets every job as soon as it finishes (PreserveJobHistory No).
        bool keepJobHistory = true;
        // false: cupsd removes a job's documents as soon as it finishes (PreserveJobFiles No).
        bool keepJobFiles = true;
        // true: job names, users and hosts are hidden from users other than the owner and
        // the system group, as with cupsd's stock policy.
        bool stockPrivacy = false;
    };

    PrivateCupsd();
    explicit PrivateCupsd(Options options);
    ~PrivateCupsd();

    PrivateCupsd(const PrivateCupsd&) = delete;
    PrivateCupsd& operator=(const PrivateCupsd&) = delete;

    // A raw queue, enabled and accepting, whose jobs stay holdSeconds in processing.
    void addQueue(const std::string& name, int holdSeconds = 0);
    // A queue with a driver description (lpadmin -P) of an office printer, model "Olm Office
    // Duplex Color": papers A4 and Letter (default), two-sided printing (default long edge)
    // and colour (default grayscale). Its jobs go to the same backend as a raw queue's.
    void addDriverQueue(const std::string& name);
    // Deletes a queue with its jobs (lpadmin -x).
    void removeQueue(const std::string& name);
    // Runs lpadmin against this server with the given arguments ("-p", "Q", "-L", "Room 2");
    // throws when it fails.
    void lpadmin(const std::vector<std::string>& arguments);
    // Stops/starts the queue's printing (cupsdisable/cupsenable): jobs wait as pending.
    void pauseQueue(const std::string& name);
    void resumeQueue(const std::string& name);

    // Submits a file with lp and returns the job id.
    int submit(const std::string& queue, const std::string& file, const PrintOptions& options = {});
    void cancel(int jobId);
    void release(int jobId);

    // IPP job-state keyword of a job ("pending", "processing", "completed"…); empty when
    // the server does not know it.
    std::string jobState(int jobId);
    bool waitForJobState(int jobId, std::string_view state, std::chrono::milliseconds timeout);

    // The moments the backend ended jobs (not cancelled ones), by job id, in seconds since
    // the epoch (a job printed again after a restart: its last end).
    std::map<int, double> backendEnds() const;

    // Stops cupsd and the bus now (the destructor does it otherwise). Idempotent.
    void stop();
    // Stops cupsd and starts it again with the same configuration, state and port; the bus
    // stays. Throws when it does not come back.
    void restartCupsd();
    // As restartCupsd, but cupsd comes back without any job (its queues stay): job ids start
    // at 1 again, as after a server whose spool was lost.
    void restartCupsdWithoutJobs();
    // Stops only cupsd (the bus stays), until restartCupsd() starts it again.
    void stopCupsd();
    // Freezes cupsd (SIGSTOP) so that it accepts connections but answers nothing, and
    // lets it go on (SIGCONT).
    void freeze();
    void thaw();

    const std::string& server() const { return m_server; } // "127.0.0.1:PORT"
    const std::string& socketPath() const { return m_socket; }
    const std::string& busAddress() const { return m_busAddress; }
    const std::string& folder() const { return m_folder; }
    int port() const { return m_port; }
    pid_t cupsdPid() const { return m_cupsdPid; }
    bool running() const;

    // What a client needs: CUPS_SERVER and DBUS_SYSTEM_BUS_ADDRESS.
    std::vector<std::pair<std::string, std::string>> environment() const;

private:
    void restart(bool withoutJobs);
    // Runs a program (no shell) and returns its exit status; out gets stdout and stderr.
    int run(const std::vector<std::string>& argv, std::string* out = nullptr) const;
    void runOrThrow(const std::vector<std::string>& argv, std::string* out = nullptr) const;

    std::string m_folder;
    std::string m_server;
    std::string m_socket;
    std::string m_busAddress;
    std::string m_jobStateTest;
    int m_port = 0;
    pid_t m_cupsdPid = 0;
    pid_t m_busPid = 0;
    bool m_stopped = false;
    bool m_frozen = false;
};

} // namespace olm::test
