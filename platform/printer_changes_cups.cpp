#include "printer_changes_cups.h"

#include "cups_mapping.h"
#include "job_follower.h"
#include "spooler_cups.h"

#include <atomic>
#include <ctime>
#include <cups/cups.h>
#include <map>
#include <mutex>
#include <set>
#include <sys/eventfd.h>
#include <unistd.h>

namespace olm {

namespace {

using Clock = std::chrono::steady_clock;

WatchedPrinter watched(const CupsSpooler::Queue& queue)
{
    WatchedPrinter printer;
    printer.name = queue.info.pPrinterName;
    printer.port = cupsmap::portOfDeviceUri(queue.deviceUri);
    printer.server = queue.info.pServerName.value_or("");
    if (queue.info.Attributes & 0x8) // shared (PRINTER_ATTRIBUTE_SHARED)
        printer.share = queue.info.pPrinterName;
    return printer;
}

NotifyEntry textEntry(std::uint16_t field, std::uint32_t job, const std::optional<std::string>& value)
{
    NotifyEntry entry;
    entry.field = field;
    entry.jobId = job;
    entry.text = value;
    return entry;
}

NotifyEntry numberEntry(std::uint16_t field, std::uint32_t job, std::uint32_t value)
{
    NotifyEntry entry;
    entry.field = field;
    entry.jobId = job;
    entry.number = value;
    return entry;
}

// Every field the monitor asks for, from cupsd's record of the job.
std::vector<NotifyEntry> entriesOf(const JobInfo2& job, bool ended)
{
    const std::uint32_t id = job.JobId;
    const bool printed = (job.Status & jobstatus::Printed) != 0;
    NotifyEntry devMode;
    devMode.field = jobnotify::DevMode;
    devMode.jobId = id;
    devMode.devMode = job.pDevMode;
    return {
        textEntry(jobnotify::MachineName, id, job.pMachineName),
        textEntry(jobnotify::UserName, id, job.pUserName),
        textEntry(jobnotify::Document, id, job.pDocument),
        numberEntry(jobnotify::TotalPages, id, job.TotalPages),
        numberEntry(jobnotify::TotalBytes, id, job.Size),
        numberEntry(jobnotify::BytesPrinted, id, ended && printed ? job.Size : 0),
        // cupsd counts printed pages only where a filter reports them (never on a raw queue).
        numberEntry(jobnotify::PagesPrinted, id, job.PagesPrinted),
        numberEntry(jobnotify::Status, id, job.Status),
        devMode,
        textEntry(jobnotify::DriverName, id, job.pDriverName),
    };
}

class CupsChangeSource : public PrinterChangeSource {
public:
    explicit CupsChangeSource(CupsChangeSourceOptions options)
        : m_options(std::move(options))
        , m_interrupt(std::make_shared<CupsInterrupt>())
        , m_wakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
    {
    }

    ~CupsChangeSource() override
    {
        m_follower.reset();
        m_spooler.reset();
        if (m_wakeFd >= 0)
            ::close(m_wakeFd);
    }

    // The queues are told by the first look, on the worker: a spooler call never runs on
    // the thread that creates the monitor.
    std::vector<WatchedPrinter> printers() override { return {}; }

    bool next(std::vector<SourceEvent>& out) override;

    void wake() override { signalWake(); }

    void resumed() override
    {
        m_doubt = true;
        signalWake();
    }

    void stop() override
    {
        m_stopped = true;
        m_interrupt->interrupt();
        signalWake();
    }

private:
    struct OpenJob {
        std::string printer;
        JobPhase phase = JobPhase::Waiting;
        bool announced = false; // its arrival was reported
        std::uint32_t pages = 0; // printed pages last reported
        bool ended = false; // its end was reported
        std::uint32_t state = 0; // the Status bits of its state last reported (StateBits)
    };

    // What tells a job's state apart while it is open: held, stopped, printing.
    static constexpr std::uint32_t StateBits = jobstatus::Paused | jobstatus::Error | jobstatus::Printing;

    void signalWake()
    {
        const std::uint64_t one = 1;
        if (m_wakeFd >= 0)
            (void)!::write(m_wakeFd, &one, sizeof one);
    }
    bool drainWake()
    {
        std::uint64_t count = 0;
        return m_wakeFd >= 0 && ::read(m_wakeFd, &count, sizeof count) == sizeof count;
    }

