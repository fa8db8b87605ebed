#pragma once

// The collector's poll logic: enumerate the printers, open each, then look at the queues
// pass after pass and append one job record for each job seen printing for the first time.
//
// A spooler that keeps its finished jobs (CUPS) is followed through its job history, so a job
// that starts and finishes between two passes is recorded too, and the place in that history
// is kept on disk beside the spool file (spoolcap.state): a collector that starts goes on
// where the last one stopped, whatever ended it, and records each job once. Otherwise
// (winspool) each pass looks at the head of every queue.
//
// A record that cannot be written (a full disk, a missing folder, the file held too long) is
// kept and written at a later pass; the job counts as recorded only once its line is on disk.
// Every console line also goes to spoolcap.log beside the spool file, time-stamped, since the
// manager runs the collector without a console. Queues added while it runs are watched from
// the first job seen on them (or the next enumeration), removed ones are let go.
// One thread; the object owns the printer handles and the memory of what was recorded.

#include "clock.h"
#include "collector_state.h"
#include "job_follower.h"
#include "spooler.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <vector>

namespace olm {

class Collector {
public:
    struct Options {
        // Pause between two failed printer enumerations, so that a spooler that is down does
        // not cost a core and flood the console; also the least time between two looks after
        // a failed one, and how often kept records are tried again.
        std::chrono::milliseconds enumRetryPause { 1000 };
        // How long one wait for a spooler change may last before the keys are looked at again.
        std::chrono::milliseconds keyCheckInterval { 100 };
        // A pass runs at least this often even when the spooler signals nothing; the printer
        // list is read again as often.
        std::chrono::milliseconds fallbackInterval { 5000 };
        // How long a busy spool file (the manager is copying it) is retried before the record
        // is kept for a later pass.
        std::chrono::milliseconds spoolBusyRetry { 2000 };
        // The console log beside the spool file is renamed to .1 when it would pass this.
        std::uint64_t logLimit = 1024 * 1024;
    };

    enum class PassResult {
        Continue,
        RecordsKept, // some records wait for the spool file to be writable again
    };

    Collector(Spooler& spooler, std::filesystem::path spoolFile, std::ostream& console,
        std::function<LocalTime()> clock = localTimeNow);
    Collector(Spooler& spooler, std::filesystem::path spoolFile, std::ostream& console,
        std::function<LocalTime()> clock, Options options);
    ~Collector();

    // Enumerates (retrying until it succeeds or stop() says so), prints the banner and the
    // printer list, opens every printer and reads where the last collector stopped. Returns
    // false when stopped before the printers could be enumerated.
    bool start(const std::function<bool()>& stop = [] { return false; });

    // One look at the queues: at the jobs of the history since the last look, or at the head
    // of every queue. Kept records are tried first.
    PassResult pass();

    // Waits for spooler changes and runs passes until stop() is true.
    void run(const std::function<bool()>& stop);

    // Printers known so far, removed ones included (their numbers are not given again).
    std::size_t printerCount() const { return m_printers.size(); }
    std::size_t keptRecords() const { return m_pending.size(); }

    static std::filesystem::path statePathFor(const std::filesystem::path& spoolFile);
    static std::filesystem::path logPathFor(const std::filesystem::path& spoolFile);

private:
    struct Printer {
        PrinterInfo info;
        std::optional<PrinterHandle> handle;
        bool removed = false;
        std::uint32_t lastRecorded = 0; // JobId of the last job recorded from its head (head pass)
    };
    struct Pending {
        std::uint32_t jobId = 0;
        std::string queue;
        std::string line;
    };

    void print(const std::string& text);
    void log(const std::string& text);
    std::size_t addPrinter(const PrinterInfo& info);
    void refreshPrinters();
    PassResult headPass();
    PassResult historyPass();
    // Records the jobs the spooler lost while they printed (of gaps, and those whose count was
    // still pending at an earlier pass), and takes them out of gaps.
    // Records the jobs the spooler lost while they printed: those gone from the history
    // (gaps, from which the recorded ones are taken out), and those whose id the history now
    // gives a newer job (listed).
    void recordForgotten(
        std::map<std::string, std::vector<std::uint32_t>>& gaps, const std::vector<HistoryEntry>& listed);
    void recordLost(std::uint32_t jobId, HistoryJob& job);
    void loadState();
    void resumeFromSpoolFiles(const std::string& why);
    void startFresh();
    std::set<std::uint32_t> recordedOnDisk(const std::vector<RecordIntent>& intents);
    CollectorState currentState() const;
    bool writeState(const CollectorState& state);
    void keep(std::uint32_t jobId, const std::string& queue, std::size_t index, const JobInfo2& job);
    bool flushPending();
    void reportJobsFailure(std::uint32_t error);
    std::optional<std::size_t> printerIndex(const std::string& name) const;

    Spooler& m_spooler;
    std::filesystem::path m_spoolFile;
    std::filesystem::path m_statePath;
    std::filesystem::path m_logPath;
    std::ostream& m_console;
    std::function<LocalTime()> m_clock;
    Options m_options;
    std::vector<Printer> m_printers;
    bool m_followHistory = false;
    JobFollower m_follower;
    std::vector<Pending> m_pending; // records not on disk yet, in the order they are to go
    std::set<std::uint32_t> m_recordedBefore; // jobs whose records an earlier collector wrote
    // Jobs the spooler lost while they printed whose documents are still being counted.
    std::set<std::uint32_t> m_forgotten;
    std::optional<CollectorState> m_written; // the state on disk, as last written
    bool m_spoolFailing = false;
    bool m_stateFailing = false;
    bool m_logFailing = false;
    bool m_lookFailed = false;
    std::string m_logLine; // the log's line being printed
    std::chrono::steady_clock::time_point m_lastRefresh;
};

// The banner's version line names the build: "x64" or "x86".
std::string collectorBanner(const std::string& archDir);

// A text for a terminal: control characters (escape sequences among them) and bytes that are
// not UTF-8 become "?", line feeds stay.
std::string consoleText(std::string_view text);

} // namespace olm
