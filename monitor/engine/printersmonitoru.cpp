#include "printersmonitoru.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace olm {

// --- the rules --------------------------------------------------------------------------

namespace monitorrules {

TJobStatus statusFromBits(std::uint32_t bits)
{
    if (bits & jobstatus::Printed)
        return jsCompleted;
    if (bits & jobstatus::Deleting)
        return jsNone;
    if (bits & (jobstatus::Spooling | jobstatus::Printing))
        return jsProcessing;
    if (bits & (jobstatus::Error | jobstatus::Offline | jobstatus::PaperOut))
        return jsError;
    if (bits & jobstatus::Paused)
        return jsPaused;
    return jsNone;
}

TJobStatus statusOf(std::uint32_t flags, const NotifyEntry* statusEntry)
{
    if (flags & printerchange::AddJob)
        return jsNew;
    if (flags & printerchange::DeleteJob)
        return (flags & printerchange::JobAborted) ? jsAborted : jsCompleted;
    if (flags & printerchange::SetJob)
        return statusEntry ? statusFromBits(statusEntry->number) : jsNone;
    if (flags & printerchange::WriteJob)
        return jsProcessing;
    return jsNone;
}

} // namespace monitorrules

// --- TJobInformation --------------------------------------------------------------------

TJobInformation TJobInformation::Create(int aPrinterIndex, std::string aPrinterName, std::string aPrinterPort,
    std::string aPrinterServer, std::string aPrinterShare)
{
    TJobInformation info;
    info.FPrinterIndex = aPrinterIndex;
    info.FPrinterName = std::move(aPrinterName);
    info.FPrinterPort = std::move(aPrinterPort);
    info.FPrinterServer = std::move(aPrinterServer);
    info.FPrinterShare = std::move(aPrinterShare);
    return info;
}

// --- the worker -------------------------------------------------------------------------

// One thread waiting on one change source, and the monitors of the printers it serves.
class MonitorWorker {
public:
    MonitorWorker(TPrintersMonitor& owner, std::unique_ptr<PrinterChangeSource> source)
        : m_owner(owner)
        , m_source(std::move(source))
    {
    }

    ~MonitorWorker() { stopAndJoin(); }

    PrinterChangeSource& source() { return *m_source; }

    void setActive(bool active)
    {
        {
            std::lock_guard lock(m_lock);
            if (m_ended)
                return;
            m_paused = !active;
        }
        if (!active) {
            m_source->wake(); // leaves the wait so that the pause takes effect now
            return;
        }
        if (!m_thread.joinable()) {
            m_thread = std::thread([this] { run(); });
        } else {
            m_source->resumed();
            m_resume.notify_all();
        }
    }

