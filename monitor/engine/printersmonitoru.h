#pragma once

// The printer change monitor: watches the queues of every printer through the spooler's
// change sources and raises events on the main thread, each with a snapshot of one job.
//
// Threads. One worker thread per change source (Windows: per printer; CUPS: one for all
// queues). A worker hands each change to its printer's TPrintMonitor, which turns it into
// snapshots; they go through one lock-protected pending list to the main thread, which is
// asked once (NotificationSync) when the list becomes non-empty. Handlers never run under
// the lock, and a worker never waits for the main thread.
//
// Plain C++ over olm_platform, so that it builds wherever the platform layer builds.

#include "printer_changes.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace olm {

enum TJobStatus : int {
    jsNone = 0,
    jsNew = 1,
    jsProcessing = 2,
    jsPaused = 3,
    jsResumed = 4,
    jsAborted = 5,
    jsCompleted = 6,
    jsError = 7,
};

enum TPrinterOrientation : int { poPortrait = 0, poLandscape = 1 };

class EPrinterMonitorError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One job snapshot. A plain value: copying it (Clone) gives an independent snapshot.
class TJobInformation {
public:
    TJobInformation() = default;
    static TJobInformation Create(int aPrinterIndex, std::string aPrinterName, std::string aPrinterPort,
        std::string aPrinterServer, std::string aPrinterShare);
    TJobInformation Clone() const { return *this; }

    int PrinterIndex() const { return FPrinterIndex; }
    const std::string& PrinterName() const { return FPrinterName; }
    const std::string& PrinterPort() const { return FPrinterPort; }
    const std::string& PrinterServer() const { return FPrinterServer; }
    const std::string& PrinterShare() const { return FPrinterShare; }
    const std::string& Computer() const { return FComputer; }
    const std::string& User() const { return FUser; }
    const std::string& Document() const { return FDocument; }
    std::int32_t Pages() const { return FPages; }
    std::int32_t TotalPages() const { return FTotalPages; }
    std::uint32_t BytesPrinted() const { return FBytesPrinted; }
    std::uint32_t TotalBytes() const { return FTotalbytes; }
    std::uint32_t JobID() const { return FJobID; }
    TJobStatus Status() const { return FStatus; }
    std::uint32_t Copies() const { return FCopies; }
    TPrinterOrientation Orientation() const { return FOrientiation; }
    const std::string& PrinterDriver() const { return FPrinterDriver; }
    std::uint32_t PaperSize() const { return FPaperSize; }
    std::uint32_t PaperLength() const { return FPaperLength; }
    std::uint32_t PaperWidth() const { return FPaperWidth; }
    std::uint32_t Duplex() const { return FDuplex; }
    std::uint32_t Color() const { return FColor; }

private:
    friend class TPrintMonitor;

    std::int32_t FPrinterIndex = 0;
    std::string FPrinterName;
    std::string FPrinterPort;
    std::string FPrinterServer;
    std::string FPrinterShare;
    std::string FComputer;
    std::string FUser;
    std::string FDocument;
    std::int32_t FPages = 0;
    std::int32_t FTotalPages = 0;
    std::uint32_t FBytesPrinted = 0;
    std::uint32_t FTotalbytes = 0;
    std::uint32_t FJobID = 0;
    TJobStatus FStatus = jsNone;
    std::uint32_t FCopies = 0;
    TPrinterOrientation FOrientiation = poPortrait;
    std::string FPrinterDriver;
    std::uint32_t FPaperSize = 0;
    std::uint32_t FPaperLength = 0;
    std::uint32_t FPaperWidth = 0;
    std::uint32_t FDuplex = 0;
    std::uint32_t FColor = 0;
};

// The snapshot passed belongs to the engine and is valid only during the call.
using TJobEvent = std::function<void(const TJobInformation& aJobinformation)>;

// The rules, free of threads so that they can be checked on their own.
namespace monitorrules {
// Status of a notification for one job: change flags first (added, deleted, set, written),
// then the STATUS bits of a set.
TJobStatus statusOf(std::uint32_t flags, const NotifyEntry* statusEntry);
TJobStatus statusFromBits(std::uint32_t bits);
// A device-mode value widened with its sign, as the spooler's 16-bit numbers read in the
// snapshot's 32-bit fields.
inline std::uint32_t widen(std::int16_t value)
{
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
}
} // namespace monitorrules

class MonitorWorker;

// The job information of one printer. Created by CreateMonitor only; runs on the thread of
// its worker (which may serve other printers too).
class TPrintMonitor {
public:
    // Not for use: a monitor belongs to a printer of the list (CreateMonitor).
    explicit TPrintMonitor(bool CreateSuspended);
    ~TPrintMonitor();

