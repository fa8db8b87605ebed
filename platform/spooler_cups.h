#pragma once

// The spooler of a CUPS server, over IPP.
//
// One keep-alive connection to the server, reopened after a failure; every connect and
// every request is bounded by a time-out, so a dead or stuck server gives an error, never a
// hang. Page counts are not kept by cupsd: every job is taken up as soon as a look at the
// history or the open jobs shows it, its documents fetched and counted in the background by
// a bounded child process (cups_job_counter.h, page_counter.h); until its count is there,
// historyJob() answers CountPending. A finished job whose documents could not be counted
// takes what cupsd counted while it printed. Finished
// jobs stay in cupsd's history, which jobHistory() reads. Changes are waited for with a
// CupsChangeListener (cups_listener.h) over this spooler's connection.
//
// Not thread-safe, like every Spooler: one instance per thread.

#include "page_counter.h"
#include "spooler.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

typedef struct _http_s http_t;

namespace olm {

// Lets another thread end the requests of a CupsSpooler at once (httpShutdown on its
// connection), for an owner that must stop without waiting out a request's time-out. After
// interrupt(), every request fails until reset().
class CupsInterrupt {
public:
    void interrupt();
    void reset();
    bool interrupted() const;

private:
    friend class CupsSpooler;
    mutable std::mutex m_lock;
    http_t* m_http = nullptr;
    bool m_interrupted = false;
    int m_cancel = 0; // libcups' cancel flag of a connect in progress
};

class CupsSpooler : public Spooler {
public:
    struct Options {
        // "host", "host:port", "[v6addr]:port" or the path of a domain socket; empty means
        // libcups' default (CUPS_SERVER, client.conf, the local socket).
        std::string server;
        // A D-Bus address; empty means DBUS_SYSTEM_BUS_ADDRESS, else the system bus.
        std::string busAddress;
        // Bound of a connect and of each request.
        std::chrono::milliseconds timeout { 10000 };
        // Lease of the notification subscription; it is renewed every quarter lease (at
        // most every minute), which also notices a subscription that the server lost.
        std::chrono::seconds lease { 600 };
        // A descriptor that ends waitForChange early when readable; -1 for none.
        int wakeFd = -1;
        // Also wake on each page a job prints (cupsd's job-progress events), for a reader
        // that shows pages as they print; others are spared a look per page.
        bool jobProgress = false;
        // Shared with the thread that may interrupt this spooler's requests; may be null.
        std::shared_ptr<CupsInterrupt> interrupt;
        // How documents are counted: the counting program and its bounds.
        PageCounter::Options counting;
        // Hold each document from the moment cupsd spools it (its spool folder watched;
        // as root on cupsd's machine only): a document cupsd deletes at the job's end is
        // still counted.
        bool watchSpoolFolder = true;
    };

    // A queue as the monitor describes it.
    struct Queue {
        PrinterInfo info;
        std::string deviceUri; // as cupsd gives it (may hold credentials)
        bool stopped = false; // disabled: its jobs wait until it is enabled again
    };

    CupsSpooler();
    explicit CupsSpooler(Options options);
    ~CupsSpooler() override;

    CupsSpooler(const CupsSpooler&) = delete;
    CupsSpooler& operator=(const CupsSpooler&) = delete;

    SpoolResult<std::vector<PrinterInfo>> enumPrinters() override;
    std::string address() const override;
    SpoolResult<PrinterHandle> openPrinter(const std::string& name) override;
    void closePrinter(PrinterHandle handle) override;
    SpoolResult<std::optional<JobInfo2>> firstJob(PrinterHandle handle) override;
    bool keepsJobHistory() const override { return true; }
    SpoolResult<std::vector<HistoryEntry>> jobHistory(std::uint32_t firstJobId) override;
    SpoolResult<HistoryJob> historyJob(PrinterHandle handle, std::uint32_t jobId) override;
    SpoolResult<HistoryJob> forgottenJob(std::uint32_t jobId, const HistoryEntry* standing = nullptr) override;
    void jobSettled(const HistoryEntry& job) override;
    bool waitForChange(std::chrono::milliseconds timeout) override;

    // True while change notifications arrive over D-Bus (false: waits are plain sleeps).
    bool notificationsActive() const;
    std::string changeSubscription() const override;
    void endLeftSubscription(const std::string& handle) override;

    // Every queue with its device.
    SpoolResult<std::vector<Queue>> queues();
    // The jobs that have not finished (pending, held, processing, stopped), in id order.
    SpoolResult<std::vector<HistoryEntry>> openJobs() override;
    // As Spooler::firstJobFrom; created gets time-at-creation (by cupsd's clock; 0 when cupsd
    // leaves it out, as it sometimes does for a job of its history).
    SpoolResult<std::uint32_t> firstJobFrom(
        std::uint32_t jobId, std::int64_t* created = nullptr, std::string* uuid = nullptr) override;
    SpoolResult<std::optional<HistoryEntry>> historyEntry(std::uint32_t jobId) override;

    // The jobs described in cupsd's answers to every CupsSpooler of this process so far:
    // what a look at the job lists costs, for tests and measurements.
    static std::uint64_t jobsReceived();

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace olm
