#pragma once

// A scripted spooler for unit tests: printers, their queue heads and the job history are set
// by the test, and every call is answered from that script.

#include "spooler.h"

#include <deque>
#include <map>
#include <string>

namespace olm {

class FakeSpooler : public Spooler {
public:
    struct Printer {
        Printer(std::string printerName = {})
            : name(std::move(printerName))
        {
        }
        std::string name;
        bool openFails = false;
        std::uint32_t openError = spoolerr::AccessDenied;
        std::optional<JobInfo2> head; // the first job of the queue
        std::uint32_t enumJobsError = spoolerr::Success; // non-zero: firstJob fails with it
    };

    std::vector<Printer> printers;
    // Errors returned by the next enumPrinters calls, one per call, before it succeeds.
    std::deque<std::uint32_t> enumPrintersErrors;

    // Counters the tests read.
    int enumPrintersCalls = 0;
    int firstJobCalls = 0;
    int waitCalls = 0;
    // What waitForChange answers: false is a spooler that cannot signal changes (no bus).
    bool signalsChanges = true;
    // The next firstJob calls that run out of memory (throw std::bad_alloc).
    int firstJobAllocFailures = 0;

    // A spooler that keeps its finished jobs: the history is the script, in any order.
    bool keepsHistory = false;
    std::vector<HistoryEntry> history;
    std::map<std::uint32_t, HistoryJob> historyJobs; // what historyJob gives, by id
    std::uint32_t historyError = spoolerr::Success; // non-zero: jobHistory fails with it
    std::map<std::uint32_t, std::uint32_t> historyJobErrors; // historyJob fails with it, by id
    // What forgottenJob gives, by id, each once; FileNotFound for the others.
    std::map<std::uint32_t, SpoolResult<HistoryJob>> forgottenJobs;
    // For a job listed in a look: the identity (job-uuid) of the job that forgottenJobs
    // holds under that id; a standing job of another identity tells it is lost, one of the
    // same identity is it. A job without an entry here is given out only as a gap.
    std::map<std::uint32_t, std::string> forgottenIdentities;
    std::vector<std::uint32_t> settledJobs; // every jobSettled, in order
    std::vector<std::uint32_t> historyRequests; // firstJobId of every jobHistory call
    int openJobsCalls = 0, firstJobFromCalls = 0, historyEntryCalls = 0;
    // Jobs described by every listing answer (jobHistory, openJobs, historyEntry): a look's cost.
    std::uint64_t jobsListed = 0;

    // Adds or replaces a job of the history; the level-2 information has the job's id,
    // queue and a status that matches the phase.
    void setHistoryJob(std::uint32_t id, const std::string& printerName, JobPhase phase, std::uint32_t pages = 1,
        PageSource source = PageSource::Document, std::int64_t created = 0, std::string uuid = {});
    void removeHistoryJob(std::uint32_t id);

    Printer* printer(const std::string& name);
    void setHead(const std::string& printerName, std::optional<JobInfo2> job);

    SpoolResult<std::vector<PrinterInfo>> enumPrinters() override;
    SpoolResult<PrinterHandle> openPrinter(const std::string& name) override;
    void closePrinter(PrinterHandle handle) override;
    SpoolResult<std::optional<JobInfo2>> firstJob(PrinterHandle handle) override;
    bool waitForChange(std::chrono::milliseconds timeout) override;
    bool keepsJobHistory() const override { return keepsHistory; }
    SpoolResult<std::vector<HistoryEntry>> jobHistory(std::uint32_t firstJobId) override;
    SpoolResult<HistoryJob> historyJob(PrinterHandle handle, std::uint32_t jobId) override;
    SpoolResult<HistoryJob> forgottenJob(std::uint32_t jobId, const HistoryEntry* standing = nullptr) override;
    void jobSettled(const HistoryEntry& job) override { settledJobs.push_back(job.JobId); }
    SpoolResult<std::vector<HistoryEntry>> openJobs() override;
    SpoolResult<std::uint32_t> firstJobFrom(
        std::uint32_t jobId, std::int64_t* created = nullptr, std::string* uuid = nullptr) override;
    SpoolResult<std::optional<HistoryEntry>> historyEntry(std::uint32_t jobId) override;

private:
    std::map<PrinterHandle, std::string> m_open;
    PrinterHandle m_nextHandle = 1;
};

} // namespace olm
