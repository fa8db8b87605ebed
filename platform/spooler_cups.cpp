#include "spooler_cups.h"

#include "cups_job_counter.h"
#include "cups_listener.h"
#include "cups_mapping.h"
#include "ipp_request.h"
#include "ipp_values.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cups/cups.h>
#include <deque>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace olm {

namespace {

using Clock = std::chrono::steady_clock;

// While a count runs, a wait looks this often whether it has finished.
constexpr std::chrono::milliseconds CountWaitSlice { 20 };

const char* const jobAttributes[] = {
    "job-id",
    "job-state",
    "job-name",
    "job-originating-user-name",
    "job-originating-host-name",
    "job-priority",
    "job-k-octets",
    "job-impressions-completed",
    "job-media-sheets-completed",
    "job-printer-uri",
    "time-at-creation",
    "time-at-processing",
    "job-uuid",
    "page-ranges",
    "number-of-documents",
    "document-format",
    "copies",
    "media",
    "media-col",
    "sides",
    "print-color-mode",
    "orientation-requested",
    "landscape",
    "printer-resolution",
};

// A look at the history needs only what tells a job's queue and how far it got.
const char* const historyAttributes[] = {
    "job-id",
    "job-state",
    "job-printer-uri",
    "time-at-processing",
    "job-impressions-completed",
    "time-at-creation",
    "job-uuid",
};

const char* const printerListAttributes[] = {
    "printer-name",
    "printer-type",
    "printer-is-shared",
    "device-uri",
    "printer-state",
};

const char* const printerAttributes[] = {
    "printer-name",
    "printer-type",
    "printer-make-and-model",
    "media-default",
    "media-col-default",
    "sides-default",
    "print-color-mode-default",
    "copies-default",
    "orientation-requested-default",
    "printer-resolution-default",
};

using ipp::integer;
using ipp::text;

// The paper of a "media" value (possibly several keywords: a size and a tray) or of a
// "media-col" collection.
std::optional<cupsmap::Paper> paperOf(ipp_attribute_t* media, ipp_attribute_t* mediaCol)
{
    if (media) {
        for (int i = 0; i < ippGetCount(media); ++i) {
            const char* name = ippGetString(media, i, nullptr);
            if (name) {
                if (auto paper = cupsmap::paperFromMedia(name))
                    return paper;
            }
        }
    }
    if (mediaCol && ippGetValueTag(mediaCol) == IPP_TAG_BEGIN_COLLECTION) {
        ipp_t* col = ippGetCollection(mediaCol, 0);
        if (ipp_attribute_t* sizeName = ippFindAttribute(col, "media-size-name", IPP_TAG_ZERO)) {
            const char* name = ippGetString(sizeName, 0, nullptr);
            if (name) {
                if (auto paper = cupsmap::paperFromMedia(name))
                    return paper;
            }
        }
        if (ipp_attribute_t* size = ippFindAttribute(col, "media-size", IPP_TAG_BEGIN_COLLECTION)) {
            ipp_t* dims = ippGetCollection(size, 0);
            ipp_attribute_t* x = ippFindAttribute(dims, "x-dimension", IPP_TAG_INTEGER);
            ipp_attribute_t* y = ippFindAttribute(dims, "y-dimension", IPP_TAG_INTEGER);
            if (x && y)
                return cupsmap::paperFromSize(ippGetInteger(x, 0), ippGetInteger(y, 0));
        }
    }
    return std::nullopt;
}

struct Resolution {
    int x = 0, y = 0;
};

std::optional<Resolution> resolutionOf(ipp_attribute_t* attr)
{
    if (!attr || ippGetValueTag(attr) != IPP_TAG_RESOLUTION)
        return std::nullopt;
    int y = 0;
    ipp_res_t units = IPP_RES_PER_INCH;
    int x = ippGetResolution(attr, 0, &y, &units);
    if (x <= 0 || y <= 0)
        return std::nullopt;
    return Resolution { cupsmap::dotsPerInch(x, units), cupsmap::dotsPerInch(y, units) };
}

std::uint32_t errorForStatus(ipp_status_t status)
{
    switch (status) {
    case IPP_STATUS_ERROR_NOT_FOUND:
        return spoolerr::InvalidPrinterName;
    case IPP_STATUS_ERROR_FORBIDDEN:
    case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
    case IPP_STATUS_ERROR_NOT_AUTHORIZED:
    case IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED:
        return spoolerr::AccessDenied;
    default:
        return spoolerr::SpoolerNotRunning;
    }
}

// A job's job-uuid as the follower keeps it; empty when missing or not of the form cupsd
// gives ("urn:uuid:" and 36 characters), so that no odd value reaches the collector's state.
std::string jobUuid(ipp_attribute_t* attr)
{
    const char* value = ippGetString(attr, 0, nullptr);
    if (!value)
        return {};
    const std::string_view text = value;
    if (text.size() > 64 || text.empty())
        return {};
    for (char c : text) {
        const bool ok
            = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == ':';
        if (!ok)
            return {};
    }
    return std::string(text);
}

// The jobs of a Get-Jobs response with an id of at least firstJobId.
std::vector<HistoryEntry> readHistory(ipp_t* response, std::uint32_t firstJobId)
{
    std::vector<HistoryEntry> history;
    int id = 0, state = 0, impressions = 0, created = 0;
    bool started = false;
    std::string uri, uuid;
    auto flush = [&] {
        if (id > 0 && static_cast<std::uint32_t>(id) >= firstJobId)
            history.push_back(
                { static_cast<std::uint32_t>(id), cupsmap::queueOfPrinterUri(uri), cupsmap::phaseOf(state, started),
                    static_cast<std::uint32_t>(std::max(0, impressions)), std::max(0, created), std::move(uuid) });
        id = state = impressions = created = 0;
        started = false;
        uri.clear();
        uuid.clear();
    };
    for (ipp_attribute_t* attr = ippFirstAttribute(response); attr; attr = ippNextAttribute(response)) {
        const char* attrName = ippGetName(attr);
        if (!attrName) {
            flush();
            continue;
        }
        if (ippGetGroupTag(attr) != IPP_TAG_JOB)
            continue;
        std::string_view n = attrName;
        if (n == "job-id")
            id = integer(attr).value_or(0);
        else if (n == "job-state")
            state = integer(attr).value_or(0);
        else if (n == "job-printer-uri")
            uri = text(attr).value_or("");
        else if (n == "job-impressions-completed")
            impressions = integer(attr).value_or(0);
        else if (n == "time-at-processing")
            started = integer(attr).has_value(); // no-value until the job starts
        else if (n == "time-at-creation")
            created = integer(attr).value_or(0);
        else if (n == "job-uuid")
            uuid = jobUuid(attr);
    }
    flush();
    return history;
}

std::string localHostName()
{
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

int abortOnTimeout(http_t*, void*)
{
    return 0; // give up: the caller reports the server as unavailable
}

// A server that asks for a password gets none: the spooler runs unattended and must never
// wait for someone to type at a terminal.
const char* noPassword(const char*, http_t*, const char*, const char*, void*)
{
    return nullptr;
}

std::atomic<std::uint64_t> jobsReceived { 0 };

// Every job described in an answer counts, whatever the caller keeps of it.
void countJobsReceived(ipp_t* response)
{
    std::uint64_t jobs = 0;
    bool inJob = false;
    for (ipp_attribute_t* attr = ippFirstAttribute(response); attr; attr = ippNextAttribute(response)) {
        const bool job = ippGetName(attr) && ippGetGroupTag(attr) == IPP_TAG_JOB;
        jobs += job && !inJob;
        inJob = job;
    }
    if (jobs)
        jobsReceived.fetch_add(jobs, std::memory_order_relaxed);
}

} // namespace

std::uint64_t CupsSpooler::jobsReceived()
{
    return olm::jobsReceived.load(std::memory_order_relaxed);
}

class CupsSpooler::Impl {
public:
    explicit Impl(Options options)
        : m_options(std::move(options))
        , m_localHost(localHostName())
    {
        cupsSetPasswordCB2(noPassword, nullptr);
        resolveServer();
        CupsChangeListener::Options listen;
        listen.busAddress = m_options.busAddress;
        listen.lease = m_options.lease;
        listen.wakeFd = m_options.wakeFd;
        listen.jobProgress = m_options.jobProgress;
        // A raw queue's job ends within milliseconds; with no documents kept, cupsd deletes
        // its document then: the fetch starts with the signal, not with the next look.
        // A signal that a job prints (or printed) marks what the fetch keeps of it: should
        // cupsd lose the job before a look, that is what it is recorded from.
        listen.onJobSignalled = [this](const CupsChangeListener::JobSignal& signal) {
            counter().note({ signal.jobId });
            if (signal.state == cupsmap::ippjob::Processing || signal.state == cupsmap::ippjob::Completed)
                counter().notePrinting(signal.jobId, signal.printer, signal.title, std::time(nullptr));
        };
        m_listener = std::make_unique<CupsChangeListener>(listen, [this](ipp::Ipp req, ipp_status_t& status) {
            Answer answer = request(std::move(req));
            status = answer.status;
            return std::move(answer.response);
        });
    }

