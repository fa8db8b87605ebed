#include "spooler_cups_impl.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cups/cups.h>
#include <unistd.h>

namespace olm {

using cupsattr::errorForStatus;
using cupsattr::jobAttributes;

namespace {

using Clock = std::chrono::steady_clock;

// While a count runs, a wait looks this often whether it has finished.
constexpr std::chrono::milliseconds CountWaitSlice { 20 };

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

CupsSpooler::Impl::Impl(Options options)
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

CupsSpooler::Impl::~Impl()
{
    m_listener.reset(); // cancels the subscription over the connection
    closeConnection();
}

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

// --- counting and waiting ---------------------------------------------------------------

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
    auto found = m_impl->firstJobFrom(jobId);
    if (created)
        *created = found.value.created;
    if (uuid)
        *uuid = std::move(found.value.uuid);
    return { found.error, found.value.id };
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
