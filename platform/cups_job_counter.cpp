#include "cups_job_counter.h"

#include "cups_mapping.h"
#include "ipp_request.h"
#include "ipp_values.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cups/cups.h>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace olm {

namespace {

using Clock = std::chrono::steady_clock;

// How long a queue's driver description (or the knowledge that it has none) is reused.
constexpr std::chrono::seconds PpdKeptFor { 60 };

int abortOnTimeout(http_t*, void*)
{
    return 0;
}

// An unnamed temporary file only this process can reach.
int temporaryFile()
{
    const char* dir = "/tmp";
    int fd = ::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    char name[] = "/tmp/olm-document-XXXXXX";
    fd = ::mkostemp(name, O_CLOEXEC);
    if (fd >= 0)
        ::unlink(name);
    return fd;
}

// A new unnamed file with the whole content of fd (read without moving its offset); -1 on
// failure.
int copyOfFile(int fd)
{
    const int copy = temporaryFile();
    if (copy < 0)
        return -1;
    char buffer[16384];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(copy);
            return -1;
        }
        if (n == 0)
            break;
        for (ssize_t written = 0; written < n;) {
            const ssize_t w = ::write(copy, buffer + written, static_cast<std::size_t>(n - written));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                ::close(copy);
                return -1;
            }
            written += w;
        }
        at += n;
    }
    return copy;
}