    ~Impl()
    {
        m_listener.reset(); // cancels the subscription over the connection
        closeConnection();
    }

    SpoolResult<std::vector<PrinterInfo>> enumPrinters();
    std::string address() const;
    SpoolResult<std::vector<Queue>> queues();
    SpoolResult<std::vector<HistoryEntry>> openJobs();
    SpoolResult<std::uint32_t> firstJobFrom(std::uint32_t jobId, std::int64_t* created, std::string* uuid);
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
        std::optional<Resolution> resolution;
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

// --- connection -------------------------------------------------------------------------

void CupsSpooler::Impl::resolveServer()
{
    if (m_options.server.empty()) {
        m_host = cupsServer();
        m_port = ippPort();
        return;
    }
    const auto address = cupsmap::parseServer(m_options.server, ippPort());
    m_host = address.host;
    m_port = address.port;
}

std::string CupsSpooler::Impl::address() const
{
    if (m_host.empty() || m_host.front() == '/')
        return m_host;
    // An IPv6 address takes brackets before its port, as CUPS_SERVER writes it.
    const bool v6 = m_host.find(':') != std::string::npos && m_host.front() != '[';
    return (v6 ? "[" + m_host + "]" : m_host) + ":" + std::to_string(m_port);
}

http_t* CupsSpooler::Impl::connection()
{
    if (m_http)
        return m_http.get();
    CupsInterrupt* interrupt = m_options.interrupt.get();
    if (interrupt && interrupt->interrupted())
        return nullptr;
    int msec = static_cast<int>(m_options.timeout.count());
    m_http.reset(httpConnect2(m_host.c_str(), m_port, nullptr, AF_UNSPEC, cupsEncryption(), 1, msec,
        interrupt ? &interrupt->m_cancel : nullptr));
    if (m_http)
        httpSetTimeout(m_http.get(), m_options.timeout.count() / 1000.0, abortOnTimeout, nullptr);
    if (m_http && interrupt) {
        std::lock_guard lock(interrupt->m_lock);
        interrupt->m_http = m_http.get();
        if (interrupt->m_interrupted)
            httpShutdown(m_http.get()); // interrupted while connecting
    }
    return m_http.get();
}

void CupsSpooler::Impl::closeConnection()
{
    if (m_http && m_options.interrupt) {
        std::lock_guard lock(m_options.interrupt->m_lock);
        m_options.interrupt->m_http = nullptr;
    }
    m_http.reset();
}

CupsSpooler::Impl::Answer CupsSpooler::Impl::request(ipp::Ipp req)
{
    Answer answer;
    http_t* http = connection();
    if (!http) {
        answer.error = spoolerr::SpoolerNotRunning;
        answer.status = IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
        connectionFailed();
        return answer;
    }
    // cupsDoRequest frees the request whatever happens.
    ipp::Ipp response(cupsDoRequest(http, req.release(), "/"));
    answer.status = response ? ippGetStatusCode(response.get()) : cupsLastError();
    if (response && answer.status <= IPP_STATUS_OK_EVENTS_COMPLETE) {
        countJobsReceived(response.get());
        answer.response = std::move(response);
        return answer;
    }
    answer.error = errorForStatus(answer.status);
    if (!response && answer.error == spoolerr::SpoolerNotRunning) {
        // The connection is in an unknown state (time-out, reset): start afresh next time.
        closeConnection();
        connectionFailed();
    }
    return answer;
}

// --- printers ---------------------------------------------------------------------------

SpoolResult<std::vector<PrinterInfo>> CupsSpooler::Impl::enumPrinters()
{
    auto all = queues();
    SpoolResult<std::vector<PrinterInfo>> result { all.error, {} };
    for (auto& queue : all.value)
        result.value.push_back(std::move(queue.info));
    return result;
}

SpoolResult<std::vector<CupsSpooler::Queue>> CupsSpooler::Impl::queues()
{
    ipp::Ipp req(ippNewRequest(IPP_OP_CUPS_GET_PRINTERS));
    ippAddString(req.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ipp::addKeywords(req.get(), "requested-attributes", printerListAttributes);
    const Answer answer = request(std::move(req));
    if (!answer) {
        // A server without queues answers "not found".
        if (answer.status == IPP_STATUS_ERROR_NOT_FOUND)
            return {};
        return { answer.error, {} };
    }
    ipp_t* response = answer.get();

    std::vector<Queue> list;
    std::optional<std::string> name, deviceUri;
    int type = 0, state = 0;
    bool shared = false;
    auto flush = [&] {
        if (name) {
            PrinterInfo info;
            info.pPrinterName = *name;
            info.Attributes = cupsmap::printerAttributesFromType(type, shared);
            info.pServerName = cupsmap::serverOfQueue(type, deviceUri.value_or(""));
            list.push_back({ std::move(info), deviceUri.value_or(""), state == IPP_PSTATE_STOPPED });
        }
        name.reset();
        deviceUri.reset();
        type = state = 0;
        shared = false;
    };
    for (ipp_attribute_t* attr = ippFirstAttribute(response); attr; attr = ippNextAttribute(response)) {
        const char* attrName = ippGetName(attr);
        if (!attrName) {
            flush();
            continue;
        }
        if (ippGetGroupTag(attr) != IPP_TAG_PRINTER)
            continue;
        std::string_view n = attrName;
        if (n == "printer-name")
            name = text(attr);
        else if (n == "printer-type")
            type = integer(attr).value_or(0);
        else if (n == "printer-is-shared")
            shared = ippGetBoolean(attr, 0);
        else if (n == "device-uri")
            deviceUri = text(attr);
        else if (n == "printer-state")
            state = integer(attr).value_or(0);
    }
    flush();
    return { spoolerr::Success, std::move(list) };
}

SpoolResult<PrinterHandle> CupsSpooler::Impl::openPrinter(const std::string& name)
{
    // Queue names cannot hold these; refusing them here keeps them out of the URI.
    if (name.empty() || name.size() > 127 || name.find_first_of("/#\\ \t?") != std::string::npos)
        return { spoolerr::InvalidPrinterName, 0 };
    // Whoever watches a queue's jobs has their documents held from the first one on (the
    // spool folder watched before the first job can land there).
    counter();

    Answer answer;
    std::string uri;
    for (bool isClass : { false, true }) {
        uri = ipp::printerUri(name, isClass);
        answer = request(ipp::getPrinterAttributes(uri, printerAttributes));
        if (answer)
            break;
        if (answer.status != IPP_STATUS_ERROR_NOT_FOUND)
            return { answer.error, 0 };
    }
    if (!answer)
        return { spoolerr::InvalidPrinterName, 0 };
    ipp_t* response = answer.get();

    Printer printer;
    printer.name = name;
    printer.uri = uri;
    printer.makeAndModel = text(ippFindAttribute(response, "printer-make-and-model", IPP_TAG_TEXT));
    printer.paper = paperOf(ippFindAttribute(response, "media-default", IPP_TAG_ZERO),
        ippFindAttribute(response, "media-col-default", IPP_TAG_BEGIN_COLLECTION));
    if (auto sides = text(ippFindAttribute(response, "sides-default", IPP_TAG_KEYWORD)))
        printer.duplex = cupsmap::duplexFromSides(*sides);
    if (auto mode = text(ippFindAttribute(response, "print-color-mode-default", IPP_TAG_KEYWORD)))
        printer.color = cupsmap::colorFromColorMode(*mode);
    printer.copies = integer(ippFindAttribute(response, "copies-default", IPP_TAG_INTEGER));
    if (auto orientation = integer(ippFindAttribute(response, "orientation-requested-default", IPP_TAG_ENUM)))
        printer.orientation = cupsmap::orientationFromIpp(*orientation);
    printer.resolution = resolutionOf(ippFindAttribute(response, "printer-resolution-default", IPP_TAG_RESOLUTION));

    PrinterHandle handle = m_nextHandle++;
    m_printers.emplace(handle, std::move(printer));
    return { spoolerr::Success, handle };
}

// --- jobs -------------------------------------------------------------------------------

SpoolResult<std::optional<JobInfo2>> CupsSpooler::Impl::firstJob(PrinterHandle handle)
{
    auto it = m_printers.find(handle);
    if (it == m_printers.end())
        return { spoolerr::InvalidHandle, std::nullopt };
    const Printer& printer = it->second;

    // cupsd lists the active jobs by priority, so a pending job of higher priority comes
    // before the one that prints; the printing one is the head that the collector wants.
    auto getJobs
        = [&](const char* which) { return request(ipp::getJobs(printer.uri, which, jobAttributes, std::nullopt, 1)); };

    Answer answer = getJobs("not-completed");
    if (!answer)
        return { answer.error, std::nullopt };
    ipp_attribute_t* state = ippFindAttribute(answer.get(), "job-state", IPP_TAG_ENUM);
    if (state && ippGetInteger(state, 0) != cupsmap::ippjob::Processing) {
        Answer printing = getJobs("processing");
        if (printing && ippFindAttribute(printing.get(), "job-id", IPP_TAG_INTEGER))
            answer = std::move(printing);
    }
    Mapped mapped = mapJob(answer.get(), printer);
    // A printing job whose pages are not counted yet is not given out with a count of 0:
    // the next look tries again.
    if (mapped.count == Count::Pending)
        return { spoolerr::CountPending, std::nullopt };
    if (mapped.count == Count::NotKept)
        return { spoolerr::Busy, std::nullopt };
    return { spoolerr::Success, std::move(mapped.job) };
}

SpoolResult<std::vector<HistoryEntry>> CupsSpooler::Impl::jobHistory(std::uint32_t firstJobId)
{
    // Job ids are the server's, shared by all queues: one request looks at every queue.
    const Answer answer = request(ipp::getJobs(ipp::ServerUri, "all", historyAttributes, firstJobId));
    std::vector<HistoryEntry> history;
    if (!answer) {
        // A server without any job answers "not found".
        if (answer.status != IPP_STATUS_ERROR_NOT_FOUND)
            return { answer.error, {} };
    } else {
        history = readHistory(answer.get(), firstJobId);
    }
    std::sort(
        history.begin(), history.end(), [](const HistoryEntry& a, const HistoryEntry& b) { return a.JobId < b.JobId; });
    noteJobsSeen(history);

    // Jobs that signals announced but the history does not hold: purged already (a server
    // that keeps no history, or a history limit).
    for (auto& [id, queue] : m_listener->takeSignalledJobs()) {
        if (id < firstJobId)
            continue;
        auto at = std::lower_bound(history.begin(), history.end(), id,
            [](const HistoryEntry& e, std::uint32_t value) { return e.JobId < value; });
        if (at == history.end() || at->JobId != id)
            history.insert(at, HistoryEntry { id, queue, JobPhase::Gone, 0 });
    }
    return { spoolerr::Success, std::move(history) };
}

SpoolResult<std::vector<HistoryEntry>> CupsSpooler::Impl::openJobs()
{
    const Answer answer = request(ipp::getJobs(ipp::ServerUri, "not-completed", historyAttributes));
    if (!answer)
        return { answer.status == IPP_STATUS_ERROR_NOT_FOUND ? spoolerr::Success : answer.error, {} };
    std::vector<HistoryEntry> jobs = readHistory(answer.get(), 0);
    std::sort(jobs.begin(), jobs.end(), [](const HistoryEntry& a, const HistoryEntry& b) { return a.JobId < b.JobId; });
    noteJobsSeen(jobs);
    return { spoolerr::Success, std::move(jobs) };
}

SpoolResult<std::optional<HistoryEntry>> CupsSpooler::Impl::historyEntry(std::uint32_t jobId)
{
    if (jobId == 0)
        return { spoolerr::Success, std::nullopt };
    // The first job from this id on, which is this one while the history holds it.
    const Answer answer = request(ipp::getJobs(ipp::ServerUri, "all", historyAttributes, jobId, 1));
    if (!answer)
        return { answer.status == IPP_STATUS_ERROR_NOT_FOUND ? spoolerr::Success : answer.error, std::nullopt };
    std::vector<HistoryEntry> jobs = readHistory(answer.get(), jobId);
    noteJobsSeen(jobs);
    for (auto& job : jobs) {
        if (job.JobId == jobId)
            return { spoolerr::Success, std::move(job) };
    }
    return { spoolerr::Success, std::nullopt };
}

SpoolResult<std::uint32_t> CupsSpooler::Impl::firstJobFrom(
    std::uint32_t jobId, std::int64_t* created, std::string* uuid)
{
    if (created)
        *created = 0;
    if (uuid)
        uuid->clear();
    static const char* const idOnly[] = { "job-id", "time-at-creation", "job-uuid" };
    const Answer answer = request(ipp::getJobs(ipp::ServerUri, "all", idOnly, jobId, 1));
    if (!answer)
        return { answer.status == IPP_STATUS_ERROR_NOT_FOUND ? spoolerr::Success : answer.error, 0 };
    ipp_t* response = answer.get();
    std::uint32_t found = 0, id = 0;
    std::int64_t madeAt = 0;
    std::string identity;
    auto take = [&] {
        if (id >= jobId && id > 0 && (found == 0 || id < found)) {
            found = id;
            if (created)
                *created = madeAt;
            if (uuid)
                *uuid = identity;
        }
        id = 0;
        madeAt = 0;
        identity.clear();
    };
    for (ipp_attribute_t* attr = ippFirstAttribute(response); attr; attr = ippNextAttribute(response)) {
        const char* name = ippGetName(attr);
        if (!name) {
            take();
            continue;
        }
        if (ippGetGroupTag(attr) != IPP_TAG_JOB)
            continue;
        if (std::string_view(name) == "job-id")
            id = static_cast<std::uint32_t>(std::max(0, ippGetInteger(attr, 0)));
        else if (std::string_view(name) == "time-at-creation")
            madeAt = integer(attr).value_or(0);
        else if (std::string_view(name) == "job-uuid")
            identity = jobUuid(attr);
    }
    take();
    return { spoolerr::Success, found };
}

SpoolResult<HistoryJob> CupsSpooler::Impl::historyJob(PrinterHandle handle, std::uint32_t jobId)
{
    auto it = m_printers.find(handle);
    if (it == m_printers.end())
        return { spoolerr::InvalidHandle, {} };
    const Answer answer = request(ipp::getJobAttributes(jobId, jobAttributes));
    if (!answer)
        return { answer.error, {} };
    ipp_t* response = answer.get();
    HistoryJob result;
    Mapped mapped = mapJob(response, it->second);
    std::optional<JobInfo2>& job = mapped.job;
    const Count count = mapped.count;
    result.pages = mapped.source;
    result.pageDetail = std::move(mapped.detail);
    const std::int64_t created = integer(ippFindAttribute(response, "time-at-creation", IPP_TAG_INTEGER)).value_or(0);
    const std::string uuid = jobUuid(ippFindAttribute(response, "job-uuid", IPP_TAG_URI));
    if (job && count != Count::Counted) {
        // Seen printing and not given out yet: kept, for a crash of cupsd that forgets the job
        // while its backend prints on.
        SeenPrinting& seen = m_seenPrinting[jobId];
        seen.job = *job;
        seen.created = created;
        seen.uuid = uuid;
        seen.impressions = std::max(
            0, integer(ippFindAttribute(response, "job-impressions-completed", IPP_TAG_INTEGER)).value_or(0));
        seen.sheets = std::max(
            0, integer(ippFindAttribute(response, "job-media-sheets-completed", IPP_TAG_INTEGER)).value_or(0));
        while (m_seenPrinting.size() > kSeenPrintingKept)
            m_seenPrinting.erase(m_seenPrinting.begin());
    }
    if (!job)
        return { spoolerr::InvalidParameter, {} };
    if (count == Count::Pending)
        return { spoolerr::CountPending, {} };
    if (count == Count::NotKept)
        return { spoolerr::Busy, {} }; // still printing: its counters are not final yet
    m_seenPrinting.erase(jobId);
    counter().forgetSight(jobId, created, uuid);
    result.info = std::move(*job);
    return { spoolerr::Success, std::move(result) };
}

namespace {

// Whether the job seen (made at created, with identity uuid) is the job the history holds now.
bool isStanding(std::int64_t created, const std::string& uuid, const HistoryEntry& standing)
{
    if (!uuid.empty() && !standing.uuid.empty())
        return uuid == standing.uuid;
    return created == standing.created;
}

} // namespace

SpoolResult<HistoryJob> CupsSpooler::Impl::forgottenJob(std::uint32_t jobId, const HistoryEntry* standing)
{
    auto it = m_lost.find(jobId);
    if (it == m_lost.end()) {
        // Taken apart at once: after a crash the id may name a new job that prints now.
        auto seen = m_seenPrinting.find(jobId);
        if (seen != m_seenPrinting.end()) {
            if (standing && isStanding(seen->second.created, seen->second.uuid, *standing))
                return { spoolerr::FileNotFound, {} };
            it = m_lost.emplace(jobId, std::move(seen->second)).first;
            m_seenPrinting.erase(seen);
            // Given out from here: what the fetch kept of it must not give it out again.
            counter().forgetSight(jobId, it->second.created, it->second.uuid);
        } else {
            // Signalled printing, and lost before a look asked for it: what the fetch kept of it
            // when the job was first seen.
            auto sight = counter().printedSight(jobId, standing != nullptr, standing ? standing->created : 0,
                standing ? standing->uuid : std::string());
            if (!sight)
                return { spoolerr::FileNotFound, {} };
            const Printer printer = printerNamed(cupsmap::queueOfPrinterUri(
                text(ippFindAttribute(sight.get(), "job-printer-uri", IPP_TAG_URI)).value_or(std::string())));
            std::optional<JobInfo2> job = mapJob(sight.get(), printer, false).job;
            if (!job)
                return { spoolerr::FileNotFound, {} };
            SeenPrinting lost;
            lost.job = std::move(*job);
            lost.created = integer(ippFindAttribute(sight.get(), "time-at-creation", IPP_TAG_INTEGER)).value_or(0);
            lost.uuid = jobUuid(ippFindAttribute(sight.get(), "job-uuid", IPP_TAG_URI));
            counter().forgetSight(jobId, lost.created, lost.uuid);
            it = m_lost.emplace(jobId, std::move(lost)).first;
        }
    }
    const SeenPrinting& seen = it->second;
    HistoryJob result;
    result.info = seen.job;
    JobInfo2& job = result.info;
    const DevMode dm = job.pDevMode.value_or(DevMode {});
    // Read before the outcome: a count that ends after it was found pending moves it on.
    const std::uint64_t finished = counter().finished();
    CupsJobCounter::Outcome outcome;
    const auto held = counter().held(jobId, seen.created, seen.uuid, outcome);
    if (held == CupsJobCounter::Held::Pending) {
        if (!m_pendingSince)
            m_pendingSince = finished;
        return { spoolerr::CountPending, {} };
    }
    if (held == CupsJobCounter::Held::Done && outcome.kind == CupsJobCounter::Outcome::Kind::Counted) {
        job.TotalPages = outcome.pages;
        if (outcome.bytes > 0)
            job.Size = static_cast<std::uint32_t>(std::min<std::uint64_t>(outcome.bytes, 0xFFFFFFFFu));
        result.pages = PageSource::Document;
    } else {
        // What cupsd's filters had counted when the job was last seen: the backend may have
        // printed more after cupsd lost it.
        job.TotalPages = cupsmap::pagesFromCounters(seen.impressions, seen.sheets, dm.dmCopies,
            dm.dmDuplex == dmconst::DuplexVertical || dm.dmDuplex == dmconst::DuplexHorizontal);
        result.pages = job.TotalPages > 0 ? PageSource::SpoolerCounters : PageSource::Unknown;
        result.pageDetail = held == CupsJobCounter::Held::Done
            ? outcome.detail
            : std::string("cupsd lost the job before its documents could be had");
    }
    job.Status = cupsmap::statusFromJobState(cupsmap::ippjob::Completed);
    m_lost.erase(it);
    return { spoolerr::Success, std::move(result) };
}

void CupsSpooler::Impl::jobSettled(const HistoryEntry& job)
{
    auto seen = m_seenPrinting.find(job.JobId);
    if (seen != m_seenPrinting.end() && isStanding(seen->second.created, seen->second.uuid, job))
        m_seenPrinting.erase(seen);
    if (m_counter)
        m_counter->forgetSight(job.JobId, job.created, job.uuid);
}

CupsSpooler::Impl::Printer CupsSpooler::Impl::printerNamed(const std::string& name)
{
    for (const auto& [handle, printer] : m_printers) {
        if (printer.name == name)
            return printer;
    }
    Printer printer;
    printer.name = name;
    auto opened = openPrinter(name);
    if (opened.ok()) {
        printer = m_printers[opened.value];
        closePrinter(opened.value);
    }
    return printer;
}

CupsSpooler::Impl::Mapped CupsSpooler::Impl::mapJob(ipp_t* response, const Printer& printer, bool countPages)
{
    Mapped mapped;
    ipp_attribute_t* first = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER);
    if (!first)
        return mapped;
    // Get-Jobs was asked for one job: its attributes are the only job attributes.
    auto find = [&](const char* name, ipp_tag_t tag) { return ippFindAttribute(response, name, tag); };

    JobInfo2 job;
    int jobId = ippGetInteger(first, 0);
    job.JobId = static_cast<std::uint32_t>(jobId);
    int jobState = integer(find("job-state", IPP_TAG_ENUM)).value_or(cupsmap::ippjob::Pending);
    job.Status = cupsmap::statusFromJobState(jobState);
    job.pPrinterName = printer.name;
    if (auto host = text(find("job-originating-host-name", IPP_TAG_ZERO)))
        job.pMachineName = cupsmap::machineNameFromHost(*host, m_localHost);
    job.pUserName = text(find("job-originating-user-name", IPP_TAG_ZERO));
    job.pNotifyName = job.pUserName;
    job.pDocument = text(find("job-name", IPP_TAG_ZERO));
    job.pDatatype = text(find("document-format", IPP_TAG_MIMETYPE));
    // CUPS has no print processor and no processor parameters.
    job.pPrintProcessor = std::nullopt;
    job.pParameters = std::nullopt;
    job.pDriverName = printer.makeAndModel;
    job.pStatus = std::nullopt;
    job.Priority = static_cast<std::uint32_t>(integer(find("job-priority", IPP_TAG_INTEGER)).value_or(50));
    job.Position = 1;
    int created = integer(find("time-at-creation", IPP_TAG_INTEGER)).value_or(0);
    if (created > 0)
        job.Submitted = cupsmap::localSystemTime(static_cast<std::time_t>(created));
    const int impressions = std::max(0, integer(find("job-impressions-completed", IPP_TAG_INTEGER)).value_or(0));
    const int sheets = std::max(0, integer(find("job-media-sheets-completed", IPP_TAG_INTEGER)).value_or(0));
    job.PagesPrinted = static_cast<std::uint32_t>(impressions);
    std::uint64_t size
        = static_cast<std::uint64_t>(std::max(0, integer(find("job-k-octets", IPP_TAG_INTEGER)).value_or(0))) * 1024;

    DevMode dm;
    std::optional<cupsmap::Paper> paper
        = paperOf(find("media", IPP_TAG_ZERO), find("media-col", IPP_TAG_BEGIN_COLLECTION));
    if (!paper)
        paper = printer.paper;
    if (!paper)
        paper = cupsmap::paperFromMedia("iso_a4_210x297mm");
    if (paper) {
        dm.dmPaperSize = paper->code;
        dm.dmFormName = paper->formName;
        dm.dmPaperWidth = paper->widthTenths;
        dm.dmPaperLength = paper->lengthTenths;
        dm.dmFields |= dmfield::PaperSize | dmfield::PaperWidth | dmfield::PaperLength | dmfield::FormName;
    }

    std::optional<std::int16_t> duplex;
    if (auto sides = text(find("sides", IPP_TAG_KEYWORD)))
        duplex = cupsmap::duplexFromSides(*sides);
    dm.dmDuplex = duplex.value_or(printer.duplex.value_or(dmconst::Simplex));
    dm.dmFields |= dmfield::Duplex;

    if (auto mode = text(find("print-color-mode", IPP_TAG_KEYWORD)))
        dm.dmColor = cupsmap::colorFromColorMode(*mode);
    else
        dm.dmColor = printer.color;
    dm.dmFields |= dmfield::Color;

    int copies = integer(find("copies", IPP_TAG_INTEGER)).value_or(printer.copies.value_or(1));
    dm.dmCopies = static_cast<std::int16_t>(std::clamp(copies, 1, 32767));
    dm.dmFields |= dmfield::Copies;

    std::optional<std::int16_t> orientation;
    if (auto requested = integer(find("orientation-requested", IPP_TAG_ENUM)))
        orientation = cupsmap::orientationFromIpp(*requested);
    if (!orientation) {
        // "lp -o landscape" sends a boolean of its own instead of orientation-requested.
        ipp_attribute_t* landscape = find("landscape", IPP_TAG_ZERO);
        if (landscape && ippGetValueTag(landscape) == IPP_TAG_BOOLEAN && ippGetBoolean(landscape, 0))
            orientation = dmconst::Landscape;
    }
    dm.dmOrientation = orientation.value_or(printer.orientation.value_or(dmconst::Portrait));
    dm.dmFields |= dmfield::Orientation;

    std::optional<Resolution> resolution = resolutionOf(find("printer-resolution", IPP_TAG_RESOLUTION));
    if (!resolution)
        resolution = printer.resolution;
    if (resolution) {
        dm.dmPrintQuality = static_cast<std::int16_t>(std::min(resolution->x, 32767));
        dm.dmYResolution = static_cast<std::int16_t>(std::min(resolution->y, 32767));
        dm.dmFields |= dmfield::PrintQuality | dmfield::YResolution;
    }
    job.pDevMode = dm;

    // Only a printing (or finished) job is ever recorded, so only those need their count
    // now; the count was started when the job was first seen.
    if (countPages && job.Status >= jobstatus::Printing) {
        const int documents = integer(find("number-of-documents", IPP_TAG_INTEGER)).value_or(1);
        // Read before the outcome: a count that ends after it was found pending moves it on.
        const std::uint64_t finished = counter().finished();
        auto outcome = counter().outcome(job.JobId, created, documents, jobUuid(find("job-uuid", IPP_TAG_URI)));
        if (!outcome) {
            mapped.count = Count::Pending;
            if (!m_pendingSince)
                m_pendingSince = finished;
        } else if (outcome->kind == CupsJobCounter::Outcome::Kind::Counted) {
            job.TotalPages = outcome->pages;
            if (outcome->bytes > 0)
                size = outcome->bytes;
        } else if (jobState >= cupsmap::ippjob::Canceled) {
            // The documents cannot be counted, but the job is over: what cupsd's filters
            // counted while it printed is all there is.
            job.TotalPages = cupsmap::pagesFromCounters(impressions, sheets, dm.dmCopies,
                dm.dmDuplex == dmconst::DuplexVertical || dm.dmDuplex == dmconst::DuplexHorizontal);
            mapped.source = job.TotalPages > 0 ? PageSource::SpoolerCounters : PageSource::Unknown;
            mapped.detail = outcome->detail;
        } else {
            mapped.count = Count::NotKept; // its counters are not final while it prints
        }
    }
    job.Size = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, 0xFFFFFFFFu));
    mapped.job = std::move(job);
    return mapped;
}

