#pragma once

// The collector's poll logic: enumerate the printers once, open each, then look at the queues
// pass after pass and append one job record for each job seen printing for the first time.
// A spooler that keeps its finished jobs (CUPS) is followed through its job history, so a job
// that starts and finishes between two passes is recorded too; otherwise each pass looks at
// the head of every queue. One thread; the object owns the printer handles and the memory of
// what was recorded.

#include "clock.h"
#include "job_history.h"
#include "spooler.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <vector>

namespace olm {

class Collector {
public:
    struct Options {
        // Pause between two failed printer enumerations, so that a spooler that is down does
        // not cost a core and flood the console.
        std::chrono::milliseconds enumRetryPause { 1000 };
        // How long one wait for a spooler change may last before the keys are looked at again.
        std::chrono::milliseconds keyCheckInterval { 100 };
        // A pass runs at least this often even when the spooler signals nothing.
        std::chrono::milliseconds fallbackInterval { 5000 };
        // How long a busy spool file (the manager is copying it) is retried before giving up.
        std::chrono::milliseconds spoolBusyRetry { 2000 };
    };

    enum class PassResult { Continue, SpoolFileFailed };

    Collector(Spooler& spooler, std::filesystem::path spoolFile, std::ostream& console,
        std::function<LocalTime()> clock = localTimeNow);
    Collector(Spooler& spooler, std::filesystem::path spoolFile, std::ostream& console,
        std::function<LocalTime()> clock, Options options);
    ~Collector();

    // Enumerates (retrying until it succeeds or stop() says so), prints the banner and the
    // printer list, and opens every printer. Returns false when stopped before the printers
    // could be enumerated.
    bool start(const std::function<bool()>& stop = [] { return false; });

    // One look at the queues: at the jobs of the history since the last look, or at the head
    // of every queue.
    PassResult pass();

    // Waits for spooler changes and runs passes until stop() is true or the spool file
    // cannot be written.
    void run(const std::function<bool()>& stop);

    std::size_t printerCount() const { return m_printers.size(); }

private:
    void print(const std::string& text);
    bool record(std::size_t index, const JobInfo2& job);
    PassResult headPass();
    PassResult historyPass();
    bool startHistory();
    void reportJobsFailure(std::uint32_t error);
    std::optional<std::size_t> printerIndex(const std::string& name) const;

    Spooler& m_spooler;
    std::filesystem::path m_spoolFile;
    std::ostream& m_console;
    std::function<LocalTime()> m_clock;
    Options m_options;
    std::vector<PrinterInfo> m_printers;
    std::vector<std::optional<PrinterHandle>> m_handles;
    std::vector<std::uint32_t> m_previous; // JobId of the last job recorded per printer
    bool m_followHistory = false;
    bool m_historyStarted = false;
    JobHistoryFollower m_history;
};

// The banner's version line names the build: "x64" or "x86".
std::string collectorBanner(const std::string& archDir);

} // namespace olm