std::uint64_t fileSize(int fd)
{
    struct stat st { };
    return ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// A value quoted as cupsParseOptions reads it back.
std::string optionValue(std::string value)
{
    if (value.find_first_of(" \t'\"\\") == std::string::npos && !value.empty())
        return value;
    std::string quoted = "'";
    for (char c : value) {
        if (c == '\'' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "'";
}

// Attributes of a job that are not options for its filters, or that the counting applies
// itself (copies, page selection and number-up come after the filter's count).
bool filterOption(std::string_view name)
{
    static constexpr std::string_view prefixes[] = { "job-", "time-", "date-", "number-of-", "document-", "printer-",
        "compression", "copies", "page-ranges", "page-set", "number-up", "output-order", "outputorder",
        "multiple-document-handling", "page-border", "mirror" };
    for (auto prefix : prefixes) {
        if (name.substr(0, prefix.size()) == prefix)
            return false;
    }
    return true;
}

// The job's options as cupsd passes them to its filters: "name=value" for every job
// template attribute.
std::string filterOptions(ipp_t* job)
{
    std::string options;
    for (ipp_attribute_t* attr = ippFirstAttribute(job); attr; attr = ippNextAttribute(job)) {
        const char* name = ippGetName(attr);
        if (!name || ippGetGroupTag(attr) != IPP_TAG_JOB || !filterOption(name))
            continue;
        std::string value;
        for (int i = 0; i < ippGetCount(attr); ++i) {
            if (i > 0)
                value += ',';
            switch (ippGetValueTag(attr)) {
            case IPP_TAG_INTEGER:
            case IPP_TAG_ENUM:
                value += std::to_string(ippGetInteger(attr, i));
                break;
            case IPP_TAG_BOOLEAN:
                value += ippGetBoolean(attr, i) ? "true" : "false";
                break;
            case IPP_TAG_RANGE: {
                int upper = 0;
                int lower = ippGetRange(attr, i, &upper);
                value += std::to_string(lower) + "-" + std::to_string(upper);
                break;
            }
            case IPP_TAG_RESOLUTION: {
                int y = 0;
                ipp_res_t units = IPP_RES_PER_INCH;
                int x = ippGetResolution(attr, i, &y, &units);
                value += std::to_string(x) + "x" + std::to_string(y) + (units == IPP_RES_PER_INCH ? "dpi" : "dpcm");
                break;
            }
            case IPP_TAG_KEYWORD:
            case IPP_TAG_NAME:
            case IPP_TAG_NAMELANG:
            case IPP_TAG_TEXT:
            case IPP_TAG_TEXTLANG:
            case IPP_TAG_URI:
            case IPP_TAG_MIMETYPE:
            case IPP_TAG_STRING:
                if (const char* s = ippGetString(attr, i, nullptr))
                    value += s;
                break;
            default:
                value.clear();
                i = ippGetCount(attr);
                break;
            }
        }
        if (value.empty())
            continue;
        if (!options.empty())
            options += ' ';
        options += std::string(name) + "=" + optionValue(value);
    }
    return options;
}

std::optional<int> integer(ipp_t* job, const char* name)
{
    return ipp::integer(ippFindAttribute(job, name, IPP_TAG_ZERO));
}

std::string text(ipp_t* job, const char* name)
{
    return ipp::text(ippFindAttribute(job, name, IPP_TAG_ZERO)).value_or("");
}

} // namespace

struct CupsJobCounter::Connection {
    std::string host;
    int port = 0;
    std::chrono::milliseconds timeout;
    ipp::Http http;
    struct Ppd {
        int fd = -1; // -1: the queue has none (raw)
        Clock::time_point at;
    };
    std::map<std::string, Ppd> ppds;

    ~Connection()
    {
        close();
        for (auto& [name, ppd] : ppds) {
            if (ppd.fd >= 0)
                ::close(ppd.fd);
        }
    }
    http_t* get()
    {
        if (!http) {
            http.reset(httpConnect2(host.c_str(), port, nullptr, AF_UNSPEC, cupsEncryption(), 1,
                static_cast<int>(timeout.count()), nullptr));
            if (http)
                httpSetTimeout(http.get(), static_cast<double>(timeout.count()) / 1000.0, abortOnTimeout, nullptr);
        }
        return http.get();
    }
    void close() { http.reset(); }
    enum class Result { Ok, Refused, Failed };
    // What cupsd said to a request: the response only when it is Ok.
    struct Answer {
        Result result = Result::Failed;
        Ipp response;
    };
    // A request whose answer body goes to fd (or is none when fd is -1).
    Answer send(Ipp request, int fd = -1)
    {
        http_t* h = get();
        if (!h)
            return {};
        // cupsDoIORequest and cupsDoRequest free the request whatever happens.
        Ipp answer(
            fd >= 0 ? cupsDoIORequest(h, request.release(), "/", -1, fd) : cupsDoRequest(h, request.release(), "/"));
        const ipp_status_t status = answer ? ippGetStatusCode(answer.get()) : cupsLastError();
        if (answer && status <= IPP_STATUS_OK_EVENTS_COMPLETE)
            return { Result::Ok, std::move(answer) };
        if (!answer && status != IPP_STATUS_ERROR_NOT_FOUND && status != IPP_STATUS_ERROR_FORBIDDEN
            && status != IPP_STATUS_ERROR_NOT_AUTHORIZED && status != IPP_STATUS_ERROR_NOT_POSSIBLE) {
            close(); // a connection in an unknown state: start afresh
            return {};
        }
        return { Result::Refused, nullptr };
    }
    // The queue's driver description; -1 for a queue without one (raw). nullopt when cupsd
    // could not be asked.
    std::optional<int> ppd(const std::string& queue, const std::string& printerUri)
    {
        auto it = ppds.find(queue);
        if (it != ppds.end() && Clock::now() - it->second.at < PpdKeptFor)
            return it->second.fd;
        int fd = temporaryFile();
        if (fd < 0)
            return std::nullopt;
        Ipp request(ippNewRequest(IPP_OP_CUPS_GET_PPD));
        ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri.c_str());
        const Result result = send(std::move(request), fd).result;
        if (result == Result::Failed) {
            ::close(fd);
            return std::nullopt;
        }
        if (result == Result::Refused || fileSize(fd) == 0) {
            ::close(fd);
            fd = -1;
        }
        if (it != ppds.end() && it->second.fd >= 0)
            ::close(it->second.fd);
        ppds[queue] = { fd, Clock::now() };
        return fd;
    }
};

CupsJobCounter::CupsJobCounter(Options options)
    : m_options(std::move(options))
    , m_counter(m_options.counter)
{
    if (!m_options.requestRoot.empty()) {
        m_watch = std::make_unique<CupsSpoolWatch>(m_options.requestRoot);
        if (!m_watch->active()) {
            std::fprintf(stderr,
                "CUPS: the spool folder %s cannot be watched (%s); documents are fetched from cupsd only\n",
                m_options.requestRoot.c_str(), std::strerror(errno));
            m_watch.reset();
        }
    }
    for (int i = 0; i < std::max(1, m_options.fetchingThreads); ++i) {
        auto connection = std::make_unique<Connection>();
        connection->host = m_options.host;
        connection->port = m_options.port;
        connection->timeout = m_options.timeout;
        Connection& c = *connection;
        m_connections.push_back(std::move(connection));
        m_fetchers.emplace_back([this, &c] { fetchLoop(c); });
    }
    m_options.quickThreads = std::max(1, m_options.quickThreads);
    m_options.slowThreads = std::max(0, m_options.slowThreads);
    const std::size_t threads = static_cast<std::size_t>(m_options.quickThreads + m_options.slowThreads);
    m_running.resize(threads);
    for (std::size_t i = 0; i < threads; ++i)
        m_counters.emplace_back([this, i] { countLoop(i); });
}

CupsJobCounter::~CupsJobCounter()
{
    {
        std::lock_guard lock(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    m_countWake.notify_all();
    for (auto& t : m_fetchers)
        t.join();
    for (auto& t : m_counters)
        t.join();
    for (auto& task : m_toCount) {
        for (auto& d : task.documents)
            ::close(d.fd);
    }
}

void CupsJobCounter::note(const std::vector<std::uint32_t>& jobIds)
{
    bool added = false;
    {
        std::lock_guard lock(m_lock);
        for (auto id : jobIds) {
            if (m_queued.count(id) || m_created.count(id))
                continue;
            m_queued.insert(id);
            m_toFetch.push_back(id);
            added = true;
        }
    }
    if (added)
        m_wake.notify_all();
}

namespace {

// Whether an entry's job and the one asked for are two jobs: same id and second, other uuid.
bool otherJob(const std::string& kept, const std::string& asked)
{
    return !kept.empty() && !asked.empty() && kept != asked;
}

} // namespace

std::optional<CupsJobCounter::Outcome> CupsJobCounter::outcome(
    std::uint32_t jobId, std::int64_t created, int documents, const std::string& uuid)
{
    std::unique_lock lock(m_lock);
    auto it = m_entries.find({ jobId, created });
    if (it != m_entries.end() && otherJob(it->second.uuid, uuid)) {
        m_entries.erase(it); // an earlier job of the same id and second
        it = m_entries.end();
    }
    if (it != m_entries.end()) {
        if (!it->second.outcome || it->second.documents >= documents)
            return it->second.outcome;
        m_entries.erase(it); // a document arrived after the count: count the job again
    }
    // Not taken up, taken up as another job of the same id (numbering started afresh) or
    // counted before its last document came: fetched now.
    m_created.erase(jobId);
    if (!m_queued.count(jobId)) {
        m_queued.insert(jobId);
        m_toFetch.push_back(jobId);
        lock.unlock();
        m_wake.notify_one();
    }
    return std::nullopt;
}

CupsJobCounter::Holding CupsJobCounter::held(std::uint32_t jobId, std::int64_t created, const std::string& uuid) const
{
    std::lock_guard lock(m_lock);
    auto it = m_entries.find({ jobId, created });
    if (it != m_entries.end() && otherJob(it->second.uuid, uuid))
        return { Held::None, {} }; // counted as another job of the same id and second
    if (it != m_entries.end()) {
        if (!it->second.outcome)
            return { Held::Pending, {} };
        return { Held::Done, *it->second.outcome };
    }
    // A fetch under way may still get the job's attributes and documents.
    return { m_queued.count(jobId) ? Held::Pending : Held::None, {} };
}

namespace {

constexpr std::size_t MarksPerSight = 4;
// A mark waits this long for the fetch of its job's sight (the fetch starts with the same
// signal, so it comes within a request or two); then it belongs to no job that can be had.
constexpr std::int64_t MarkWaitsSeconds = 600;

} // namespace

void CupsJobCounter::keepSight(const Key& key, const std::string& uuid, ipp_t* job)
{
    if (m_options.keptSights == 0)
        return;
    auto found = m_sights.find(key);
    if (found != m_sights.end() && !otherJob(found->second.uuid, uuid))
        return; // the first sight stands: the job as it was before cupsd could lose it
    if (auto settled = m_settled.find(key); settled != m_settled.end() && !otherJob(settled->second, uuid))
        return;
    Sight sight;
    sight.job.reset(ippNew());
    std::vector<const char*> names;
    for (const auto& name : m_options.sightAttributes)
        names.push_back(name.c_str());
    ippCopyAttributes(
        sight.job.get(), job, 0,
        [](void* context, ipp_t*, ipp_attribute_t* attr) -> int {
            const auto& wanted = *static_cast<const std::vector<const char*>*>(context);
            const char* name = ippGetName(attr);
            return name && ippGetGroupTag(attr) == IPP_TAG_JOB
                && std::any_of(wanted.begin(), wanted.end(), [&](const char* w) { return std::strcmp(w, name) == 0; });
        },
        &names);
    sight.uuid = uuid;
    sight.printer = cupsmap::queueOfPrinterUri(text(job, "job-printer-uri"));
    sight.title = text(job, "job-name");
    sight.order = ++m_order;
    // Marks that came before the fetch: those of this job, not of an earlier one of the id.
    if (auto waiting = m_marksWaiting.find(key.first); waiting != m_marksWaiting.end()) {
        auto& marks = waiting->second;
        for (auto it = marks.begin(); it != marks.end();) {
            if (it->at >= key.second && it->printer == sight.printer && it->title == sight.title) {
                if (sight.marks.size() < MarksPerSight)
                    sight.marks.push_back(it->at);
                it = marks.erase(it);
                --m_marksWaitingCount;
            } else {
                ++it;
            }
        }
        if (marks.empty())
            m_marksWaiting.erase(waiting);
    }
    m_sights[key] = std::move(sight);
    while (m_sights.size() > m_options.keptSights) {
        auto oldest = std::min_element(m_sights.begin(), m_sights.end(),
            [](const auto& a, const auto& b) { return a.second.order < b.second.order; });
        m_sights.erase(oldest);
    }
}

void CupsJobCounter::notePrinting(
    std::uint32_t jobId, const std::string& printer, const std::string& title, std::int64_t at)
{
    std::lock_guard lock(m_lock);
    // The newest sight of the id that the signal can be of.
    Sight* target = nullptr;
    for (auto it = m_sights.lower_bound({ jobId, std::numeric_limits<std::int64_t>::min() });
         it != m_sights.end() && it->first.first == jobId; ++it) {
        if (it->first.second <= at && it->second.printer == printer && it->second.title == title)
            target = &it->second;
    }
    if (target) {
        if (target->marks.size() < MarksPerSight && (target->marks.empty() || target->marks.back() != at))
            target->marks.push_back(at);
        return;
    }
    // Its sight is not fetched yet: the mark waits for it, a bounded while.
    for (auto it = m_marksWaiting.begin(); it != m_marksWaiting.end();) {
        auto& marks = it->second;
        const auto before = marks.size();
        std::erase_if(marks, [&](const Mark& m) { return m.at < at - MarkWaitsSeconds; });
        m_marksWaitingCount -= before - marks.size();
        it = marks.empty() ? m_marksWaiting.erase(it) : std::next(it);
    }
    auto& marks = m_marksWaiting[jobId];
    if (marks.size() >= MarksPerSight || m_marksWaitingCount >= m_options.keptSights)
        return;
    marks.push_back({ printer, title, at });
    ++m_marksWaitingCount;
}

CupsJobCounter::Ipp CupsJobCounter::printedSight(
    std::uint32_t jobId, bool standing, std::int64_t standingCreated, const std::string& standingUuid)
{
    std::lock_guard lock(m_lock);
    auto first = m_sights.lower_bound({ jobId, std::numeric_limits<std::int64_t>::min() });
    auto last = m_sights.lower_bound({ jobId + 1, std::numeric_limits<std::int64_t>::min() });
    if (jobId == std::numeric_limits<std::uint32_t>::max())
        last = m_sights.end();
    for (auto it = last; it != first;) {
        --it;
        const std::int64_t created = it->first.second;
        Sight& sight = it->second;
        if (standing) {
            const bool same = !sight.uuid.empty() && !standingUuid.empty() ? sight.uuid == standingUuid
                                                                           : created == standingCreated;
            if (same)
                continue; // the job seen is still there
        }
        const bool marked = std::any_of(sight.marks.begin(), sight.marks.end(),
            [&](std::int64_t at) { return at >= created && (!standing || at < standingCreated); });
        if (!marked)
            continue;
        Ipp job = std::move(sight.job);
        m_sights.erase(it);
        return job;
    }
    return nullptr;
}

void CupsJobCounter::forgetSight(std::uint32_t jobId, std::int64_t created, const std::string& uuid)
{
    std::lock_guard lock(m_lock);
    auto it = m_sights.find({ jobId, created });
    if (it != m_sights.end() && !otherJob(it->second.uuid, uuid))
        m_sights.erase(it);
    if (m_settled.insert_or_assign({ jobId, created }, uuid).second)
        m_settledOrder.push_back({ jobId, created });
    while (m_settledOrder.size() > m_options.keptSights) {
        m_settled.erase(m_settledOrder.front());
        m_settledOrder.pop_front();
    }
}

bool CupsJobCounter::busy() const
{
    std::lock_guard lock(m_lock);
    return !m_queued.empty() || !m_toCount.empty() || m_counting > 0;
}

void CupsJobCounter::store(const Key& key, Outcome outcome, int documents, const std::string& uuid)
{
    {
        std::lock_guard lock(m_lock);
        Entry& entry = m_entries[key];
        entry.outcome = std::move(outcome);
        entry.documents = documents;
        if (!uuid.empty())
            entry.uuid = uuid;
        entry.order = ++m_order;
        while (m_entries.size() > m_options.keptResults) {
            auto oldest = std::min_element(m_entries.begin(), m_entries.end(),
                [](const auto& a, const auto& b) { return a.second.order < b.second.order; });
            m_created.erase(oldest->first.first);
            m_entries.erase(oldest);
        }
    }
    m_finished.fetch_add(1);
}

void CupsJobCounter::fetchLoop(Connection& connection)
{
    while (true) {
        std::uint32_t id = 0;
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [&] { return m_stop || !m_toFetch.empty(); });
            if (m_stop)
                return;
            id = m_toFetch.front();
            m_toFetch.pop_front();
        }
        fetch(connection, id);
        std::lock_guard lock(m_lock);
        m_queued.erase(id);
    }
}

void CupsJobCounter::fetch(Connection& connection, std::uint32_t jobId)
{
    auto getDocument = [&](int number, int fd, std::string& format) {
        Ipp get = ipp::jobRequest(IPP_OP_CUPS_GET_DOCUMENT, jobId);
        ippAddInteger(get.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "document-number", number);
        const auto answer = connection.send(std::move(get), fd);
        format = answer.response ? text(answer.response.get(), "document-format") : std::string();
        return answer.result;
    };
    // A job never seen before has its first document fetched before anything else is
    // asked: on a raw queue it may be deleted a few milliseconds after the job started.
    struct Early {
        int fd = -1;
        std::string format;
        ~Early()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } early;
    {
        bool seen = false;
        {
            std::lock_guard lock(m_lock);
            auto it = m_entries.lower_bound({ jobId, std::numeric_limits<std::int64_t>::min() });
            seen = it != m_entries.end() && it->first.first == jobId;
        }
        if (!seen) {
            early.fd = temporaryFile();
            if (early.fd >= 0 && getDocument(1, early.fd, early.format) != Connection::Result::Ok) {
                ::close(early.fd);
                early.fd = -1;
            }
        }
    }

    static const char* const everything[] = { "all" };
    auto answer = connection.send(ipp::getJobAttributes(jobId, everything));
    if (answer.result != Connection::Result::Ok)
        return; // taken up again at the next look
    Ipp jobAttributes = std::move(answer.response);
    ipp_t* job = jobAttributes.get();
    const std::int64_t created = integer(job, "time-at-creation").value_or(0);
    const int state = integer(job, "job-state").value_or(cupsmap::ippjob::Pending);
    int documents = std::max(0, integer(job, "number-of-documents").value_or(0));
    if (documents == 0 && state >= cupsmap::ippjob::Canceled) {
        // cupsd deleted the ended job's files and tells 0 documents: those held count.
        documents = std::max(m_watch ? m_watch->held(jobId) : 0, early.fd >= 0 ? 1 : 0);
    }
    const Key key { jobId, created };
    const std::string uuid = text(job, "job-uuid");
    {
        std::lock_guard lock(m_lock);
        keepSight(key, uuid, job);
    }
    // Another job had this id (cupsd lost it in a crash and hands its id out again): a
    // document held under the id may be that job's.
    bool reused = false;
    {
        std::lock_guard lock(m_lock);
        auto it = m_entries.find(key);
        if (it != m_entries.end() && otherJob(it->second.uuid, uuid)) {
            m_entries.erase(it); // made in the same second as the one before it
            it = m_entries.end();
            reused = true;
        }
        if (it != m_entries.end() && (!it->second.outcome || it->second.documents >= documents)) {
            m_created[jobId] = created;
            return; // counted already, or being counted
        }
        for (auto other = m_entries.lower_bound({ jobId, std::numeric_limits<std::int64_t>::min() });
             other != m_entries.end() && other->first.first == jobId; ++other) {
            if (other->first.second != created)
                reused = true;
        }
    }
    if (documents == 0) {
        if (state >= cupsmap::ippjob::Canceled) {
            std::lock_guard lock(m_lock);
            m_created[jobId] = created;
        }
        // Still waiting for its documents (Create-Job, then Send-Document): looked at again.
        if (state >= cupsmap::ippjob::Canceled)
            store(key, { Outcome::Kind::NotCountable, 0, 0, "the job holds no document" }, 0, uuid);
        return;
    }

    Task task;
    task.jobId = jobId;
    task.created = created;
    task.uuid = uuid;
    const std::string printerUri = text(job, "job-printer-uri");
    const std::string queue = cupsmap::queueOfPrinterUri(printerUri);
    const std::string jobFormat = text(job, "document-format");
    task.base.jobId = std::to_string(jobId);
    task.base.user = text(job, "job-originating-user-name");
    task.base.title = text(job, "job-name");
    task.base.printer = queue;
    task.base.options = filterOptions(job);
    if (ipp_attribute_t* ranges = ippFindAttribute(job, "page-ranges", IPP_TAG_RANGE)) {
        for (int i = 0; i < ippGetCount(ranges); ++i) {
            int upper = 0;
            int lower = ippGetRange(ranges, i, &upper);
            task.ranges.emplace_back(lower, upper);
        }
    }
    task.pageSet = text(job, "page-set");
    task.numberUp = std::max(1, integer(job, "number-up").value_or(1));
    {
        std::string layout;
        auto add = [&](const std::string& option) { layout += (layout.empty() ? "" : " ") + option; };
        if (!task.ranges.empty()) {
            std::string ranges;
            for (auto [first, last] : task.ranges)
                ranges += (ranges.empty() ? "" : ",") + std::to_string(first) + "-" + std::to_string(last);
            add("page-ranges=" + ranges);
        }
        if (task.pageSet == "odd" || task.pageSet == "even")
            add("page-set=" + task.pageSet);
        if (task.numberUp > 1)
            add("number-up=" + std::to_string(task.numberUp));
        task.base.layoutOptions = layout;
    }
    jobAttributes.reset(); // not held while the documents are fetched
    job = nullptr;

    // A raw job, or a queue without a driver description: the printer gets the document as
    // it is.
    bool filtered = false;
    if (jobFormat != "application/vnd.cups-raw" && !printerUri.empty()) {
        auto ppd = connection.ppd(queue, printerUri);
        if (!ppd)
            return; // cupsd could not be asked: again at the next look
        filtered = *ppd >= 0;
        // A copy of its own: counts of one queue run at once, and a descriptor shared with
        // another count (dup shares the offset) could be read from where that count stands.
        if (filtered)
            task.ppdFd = copyOfFile(*ppd);
        if (filtered && task.ppdFd < 0)
            return;
    }
    task.filtered = filtered;

    auto fail = [&](const std::string& why) {
        for (auto& d : task.documents)
            ::close(d.fd);
        if (task.ppdFd >= 0)
            ::close(task.ppdFd);
        {
            std::lock_guard lock(m_lock);
            m_created[jobId] = created;
        }
        store(key, { Outcome::Kind::NotCountable, 0, 0, why }, documents, uuid);
    };
    for (int number = 1; number <= documents; ++number) {
        std::string format;
        int fd = -1;
        Connection::Result result = Connection::Result::Ok;
        const int held = m_watch ? m_watch->take(jobId, number, created, reused) : -1;
        if (number == 1 && early.fd >= 0) {
            fd = std::exchange(early.fd, -1);
            format = early.format;
            if (held >= 0)
                ::close(held);
        } else if (held >= 0) {
            fd = held; // as cupsd spooled it, held since it landed in the spool folder
        } else {
            fd = temporaryFile();
            if (fd < 0) {
                fail(std::string("no temporary file for the document: ") + std::strerror(errno));
                return;
            }
            result = getDocument(number, fd, format);
        }
        if (result != Connection::Result::Ok) {
            ::close(fd);
            if (result == Connection::Result::Failed) {
                for (auto& d : task.documents)
                    ::close(d.fd);
                if (task.ppdFd >= 0)
                    ::close(task.ppdFd);
                return; // again at the next look
            }
            fail("cupsd no longer keeps the document (or refuses it)");
            return;
        }
        const std::uint64_t size = fileSize(fd);
        task.documents.push_back({ fd, format.empty() ? jobFormat : format, size });
        if (size > m_options.counter.limits.fileBytes) {
            fail("the document is larger than " + std::to_string(m_options.counter.limits.fileBytes) + " bytes");
            return;
        }
    }
    {
        std::lock_guard lock(m_lock);
        m_created[jobId] = created;
        m_entries[key] = Entry { std::nullopt, documents, ++m_order, uuid };
        m_toCount.push_back(std::move(task));
    }
    m_countWake.notify_one();
}

int CupsJobCounter::defaultQuickThreads()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(static_cast<int>(cores / 2), 2, 6);
}