    // One look; false when cupsd could not be asked (the state is kept for the next try).
    bool look(std::vector<SourceEvent>& out);
    bool lookAtQueues(std::vector<SourceEvent>& out);
    void remark(std::string text);
    // Reports a job's arrival, progress or end from cupsd's record; false when cupsd could not
    // say (try again at the next look). Whether the job has ended is its record's word, not
    // the list's: a list is older than the record asked for after it, so a job listed as
    // printing may have ended since, and one missing from the open jobs is only taken as
    // ended once its record says so (or cupsd keeps no record of it).
    bool report(std::uint32_t id, OpenJob& job, const HistoryEntry& now, std::vector<SourceEvent>& out);
    // As report, and a job that ended brings first the ends of the jobs of its queue that
    // this look found open before it.
    bool reportInOrder(std::uint32_t id, OpenJob& job, const HistoryEntry& now, std::vector<SourceEvent>& out);
    bool lookAtJobs(std::vector<SourceEvent>& out);
    void health(std::vector<SourceEvent>& out);
    void failed(const char* what, std::uint32_t error);

    CupsChangeSourceOptions m_options;
    std::shared_ptr<CupsInterrupt> m_interrupt;
    int m_wakeFd = -1;
    std::atomic<bool> m_stopped { false };
    std::atomic<bool> m_doubt { true };
    std::unique_ptr<CupsSpooler> m_spooler;
    std::unique_ptr<JobFollower> m_follower; // where the look stands in cupsd's job history