    TPrintMonitor(const TPrintMonitor&) = delete;
    TPrintMonitor& operator=(const TPrintMonitor&) = delete;

    // A monitor for the printer at index of printers, or nullptr when it cannot be read.
    static std::unique_ptr<TPrintMonitor> CreateMonitor(
        const std::vector<WatchedPrinter>& printers, int index, TJobEvent onChangeJob);

    // Turns one notification into snapshots, one per job it names, in order, each raised
    // through DoJobChange. A job's end is raised once.
    void ProcessNotification(const PrinterNotification& notification);

    // Asks the worker to look at once (the wake-up event of the printer's thread).
    void WakeUp();

    const TJobInformation& FJobInformation() const { return m_info; }
    bool Running() const { return FRunning.load(); }
    void SetOnJobChange(TJobEvent handler) { FJobChangeEvent = std::move(handler); }
    const std::string& PrinterName() const { return m_info.FPrinterName; }

protected:
    virtual void DoJobChange();

private:
    friend class MonitorWorker;
    friend class TPrintersMonitor;
    TPrintMonitor(int index, const WatchedPrinter& printer);

    // What is known of each open job, so that a notification that carries only some fields
    // is completed from its own job, never from another.
    static constexpr std::size_t MaxOpenJobs = 10000;
    static constexpr std::size_t MaxEndedJobs = 4096;

    void rememberEnded(std::uint32_t jobId);

    TJobInformation m_info; // FJobInformation: the printer's fields, and the current snapshot
    std::map<std::uint32_t, TJobInformation> m_openJobs;
    std::set<std::uint32_t> m_ended;
    std::deque<std::uint32_t> m_endedOrder;
    std::atomic<bool> FRunning { false };
    TJobEvent FJobChangeEvent;
    MonitorWorker* m_worker = nullptr; // FWakeupEvent: the worker's wake-up
};

// Asks the main thread to run DeliverNotifications once. Called from any thread.
class NotificationSync {
public:
    virtual ~NotificationSync() = default;
    virtual void requestDelivery() = 0;
};

class TPrintersMonitor {
public:
    // Creates the monitors of every printer the sources name; nothing runs until Active.
    TPrintersMonitor(std::vector<std::unique_ptr<PrinterChangeSource>> sources, NotificationSync& sync);
    virtual ~TPrintersMonitor();

    TPrintersMonitor(const TPrintersMonitor&) = delete;
    TPrintersMonitor& operator=(const TPrintersMonitor&) = delete;

    bool Active() const { return FActive; }
    // True starts or resumes every worker; false pauses each at a safe point. Changes during
    // a pause are reported after it. The same value again does nothing.
    void SetActive(bool value);

    TJobEvent OnNewJob, OnJobChange, OnJobComplete;
    // Around each delivered batch, so that a handler can make one update of it.
    std::function<void()> OnBatchBegin, OnBatchEnd;
    // How the spooler can be seen; main thread, only when it changes.
    std::function<void(SourceHealth, const std::string&)> OnHealth;
    // A printer that cannot report changes; main thread.
    std::function<void(const std::string& printer, const std::string& text)> OnRegistrationFailed;

    // Main thread: raises every queued snapshot, in order.
    void DeliverNotifications();

    // The printers watched now, in the platform's order (added queues at the end).
    std::vector<std::string> MonitoredPrinters() const;

protected:
    virtual void DoNewJob(const TJobInformation& info);
    virtual void DoJobChange(const TJobInformation& info);
    virtual void DoJobComplete(const TJobInformation& info);

private:
    friend class MonitorWorker;

    struct Pending {
        enum class Kind { Job, Health, RegistrationFailed } kind = Kind::Job;
        TJobInformation info;
        SourceHealth health = SourceHealth::Ok;
        std::string printer;
        std::string text;
    };

    void CreateMonitors();
    void QueueNotification(const TJobInformation& info);
    void queue(Pending pending);
    TPrintMonitor* addMonitor(MonitorWorker& worker, const WatchedPrinter& printer);
    void removeMonitor(MonitorWorker& worker, const std::string& printer);

    NotificationSync& m_sync;
    std::mutex m_pendingLock;
    std::vector<Pending> FPendingNotifications;
    mutable std::mutex m_notifiersLock;
    std::vector<std::unique_ptr<TPrintMonitor>> FNotifiers;
    std::vector<WatchedPrinter> m_printers; // the platform's list, as the sources gave it
    std::vector<std::unique_ptr<MonitorWorker>> m_workers;
    bool FActive = false;
    std::atomic<bool> m_destroying { false };
};

} // namespace olm