    void stopAndJoin()
    {
        {
            std::lock_guard lock(m_lock);
            m_stopping = true;
        }
        m_source->stop();
        m_resume.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    void wake() { m_source->wake(); }

    // Worker thread only once it runs; before that, the creating thread.
    std::map<std::string, TPrintMonitor*> monitors;

private:
    void run()
    {
        for (auto& [name, monitor] : monitors)
            monitor->FRunning = true;
        std::vector<SourceEvent> events;
        for (;;) {
            {
                std::unique_lock lock(m_lock);
                m_resume.wait(lock, [&] { return !m_paused || m_stopping; });
                if (m_stopping)
                    break;
            }
            events.clear();
            bool alive = m_source->next(events);
            {
                std::lock_guard lock(m_lock);
                if (m_stopping)
                    break;
            }
            for (const SourceEvent& event : events)
                handle(event);
            if (!alive)
                break;
        }
        std::lock_guard lock(m_lock);
        m_ended = true;
    }

    void handle(const SourceEvent& event)
    {
        try {
            switch (event.kind) {
            case SourceEvent::Kind::Notification: {
                auto it = monitors.find(event.printer);
                if (it != monitors.end())
                    it->second->ProcessNotification(event.notification);
                break;
            }
            case SourceEvent::Kind::PrinterAdded:
                if (!monitors.count(event.info.name)) {
                    if (TPrintMonitor* monitor = m_owner.addMonitor(*this, event.info)) {
                        monitor->FRunning = true;
                        monitors[event.info.name] = monitor;
                    }
                }
                break;
            case SourceEvent::Kind::PrinterRemoved:
                if (monitors.erase(event.printer))
                    m_owner.removeMonitor(*this, event.printer);
                break;
            case SourceEvent::Kind::Health:
                if (event.health != m_health || event.text != m_healthText) {
                    m_health = event.health;
                    m_healthText = event.text;
                    TPrintersMonitor::Pending pending;
                    pending.kind = TPrintersMonitor::Pending::Kind::Health;
                    pending.health = event.health;
                    pending.text = event.text;
                    m_owner.queue(std::move(pending));
                }
                break;
            case SourceEvent::Kind::RegistrationFailed: {
                TPrintersMonitor::Pending pending;
                pending.kind = TPrintersMonitor::Pending::Kind::RegistrationFailed;
                pending.printer = event.printer;
                pending.text = event.text;
                m_owner.queue(std::move(pending));
                break;
            }
            }
        } catch (const std::exception& e) {
            // One bad notification costs only itself; the printer goes on being watched.
            std::fprintf(stderr, "OlmPrintMonitor: a change of %s was dropped: %s\n", event.printer.c_str(), e.what());
        }
    }

    TPrintersMonitor& m_owner;
    std::unique_ptr<PrinterChangeSource> m_source;
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_resume;
    bool m_paused = true;
    bool m_stopping = false;
    bool m_ended = false;
    SourceHealth m_health = SourceHealth::Ok;
    std::string m_healthText;
};

// --- TPrintMonitor ----------------------------------------------------------------------

TPrintMonitor::TPrintMonitor(bool)
{
    throw EPrinterMonitorError("Do not use this constructor to create instances of TPrintMonitor, use the "
                               "CreateMonitor method instead!");
}

TPrintMonitor::TPrintMonitor(int index, const WatchedPrinter& printer)
    : m_info(TJobInformation::Create(index, printer.name, printer.port, printer.server, printer.share))
{
}

TPrintMonitor::~TPrintMonitor() = default;

std::unique_ptr<TPrintMonitor> TPrintMonitor::CreateMonitor(
    const std::vector<WatchedPrinter>& printers, int index, TJobEvent onChangeJob)
{
    const int count = static_cast<int>(printers.size());
    if (index < 0 || index >= count) {
        char text[160];
        std::snprintf(text, sizeof text,
            "TPrintMonitor.CreateMonitor: index %d is out of range. Valid indices are %d..%d.", index, 0, count - 1);
        throw EPrinterMonitorError(text);
    }
    const WatchedPrinter& printer = printers[static_cast<std::size_t>(index)];
    if (printer.name.empty())
        return nullptr; // a printer that cannot be read gets no monitor
    std::unique_ptr<TPrintMonitor> monitor(new TPrintMonitor(index, printer));
    monitor->FJobChangeEvent = std::move(onChangeJob);
    return monitor;
}

void TPrintMonitor::WakeUp()
{
    if (m_worker)
        m_worker->wake();
}

void TPrintMonitor::DoJobChange()
{
    if (FJobChangeEvent)
        FJobChangeEvent(m_info);
}

void TPrintMonitor::rememberEnded(std::uint32_t jobId)
{
    if (!m_ended.insert(jobId).second)
        return;
    m_endedOrder.push_back(jobId);
    if (m_endedOrder.size() > MaxEndedJobs) {
        m_ended.erase(m_endedOrder.front());
        m_endedOrder.pop_front();
    }
}

void TPrintMonitor::ProcessNotification(const PrinterNotification& notification)
{
    // The jobs in the order the notification first names them.
    std::vector<std::uint32_t> jobs;
    for (const NotifyEntry& entry : notification.entries) {
        if (std::find(jobs.begin(), jobs.end(), entry.jobId) == jobs.end())
            jobs.push_back(entry.jobId);
    }

    for (std::uint32_t jobId : jobs) {
        const NotifyEntry* statusEntry = nullptr;
        for (const NotifyEntry& entry : notification.entries) {
            if (entry.jobId == jobId && entry.field == jobnotify::Status) {
                statusEntry = &entry;
                break;
            }
        }
        const TJobStatus status = monitorrules::statusOf(notification.flags, statusEntry);

        if (status == jsNew && m_ended.count(jobId)) {
            // The spooler gives the id out again (its numbering started over): a new job.
            m_ended.erase(jobId);
            m_endedOrder.erase(std::find(m_endedOrder.begin(), m_endedOrder.end(), jobId));
        }
        const bool ends = status == jsCompleted || status == jsAborted;
        if (m_ended.count(jobId))
            continue; // its end was reported: a later deletion adds nothing

        auto known = m_openJobs.find(jobId);
        TJobInformation job = known != m_openJobs.end()
            ? known->second
            : TJobInformation::Create(m_info.FPrinterIndex, m_info.FPrinterName, m_info.FPrinterPort,
                m_info.FPrinterServer, m_info.FPrinterShare);
        job.FJobID = jobId;
        for (const NotifyEntry& entry : notification.entries) {
            if (entry.jobId != jobId)
                continue;
            switch (entry.field) {
            case jobnotify::MachineName:
                job.FComputer = entry.text.value_or("");
                break;
            case jobnotify::UserName:
                job.FUser = entry.text.value_or("");
                break;
            case jobnotify::DriverName:
                job.FPrinterDriver = entry.text.value_or("");
                break;
            case jobnotify::Document:
                job.FDocument = entry.text.value_or("");
                break;
            case jobnotify::TotalPages:
                job.FTotalPages = static_cast<std::int32_t>(entry.number);
                break;
            case jobnotify::PagesPrinted:
                job.FPages = static_cast<std::int32_t>(entry.number);
                break;
            case jobnotify::TotalBytes:
                job.FTotalbytes = entry.number;
                break;
            case jobnotify::BytesPrinted:
                job.FBytesPrinted = entry.number;
                break;
            case jobnotify::DevMode:
                if (entry.devMode) {
                    const DevMode& dm = *entry.devMode;
                    job.FCopies = monitorrules::widen(dm.dmCopies);
                    // An orientation the device mode does not name reads as portrait, the
                    // spooler's default, so that the job is still reported.
                    job.FOrientiation = dm.dmOrientation == dmconst::Landscape ? poLandscape : poPortrait;
                    job.FPaperSize = monitorrules::widen(dm.dmPaperSize);
                    job.FPaperLength = monitorrules::widen(dm.dmPaperLength);
                    job.FPaperWidth = monitorrules::widen(dm.dmPaperWidth);
                    job.FDuplex = monitorrules::widen(dm.dmDuplex);
                    job.FColor = monitorrules::widen(dm.dmColor);
                }
                break;
            default:
                break;
            }
        }
        job.FStatus = status;

        if (ends) {
            m_openJobs.erase(jobId);
            rememberEnded(jobId);
        } else {
            if (known == m_openJobs.end() && m_openJobs.size() >= MaxOpenJobs)
                m_openJobs.erase(m_openJobs.begin()); // the oldest id: long gone unnoticed
            m_openJobs[jobId] = job;
        }
        if (status == jsNone)
            continue;
        m_info = std::move(job);
        DoJobChange();
    }
}

// --- TPrintersMonitor -------------------------------------------------------------------

TPrintersMonitor::TPrintersMonitor(std::vector<std::unique_ptr<PrinterChangeSource>> sources, NotificationSync& sync)
    : m_sync(sync)
{
    for (auto& source : sources) {
        if (source)
            m_workers.push_back(std::make_unique<MonitorWorker>(*this, std::move(source)));
    }
    CreateMonitors();
}

TPrintersMonitor::~TPrintersMonitor()
{
    m_destroying = true;
    // Every worker is told first, so that they all wind down together; then each is joined,
    // from the last printer to the first.
    for (auto& worker : m_workers)
        worker->source().stop();
    for (auto it = m_workers.rbegin(); it != m_workers.rend(); ++it)
        (*it)->stopAndJoin();
    m_workers.clear();
    {
        std::lock_guard lock(m_notifiersLock);
        while (!FNotifiers.empty())
            FNotifiers.pop_back();
    }
    std::lock_guard lock(m_pendingLock);
    FPendingNotifications.clear();
}

void TPrintersMonitor::CreateMonitors()
{
    for (auto& worker : m_workers) {
        std::vector<WatchedPrinter> printers;
        try {
            printers = worker->source().printers();
        } catch (const std::exception&) {
            continue; // the printers reached so far stay monitored
        }
        for (const WatchedPrinter& printer : printers) {
            if (TPrintMonitor* monitor = addMonitor(*worker, printer))
                worker->monitors[printer.name] = monitor;
        }
    }
}

TPrintMonitor* TPrintersMonitor::addMonitor(MonitorWorker& worker, const WatchedPrinter& printer)
{
    std::lock_guard lock(m_notifiersLock);
    m_printers.push_back(printer);
    auto monitor = TPrintMonitor::CreateMonitor(m_printers, static_cast<int>(m_printers.size()) - 1,
        [this](const TJobInformation& info) { QueueNotification(info); });
    if (!monitor)
        return nullptr;
    monitor->m_worker = &worker;
    FNotifiers.push_back(std::move(monitor));
    return FNotifiers.back().get();
}

void TPrintersMonitor::removeMonitor(MonitorWorker& worker, const std::string& printer)
{
    std::lock_guard lock(m_notifiersLock);
    auto it = std::find_if(FNotifiers.begin(), FNotifiers.end(),
        [&](const auto& m) { return m->m_worker == &worker && m->PrinterName() == printer; });
    if (it != FNotifiers.end())
        FNotifiers.erase(it);
}

std::vector<std::string> TPrintersMonitor::MonitoredPrinters() const
{
    std::lock_guard lock(m_notifiersLock);
    std::vector<std::string> names;
    for (const auto& monitor : FNotifiers)
        names.push_back(monitor->PrinterName());
    return names;
}

void TPrintersMonitor::SetActive(bool value)
{
    if (value == FActive)
        return;
    FActive = value;
    for (auto& worker : m_workers)
        worker->setActive(value);
}

void TPrintersMonitor::QueueNotification(const TJobInformation& info)
{
    Pending pending;
    pending.info = info.Clone();
    queue(std::move(pending));
}

void TPrintersMonitor::queue(Pending pending)
{
    bool first = false;
    {
        std::lock_guard lock(m_pendingLock);
        first = FPendingNotifications.empty();
        FPendingNotifications.push_back(std::move(pending));
    }
    // One request per batch: the main thread takes everything queued until it runs.
    if (first && !m_destroying)
        m_sync.requestDelivery();
}

void TPrintersMonitor::DeliverNotifications()
{
    std::vector<Pending> batch;
    {
        std::lock_guard lock(m_pendingLock);
        batch.swap(FPendingNotifications);
    }
    if (batch.empty() || m_destroying)
        return;
    auto call = [](const char* what, const auto& handler, auto&&... args) {
        try {
            handler(args...);
        } catch (const std::exception& e) {
            // A handler that fails loses its own snapshot only.
            std::fprintf(stderr, "OlmPrintMonitor: the %s handler failed: %s\n", what, e.what());
        } catch (...) {
            std::fprintf(stderr, "OlmPrintMonitor: the %s handler failed\n", what);
        }
    };
    if (OnBatchBegin)
        call("batch", OnBatchBegin);
    for (const Pending& pending : batch) {
        switch (pending.kind) {
        case Pending::Kind::Job:
            switch (pending.info.Status()) {
            case jsNew:
                call(
                    "new job", [this](const TJobInformation& i) { DoNewJob(i); }, pending.info);
                break;
            case jsCompleted:
            case jsAborted:
                call(
                    "job complete", [this](const TJobInformation& i) { DoJobComplete(i); }, pending.info);
                break;
            default:
                call(
                    "job change", [this](const TJobInformation& i) { DoJobChange(i); }, pending.info);
                break;
            }
            break;
        case Pending::Kind::Health:
            if (OnHealth)
                call("status", OnHealth, pending.health, pending.text);
            break;
        case Pending::Kind::RegistrationFailed:
            if (OnRegistrationFailed)
                call("registration", OnRegistrationFailed, pending.printer, pending.text);
            break;
        }
    }
    if (OnBatchEnd)
        call("batch", OnBatchEnd);
}

void TPrintersMonitor::DoNewJob(const TJobInformation& info)
{
    if (OnNewJob)
        OnNewJob(info);
}

void TPrintersMonitor::DoJobChange(const TJobInformation& info)
{
    if (OnJobChange)
        OnJobChange(info);
}

void TPrintersMonitor::DoJobComplete(const TJobInformation& info)
{
    if (OnJobComplete)
        OnJobComplete(info);
}

} // namespace olm