std::deque<CupsJobCounter::Task>::iterator CupsJobCounter::nextTask(Clock::time_point now)
{
    int quick = 0;
    std::map<std::string, int> byUser;
    for (const auto& r : m_running) {
        if (!r.busy)
            continue;
        if (now - r.since < m_options.slowAfter)
            ++quick;
        ++byUser[r.user];
    }
    if (quick >= m_options.quickThreads)
        return m_toCount.end();
    auto best = m_toCount.end();
    int fewest = 0;
    for (auto it = m_toCount.begin(); it != m_toCount.end(); ++it) {
        auto found = byUser.find(it->base.user);
        const int running = found == byUser.end() ? 0 : found->second;
        if (best == m_toCount.end() || running < fewest) {
            best = it;
            fewest = running;
            if (running == 0)
                break;
        }
    }
    return best;
}

void CupsJobCounter::countLoop(std::size_t slot)
{
    while (true) {
        Task task;
        {
            std::unique_lock lock(m_lock);
            while (true) {
                if (m_stop)
                    return;
                const auto now = Clock::now();
                auto next = nextTask(now);
                if (next != m_toCount.end()) {
                    task = std::move(*next);
                    m_toCount.erase(next);
                    break;
                }
                // A count that turns slow frees a quick place: looked at again when the
                // oldest running count would.
                auto wake = now + std::chrono::seconds(1);
                for (const auto& r : m_running) {
                    if (r.busy && r.since + m_options.slowAfter > now)
                        wake = std::min(wake, r.since + m_options.slowAfter);
                }
                m_countWake.wait_until(lock, wake);
            }
            ++m_counting;
            m_running[slot] = { true, task.base.user, Clock::now() };
        }
        Outcome outcome = countTask(task);
        for (auto& d : task.documents)
            ::close(d.fd);
        if (task.ppdFd >= 0)
            ::close(task.ppdFd);
        store({ task.jobId, task.created }, std::move(outcome), static_cast<int>(task.documents.size()), task.uuid);
        {
            std::lock_guard lock(m_lock);
            --m_counting;
            m_running[slot].busy = false;
        }
        m_countWake.notify_all();
    }
}