CupsJobCounter& CupsSpooler::Impl::counter()
{
    if (!m_counter) {
        CupsJobCounter::Options options;
        options.host = m_host;
        options.port = m_port;
        options.timeout = m_options.timeout;
        options.counter = m_options.counting;
        options.sightAttributes.assign(std::begin(jobAttributes), std::end(jobAttributes));
        // As root on the scheduler's machine, its spool folder is watched: a raw queue's
        // document is held before cupsd can delete it.
        if (m_options.watchSpoolFolder && ::geteuid() == 0) {
            if (auto root = CupsSpoolWatch::requestRootOf(m_host, m_port))
                options.requestRoot = *root;
            else
                std::fprintf(stderr,
                    "CUPS: the spool folder of the scheduler at %s is not known here; documents are "
                    "fetched from cupsd only\n",
                    m_host.c_str());
        }
        m_counter = std::make_unique<CupsJobCounter>(std::move(options));
    }
    return *m_counter;
}

void CupsSpooler::Impl::noteJobsSeen(const std::vector<HistoryEntry>& jobs)
{
    std::vector<std::uint32_t> ids;
    for (const auto& job : jobs) {
        if (job.phase == JobPhase::Waiting || job.phase == JobPhase::Printing || job.phase == JobPhase::Printed)
            ids.push_back(job.JobId);
    }
    if (!ids.empty())
        counter().note(ids);
}