    std::map<std::string, PrinterHandle> m_queues;
    std::set<std::string> m_haltedQueues; // stopped (disabled) queues
    std::map<std::uint32_t, OpenJob> m_open; // ended ones leave at the end of the look
    std::map<std::string, std::vector<std::uint32_t>> m_stillOpen; // per queue, found open in this look
    bool m_failing = false;
    std::string m_failure;
    bool m_hidden = false; // cupsd hides job details from this user
    bool m_recordsRead = false, m_hiddenNow = false; // in this look
    std::string m_notice; // a passing remark (numbering started over), shown for a while
    Clock::time_point m_noticeUntil;
    Clock::time_point m_lastLook;
};

bool CupsChangeSource::next(std::vector<SourceEvent>& out)
{
    if (m_stopped)
        return false;
    if (!m_spooler) {
        CupsSpooler::Options options;
        options.server = m_options.server;
        options.busAddress = m_options.busAddress;
        options.timeout = m_options.requestTimeout;
        options.wakeFd = m_wakeFd;
        options.interrupt = m_interrupt;
        options.jobProgress = true; // a printing job's pages are reported as they print
        m_spooler = std::make_unique<CupsSpooler>(options);
        if (m_stopped)
            return false; // stopped during its first requests (the subscription)
    }
    if (!m_doubt.exchange(false)) {
        const auto sinceLook = Clock::now() - m_lastLook;
        auto wait = m_failing ? std::chrono::duration_cast<std::chrono::milliseconds>(m_options.retryInterval)
                              : m_options.lookInterval;
        wait = std::max(
            std::chrono::milliseconds(0), wait - std::chrono::duration_cast<std::chrono::milliseconds>(sinceLook));
        m_spooler->waitForChange(wait);
        if (m_stopped)
            return false;
        if (drainWake()) {
            // Woken (a pause, or the end): look at once when next asked, whatever came meanwhile.
            m_doubt = true;
            return true;
        }
    } else {
        drainWake();
    }
    m_lastLook = Clock::now();
    m_failing = !look(out);
    if (m_stopped)
        return false;
    health(out);
    return true;
}

void CupsChangeSource::failed(const char* what, std::uint32_t error)
{
    if (error == spoolerr::AccessDenied)
        m_failure = std::string("cupsd refuses to list ") + what + " to this user";
    else
        m_failure = std::string("cupsd does not answer when asked for ") + what
            + ": it is stopped, not installed or not responding. The list is kept and goes on when cupsd answers again";
}

void CupsChangeSource::health(std::vector<SourceEvent>& out)
{
    SourceEvent event;
    event.kind = SourceEvent::Kind::Health;
    if (m_failing) {
        event.health = SourceHealth::Failing;
        event.text = m_failure;
    } else {
        std::string text;
        if (m_hidden)
            text = "cupsd hides the user, computer and document of other users' jobs from this account: run "
                   "OlmPrintMonitor as root or as a member of lpadmin, or set JobPrivateValues none in cupsd.conf";
        if (!m_spooler->notificationsActive()) {
            if (!text.empty())
                text += ". ";
            text += "No change signals from cupsd (D-Bus): the queues are looked at every "
                + std::to_string(m_options.lookInterval.count() / 1000) + " s";
        }
        if (!m_notice.empty()) {
            if (!text.empty())
                text += ". ";
            text += m_notice;
        }
        event.health = text.empty() ? SourceHealth::Ok : SourceHealth::Degraded;
        event.text = text;
    }
    out.push_back(std::move(event));
}

bool CupsChangeSource::lookAtQueues(std::vector<SourceEvent>& out)
{
    auto queues = m_spooler->queues();
    if (!queues.ok()) {
        failed("its queues", queues.error);
        return false;
    }
    std::map<std::string, PrinterHandle> now;
    m_haltedQueues.clear();
    for (const auto& queue : queues.value) {
        const std::string& name = queue.info.pPrinterName;
        if (queue.stopped)
            m_haltedQueues.insert(name);
        auto known = m_queues.find(name);
        if (known != m_queues.end()) {
            now.emplace(name, known->second);
            continue;
        }
        auto handle = m_spooler->openPrinter(name);
        if (!handle.ok())
            continue; // gone again, or unreadable: the next look tries again
        now.emplace(name, handle.value);
        SourceEvent added;
        added.kind = SourceEvent::Kind::PrinterAdded;
        added.printer = name;
        added.info = watched(queue);
        out.push_back(std::move(added));
    }
    for (const auto& [name, handle] : m_queues) {
        if (now.count(name))
            continue;
        m_spooler->closePrinter(handle);
        SourceEvent removed;
        removed.kind = SourceEvent::Kind::PrinterRemoved;
        removed.printer = name;
        out.push_back(std::move(removed));
        for (auto it = m_open.begin(); it != m_open.end();)
            it = it->second.printer == name ? m_open.erase(it) : std::next(it);
    }
    m_queues = std::move(now);
    return true;
}

void CupsChangeSource::remark(std::string text)
{
    m_notice = std::move(text);
    m_noticeUntil = Clock::now() + m_options.noticeFor;
}

bool CupsChangeSource::report(std::uint32_t id, OpenJob& job, const HistoryEntry& now, std::vector<SourceEvent>& out)
{
    JobPhase phase = now.phase;
    auto handle = m_queues.find(job.printer);
    if (handle == m_queues.end())
        return true; // not a queue of ours (a class, or one removed meanwhile)
    bool ended = phase == JobPhase::Printed || phase == JobPhase::NeverPrinted || phase == JobPhase::Gone;
    auto record = m_spooler->historyJob(handle->second, id);
    std::optional<JobInfo2> info;
    if (record.ok()) {
        info = std::move(record.value.info);
        const std::uint32_t status = info->Status;
        ended = (status & (jobstatus::Printed | jobstatus::Deleted)) != 0;
        if (ended)
            phase = (status & jobstatus::Printed) || phase == JobPhase::Printed ? JobPhase::Printed
                                                                                : JobPhase::NeverPrinted;
        else
            phase = (status & jobstatus::Printing) ? JobPhase::Printing : JobPhase::Waiting;
    } else if (record.error == spoolerr::InvalidPrinterName || record.error == spoolerr::InvalidParameter) {
        // Gone from cupsd's history (it keeps none, or purged it), or a record it will not
        // describe. A job that has not ended is looked at again; one that has is still
        // reported, with what is known: its id and its queue.
        if (!ended)
            return true;
        remark("cupsd gave no details of job " + std::to_string(id)
            + " (it keeps no job history, or purged it): its row holds only the id and the printer");
    } else if (record.error == spoolerr::CountPending) {
        // Its pages are being counted (mostly a matter of milliseconds): reported at the look
        // after the count, which the spooler's wait tells at once.
        return true;
    } else if (record.error == spoolerr::Busy) {
        // Printing, its pages not countable yet: the record is not final. A job listed as
        // ended is looked at again; an open one is reported with what the list says.
        if (ended)
            return true;
    } else {
        failed("a job", record.error);
        return false;
    }
    if (info && !ended && !(info->Status & jobstatus::Printing) && m_haltedQueues.count(job.printer))
        info->Status |= jobstatus::Error; // it waits for an administrator to enable its queue
    if (info) {
        m_recordsRead = true;
        if (!info->pUserName && !info->pDocument)
            m_hiddenNow = true;
    }
    const std::uint32_t pages = info ? info->PagesPrinted : now.pagesPrinted;
    const std::uint32_t state = info ? info->Status & StateBits : phase == JobPhase::Printing ? jobstatus::Printing : 0;

    auto notify = [&](std::uint32_t flags) {
        SourceEvent event;
        event.kind = SourceEvent::Kind::Notification;
        event.printer = job.printer;
        event.notification.flags = flags;
        if (info)
            event.notification.entries = entriesOf(*info, ended);
        else
            event.notification.entries = { numberEntry(jobnotify::PagesPrinted, id, now.pagesPrinted),
                numberEntry(jobnotify::Status, id, phase == JobPhase::Printing ? jobstatus::Printing : 0) };
        out.push_back(std::move(event));
    };
    if (!job.announced) {
        notify(printerchange::AddJob);
        job.announced = true;
    }
    if (ended) {
        const bool aborted = info && (info->Status & jobstatus::Deleted);
        notify(printerchange::DeleteJob | (aborted ? printerchange::JobAborted : 0));
        job.ended = true;
    } else if (state != job.state) {
        // Held, stopped (or its queue stopped), printing, or waiting again.
        notify(printerchange::SetJob);
    } else if (pages != job.pages) {
        // Pages printed since the last look (cupsd's job-progress): the job was written to.
        notify(printerchange::WriteJob);
    }
    job.phase = phase;
    job.pages = pages;
    job.state = state;
    return true;
}

bool CupsChangeSource::reportInOrder(
    std::uint32_t id, OpenJob& job, const HistoryEntry& now, std::vector<SourceEvent>& out)
{
    std::vector<SourceEvent> events;
    if (!report(id, job, now, events))
        return false;
    auto& stillOpen = m_stillOpen[job.printer];
    if (job.ended) {
        // A queue prints one job after the other: one that was found open earlier in this
        // look may have ended before this one, after its record was read. Its end comes first.
        for (std::uint32_t earlier : stillOpen) {
            auto open = m_open.find(earlier);
            if (open == m_open.end() || open->second.ended)
                continue;
            const HistoryEntry state { earlier, open->second.printer, open->second.phase, open->second.pages };
            if (!report(earlier, open->second, state, out))
                return false;
        }
        std::erase_if(stillOpen, [&](std::uint32_t earlier) {
            auto open = m_open.find(earlier);
            return open == m_open.end() || open->second.ended;
        });
    } else {
        stillOpen.push_back(id);
    }
    for (auto& event : events)
        out.push_back(std::move(event));
    return true;
}

bool CupsChangeSource::look(std::vector<SourceEvent>& out)
{
    m_stillOpen.clear();
    m_recordsRead = m_hiddenNow = false;
    const bool done = lookAtJobs(out);
    // A job whose end was reported (also one reported before a later job of its queue) is
    // followed no more.
    std::erase_if(m_open, [this](const auto& entry) {
        if (entry.second.ended && m_follower)
            m_follower->forget(entry.first);
        return entry.second.ended;
    });
    // What cupsd hides is told by the records read last; a look that read none says nothing.
    if (m_recordsRead)
        m_hidden = m_hiddenNow;
    if (!m_notice.empty() && Clock::now() >= m_noticeUntil)
        m_notice.clear();
    return done;
}

bool CupsChangeSource::lookAtJobs(std::vector<SourceEvent>& out)
{
    if (!lookAtQueues(out))
        return false;
    if (!m_follower)
        m_follower = std::make_unique<JobFollower>(*m_spooler);
    // The follower lists the jobs followed (the open ones) as they are now, then the jobs past
    // the highest id seen; the jobs that had ended before the start are not listed.
    const auto look = m_follower->look();
    if (!look.ok()) {
        failed("its jobs", look.error);
        return false;
    }
    if (look.renumberedFrom) {
        // As the follower: the jobs from that id on are gone, the older ones cupsd kept go on.
        m_open.erase(m_open.lower_bound(*look.renumberedFrom), m_open.end());
        remark("cupsd numbers its jobs afresh (the jobs it had from job " + std::to_string(*look.renumberedFrom)
            + " on are gone): following them from that job");
    }
    for (const HistoryEntry& entry : look.jobs) {
        const bool known = m_open.count(entry.JobId) != 0;
        OpenJob& job = m_open[entry.JobId];
        if (!known)
            job.printer = entry.printerName;
        const bool open = entry.phase == JobPhase::Waiting || entry.phase == JobPhase::Printing;
        if (known && !open && !m_queues.count(job.printer)) {
            job.ended = true; // its queue was removed: it ends quietly
            m_follower->settle(entry, false);
            continue;
        }
        if (!reportInOrder(entry.JobId, job, entry, out)) {
            if (!known)
                m_open.erase(entry.JobId); // not settled: listed again by the next look
            return false;
        }
        m_follower->settle(entry, !job.ended);
    }
    return true;
}

} // namespace

std::unique_ptr<PrinterChangeSource> createCupsChangeSource(CupsChangeSourceOptions options)
{
    return std::make_unique<CupsChangeSource>(std::move(options));
}

std::vector<std::unique_ptr<PrinterChangeSource>> createPrinterChangeSources()
{
    std::vector<std::unique_ptr<PrinterChangeSource>> sources;
    sources.push_back(createCupsChangeSource({}));
    return sources;
}

} // namespace olm