CupsJobCounter::Outcome CupsJobCounter::countTask(Task& task)
{
    Outcome outcome;
    for (auto& document : task.documents) {
        CountTask one = task.base;
        one.documentFd = document.fd;
        one.format = document.format;
        one.filtered = task.filtered;
        one.ppdFd = task.ppdFd;
        if (one.ppdFd >= 0)
            ::lseek(one.ppdFd, 0, SEEK_SET);
        const CountResult result = m_counter.count(one, &m_stop);
        outcome.bytes += document.size;
        if (!result.pages) {
            outcome.kind = Outcome::Kind::NotCountable;
            outcome.detail = result.detail;
            return outcome;
        }
        std::uint32_t pages = *result.pages;
        if (task.filtered && !result.laidOut) {
            // The filters print the selected pages, number-up of them to a side.
            std::vector<cupsmap::PageRange> ranges;
            for (auto [first, last] : task.ranges)
                ranges.push_back({ first, last });
            pages = cupsmap::selectedPages(pages, ranges, task.pageSet);
            if (task.numberUp > 1)
                pages = pages / static_cast<std::uint32_t>(task.numberUp)
                    + (pages % static_cast<std::uint32_t>(task.numberUp) != 0);
        }
        outcome.pages = saturatedAdd(outcome.pages, pages);
    }
    return outcome;
}

} // namespace olm