bool CupsSpooler::Impl::waitForChange(std::chrono::milliseconds timeout)
{
    // A count that finishes is a change for the caller: the job it held back can be
    // recorded now, also when it finished before this wait began.
    if (m_pendingSince && m_counter && m_counter->finished() != *m_pendingSince) {
        m_pendingSince.reset();
        return true;
    }
    if (!m_counter || !m_counter->busy()) {
        if (!m_pendingSince)
            return m_listener->wait(timeout);
    }
    const std::uint64_t finished = m_pendingSince.value_or(m_counter->finished());
    const auto deadline = Clock::now() + timeout;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        if (!m_counter->busy() && m_counter->finished() == finished)
            return m_listener->wait(left);
        if (m_listener->wait(std::min(left, CountWaitSlice)))
            return true;
        if (m_counter->finished() != finished) {
            m_pendingSince.reset();
            return true;
        }
    }
}

// --- public face ------------------------------------------------------------------------

CupsSpooler::CupsSpooler()
    : CupsSpooler(Options {})
{
}

CupsSpooler::CupsSpooler(Options options)
    : m_impl(std::make_unique<Impl>(std::move(options)))
{
}

CupsSpooler::~CupsSpooler() = default;

SpoolResult<std::vector<PrinterInfo>> CupsSpooler::enumPrinters()
{
    return m_impl->enumPrinters();
}

