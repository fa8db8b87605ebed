#pragma once

// The state of a CupsSpooler, shared by the files that implement it: the connection and its
// requests (spooler_cups.cpp), the queues and the job lists (spooler_cups_queues.cpp), and
// one job with its page count (spooler_cups_jobs.cpp).

#include "cups_job_counter.h"
#include "cups_listener.h"
#include "spooler_cups.h"
#include "spooler_cups_attributes.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace olm {

class CupsSpooler::Impl {
public:
    explicit Impl(Options options);
    ~Impl();

    SpoolResult<std::vector<PrinterInfo>> enumPrinters();
    std::string address() const;
    SpoolResult<std::vector<Queue>> queues();
    SpoolResult<std::vector<HistoryEntry>> openJobs();
    // The first job from jobId on: its id (0 when there is none), time-at-creation and job-uuid.
    struct FoundJob {
        std::uint32_t id = 0;
        std::int64_t created = 0;
        std::string uuid;
    };
    SpoolResult<FoundJob> firstJobFrom(std::uint32_t jobId);
    SpoolResult<std::optional<HistoryEntry>> historyEntry(std::uint32_t jobId);
    SpoolResult<PrinterHandle> openPrinter(const std::string& name);
    void closePrinter(PrinterHandle handle) { m_printers.erase(handle); }
    SpoolResult<std::optional<JobInfo2>> firstJob(PrinterHandle handle);
    SpoolResult<std::vector<HistoryEntry>> jobHistory(std::uint32_t firstJobId);
    SpoolResult<HistoryJob> historyJob(PrinterHandle handle, std::uint32_t jobId);
    SpoolResult<HistoryJob> forgottenJob(std::uint32_t jobId, const HistoryEntry* standing);
    void jobSettled(const HistoryEntry& job);
    bool waitForChange(std::chrono::milliseconds timeout);
    bool notificationsActive() const { return m_listener->active(); }
    CupsChangeListener& listener() { return *m_listener; }
    const CupsChangeListener& listener() const { return *m_listener; }

private:
    // What a queue's jobs do not carry, read when the queue is opened.
    struct Printer {
        std::string name;
        std::string uri;
        std::optional<std::string> makeAndModel;
        std::optional<cupsmap::Paper> paper;
        std::optional<std::int16_t> duplex;
        std::int16_t color = dmconst::Monochrome;
        std::optional<int> copies;
        std::optional<std::int16_t> orientation;
        std::optional<cupsattr::Resolution> resolution;
    };

    // What a look at a job's documents gave.
    enum class Count {
        Counted, // the job holds its pages
        NotKept, // the documents cannot be had or counted, and the job is not over yet
        Pending, // being fetched or counted in the background
    };

    // What the server said to a request: the response when it answered with a success
    // status; otherwise none, with the error code and the IPP status of the failure.
    struct Answer {
        ipp::Ipp response;
        std::uint32_t error = spoolerr::Success;
        ipp_status_t status = IPP_STATUS_OK;
        explicit operator bool() const { return response != nullptr; }
        ipp_t* get() const { return response.get(); }
    };

    void resolveServer();
    http_t* connection();
    void closeConnection();
    Answer request(ipp::Ipp req);

    // The job of a Get-Jobs or Get-Job-Attributes response. Its pages are counted when it
    // is printing or finished; count says how that went, detail why a count is not the
    // document's.
    struct Mapped {
        std::optional<JobInfo2> job;
        Count count = Count::Counted;
        PageSource source = PageSource::Document;
        std::string detail;
    };
    // countPages false leaves the pages alone (TotalPages 0, count Counted).
    Mapped mapJob(ipp_t* response, const Printer& printer, bool countPages = true);
    // The queue's details as a job's mapping needs them, for a queue not opened by handle.
    Printer printerNamed(const std::string& name);
    CupsJobCounter& counter();
    // Every job a look at the history or the open jobs shows is taken up for counting at
    // once, whatever its state: a raw queue's document may be gone a few milliseconds after
    // the job ends.
    void noteJobsSeen(const std::vector<HistoryEntry>& jobs);

    void connectionFailed()
    {
        if (m_listener)
            m_listener->connectionLost();
    }

    Options m_options;
    std::string m_host;
    int m_port = 0;
    std::string m_localHost;
    ipp::Http m_http;

    std::map<PrinterHandle, Printer> m_printers;
    PrinterHandle m_nextHandle = 1;
    std::unique_ptr<CupsJobCounter> m_counter;
    // The counter's finished() when a look first found a count pending since the last
    // change told; nullopt when none is pending.
    std::optional<std::uint64_t> m_pendingSince;

    // Jobs historyJob found printing and has not given out, by id: what forgottenJob gives
    // when cupsd loses one of them.
    struct SeenPrinting {
        JobInfo2 job;
        std::int64_t created = 0;
        std::string uuid;
        int impressions = 0;
        int sheets = 0;
    };
    static constexpr std::size_t kSeenPrintingKept = 4096;
    std::map<std::uint32_t, SeenPrinting> m_seenPrinting;
    std::map<std::uint32_t, SeenPrinting> m_lost; // asked for by forgottenJob, count pending

    std::unique_ptr<CupsChangeListener> m_listener;
};

} // namespace olm