std::string CupsSpooler::address() const
{
    return m_impl->address();
}

SpoolResult<PrinterHandle> CupsSpooler::openPrinter(const std::string& name)
{
    return m_impl->openPrinter(name);
}

void CupsSpooler::closePrinter(PrinterHandle handle)
{
    m_impl->closePrinter(handle);
}

SpoolResult<std::optional<JobInfo2>> CupsSpooler::firstJob(PrinterHandle handle)
{
    return m_impl->firstJob(handle);
}

SpoolResult<std::vector<HistoryEntry>> CupsSpooler::jobHistory(std::uint32_t firstJobId)
{
    return m_impl->jobHistory(firstJobId);
}

SpoolResult<HistoryJob> CupsSpooler::historyJob(PrinterHandle handle, std::uint32_t jobId)
{
    return m_impl->historyJob(handle, jobId);
}

SpoolResult<HistoryJob> CupsSpooler::forgottenJob(std::uint32_t jobId, const HistoryEntry* standing)
{
    return m_impl->forgottenJob(jobId, standing);
}

void CupsSpooler::jobSettled(const HistoryEntry& job)
{
    m_impl->jobSettled(job);
}

bool CupsSpooler::waitForChange(std::chrono::milliseconds timeout)
{
    return m_impl->waitForChange(timeout);
}

std::string CupsSpooler::changeSubscription() const
{
    return m_impl->listener().subscriptionHandle();
}

void CupsSpooler::endLeftSubscription(const std::string& handle)
{
    m_impl->listener().endLeftSubscription(handle);
}

bool CupsSpooler::notificationsActive() const
{
    return m_impl->notificationsActive();
}

SpoolResult<std::vector<CupsSpooler::Queue>> CupsSpooler::queues()
{
    return m_impl->queues();
}

SpoolResult<std::vector<HistoryEntry>> CupsSpooler::openJobs()
{
    return m_impl->openJobs();
}

SpoolResult<std::uint32_t> CupsSpooler::firstJobFrom(std::uint32_t jobId, std::int64_t* created, std::string* uuid)
{
    return m_impl->firstJobFrom(jobId, created, uuid);
}

SpoolResult<std::optional<HistoryEntry>> CupsSpooler::historyEntry(std::uint32_t jobId)
{
    return m_impl->historyEntry(jobId);
}

void CupsInterrupt::interrupt()
{
    std::lock_guard lock(m_lock);
    m_interrupted = true;
    m_cancel = 1;
    if (m_http)
        httpShutdown(m_http);
}

void CupsInterrupt::reset()
{
    std::lock_guard lock(m_lock);
    m_interrupted = false;
    m_cancel = 0;
}

bool CupsInterrupt::interrupted() const
{
    std::lock_guard lock(m_lock);
    return m_interrupted;
}

std::unique_ptr<Spooler> createSystemSpooler()
{
    return std::make_unique<CupsSpooler>();
}

} // namespace olm
