#include "collector.h"

#include "durable_file.h"
#include "job_record.h"
#include "olm_version.h"
#include "spoolfile.h"

#include <algorithm>
#include <ctime>
#include <new>
#include <thread>

namespace olm {

namespace {
const char* const kStars = "\n*******************************************************";
// Larger than any state a collector writes (a few lines per followed job).
constexpr std::size_t MaxStateBytes = 4 * 1024 * 1024;

// A spooler call that runs out of memory counts as a failed call (ERROR_NOT_ENOUGH_MEMORY):
// the collector reports it and tries again in the next pass instead of ending.
template <typename Call> auto guarded(Call call) -> decltype(call())
{
    try {
        return call();
    } catch (const std::bad_alloc&) {
        decltype(call()) failed {};
        failed.error = spoolerr::NotEnoughMemory;
        return failed;
    }
}

std::size_t utf8Length(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    const unsigned c = byte(at);
    auto cont = [&](std::size_t i, unsigned lo = 0x80, unsigned hi = 0xBF) {
        const unsigned b = byte(i);
        return b >= lo && b <= hi;
    };
    if (c >= 0xC2 && c <= 0xDF)
        return cont(at + 1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        const unsigned lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
        return cont(at + 1, lo, hi) && cont(at + 2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        const unsigned lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
        return cont(at + 1, lo, hi) && cont(at + 2) && cont(at + 3) ? 4 : 0;
    }
    return 0;
}

std::filesystem::path besideSpoolFile(const std::filesystem::path& spoolFile, const char* name)
{
    return spoolFile.has_parent_path() ? spoolFile.parent_path() / name : std::filesystem::path(name);
}

} // namespace

std::string collectorBanner(const std::string& archDir)
{
    std::string out = kStars;
    out += "\n*     Spoolcap - OlmPrintServer print job collector    *";
    out += kStars;
    out += "\n******************* Version 3.0 " + archDir + " bits ***************\n\n";
    return out;
}

std::string consoleText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || c == '\t' || (c >= 0x20 && c < 0x7f)) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        const std::size_t length = c >= 0x80 ? utf8Length(text, i) : 0;
        // A C1 control (U+0080 to U+009F) starts escape sequences on some terminals too.
        const bool c1 = length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (length == 0 || c1) {
            out += '?';
            i += length == 0 ? 1 : length;
            continue;
        }
        out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

std::filesystem::path Collector::statePathFor(const std::filesystem::path& spoolFile)
{
    return besideSpoolFile(spoolFile, "spoolcap.state");
}

std::filesystem::path Collector::logPathFor(const std::filesystem::path& spoolFile)
{
    return besideSpoolFile(spoolFile, "spoolcap.log");
}

Collector::Collector(
    Spooler& spooler, std::filesystem::path spoolFile, std::ostream& console, std::function<LocalTime()> clock)
    : Collector(spooler, std::move(spoolFile), console, std::move(clock), Options {})
{
}

Collector::Collector(Spooler& spooler, std::filesystem::path spoolFile, std::ostream& console,
    std::function<LocalTime()> clock, Options options)
    : m_spooler(spooler)
    , m_spoolFile(std::move(spoolFile))
    , m_statePath(statePathFor(m_spoolFile))
    , m_logPath(logPathFor(m_spoolFile))
    , m_console(console)
    , m_clock(std::move(clock))
    , m_options(options)
    , m_follower(spooler)
{
}

Collector::~Collector()
{
    for (auto& printer : m_printers) {
        if (printer.handle)
            m_spooler.closePrinter(*printer.handle);
    }
}

void Collector::print(const std::string& text)
{
    // Job texts come from whoever printed: no escape sequence of theirs reaches a terminal.
    const std::string shown = consoleText(text);
    // The manager runs the collector without a console: flush so every line is out at once.
    m_console << shown << std::flush;
    log(shown);
}

void Collector::log(const std::string& text)
{
    const auto now = m_clock();
    const std::string stamp
        = formatText("%04d-%02d-%02d %02d:%02d:%02d ", now.year, now.month, now.day, now.hour, now.minute, now.second);
    std::string lines;
    for (std::size_t start = 0; start <= text.size();) {
        auto end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const auto line = std::string_view(text).substr(start, end - start);
        if (line.find_first_not_of(' ') != std::string_view::npos)
            lines += stamp + std::string(line) + "\n";
        start = end + 1;
    }
    if (lines.empty())
        return;
    std::string error;
    if (appendToBoundedLog(m_logPath, lines, m_options.logLimit, error)) {
        m_logFailing = false;
        return;
    }
    if (!m_logFailing)
        m_console << consoleText("\n(the log " + m_logPath.string() + " cannot be written: " + error + ")\n")
                  << std::flush;
    m_logFailing = true;
}

std::size_t Collector::addPrinter(const PrinterInfo& info)
{
    m_printers.push_back({ info, std::nullopt, false, 0 });
    return m_printers.size() - 1;
}

bool Collector::start(const std::function<bool()>& stop)
{
    std::vector<PrinterInfo> printers;
    for (;;) {
        auto result = guarded([&] { return m_spooler.enumPrinters(); });
        if (result.ok()) {
            printers = std::move(result.value);
            break;
        }
        print(formatText("EnumPrinters failed: %d\n", static_cast<int>(result.error)));
        if (stop())
            return false;
        std::this_thread::sleep_for(m_options.enumRetryPause);
        if (stop())
            return false;
    }
    for (const auto& info : printers)
        addPrinter(info);

    print(collectorBanner(OLM_ARCH_DIR));
    std::string list = formatText("# OF PRINTERS (Local/Networked) INSTALLED ON YOUR MACHINE = %lu\n",
        static_cast<unsigned long>(m_printers.size()));
    for (std::size_t i = 0; i < m_printers.size(); ++i)
        list += formatText("\nPrinter #%d: %s \n\n", static_cast<int>(i + 1), m_printers[i].info.pPrinterName.c_str());
    list += "\n*******************************************************\n\n";
    print(list);

    for (auto& printer : m_printers) {
        auto opened = guarded([&] { return m_spooler.openPrinter(printer.info.pPrinterName); });
        if (opened.ok())
            printer.handle = opened.value;
        else
            print(formatText("OpenPrinter failed: %d\n", static_cast<int>(opened.error)));
    }
    m_followHistory = m_spooler.keepsJobHistory();
    if (m_followHistory)
        loadState();
    m_lastRefresh = std::chrono::steady_clock::now();
    print("\nPressione (P) para fechar o sistema...\n");
    return true;
}

void Collector::refreshPrinters()
{
    m_lastRefresh = std::chrono::steady_clock::now();
    auto result = guarded([&] { return m_spooler.enumPrinters(); });
    if (!result.ok()) {
        print(formatText("EnumPrinters failed: %d\n", static_cast<int>(result.error)));
        return;
    }
    std::set<std::string> listed;
    for (const auto& info : result.value) {
        listed.insert(info.pPrinterName);
        std::size_t index = 0;
        if (auto known = printerIndex(info.pPrinterName)) {
            index = *known;
            if (m_printers[index].handle)
                continue;
        } else {
            // A queue added while the collector runs gets the next number: numbers of removed
            // queues are not given again, so a number names one queue in the whole console.
            index = addPrinter(info);
            print(formatText(
                "\nPrinter #%d: %s \n\n", static_cast<int>(index + 1), m_printers[index].info.pPrinterName.c_str()));
        }
        auto opened = guarded([&] { return m_spooler.openPrinter(info.pPrinterName); });
        if (opened.ok())
            m_printers[index].handle = opened.value;
        else
            print(formatText("OpenPrinter failed: %d\n", static_cast<int>(opened.error)));
    }
    for (std::size_t i = 0; i < m_printers.size(); ++i) {
        auto& printer = m_printers[i];
        if (printer.removed || listed.contains(printer.info.pPrinterName))
            continue;
        if (printer.handle)
            m_spooler.closePrinter(*printer.handle);
        printer.handle.reset();
        printer.removed = true;
        print(formatText("\nPrinter #%d: %s is no longer installed: not watched any more\n", static_cast<int>(i + 1),
            printer.info.pPrinterName.c_str()));
    }
}

Collector::PassResult Collector::pass()
{
    const auto result = m_followHistory ? historyPass() : headPass();
    return result == PassResult::Continue && !m_pending.empty() ? PassResult::RecordsKept : result;
}

Collector::PassResult Collector::headPass()
{
    flushPending();
    if (std::chrono::steady_clock::now() - m_lastRefresh >= m_options.fallbackInterval)
        refreshPrinters();
    for (std::size_t i = 0; i < m_printers.size(); ++i) {
        if (!m_printers[i].handle || m_printers[i].removed)
            continue;
        auto result = guarded([&] { return m_spooler.firstJob(*m_printers[i].handle); });
        if (!result.ok()) {
            print(formatText(
                "EnumJobs on printer %d failed: %d\n", static_cast<int>(i + 1), static_cast<int>(result.error)));
            continue;
        }
        const auto& job = result.value;
        if (!job || job->JobId == m_printers[i].lastRecorded || job->Status < jobstatus::Printing)
            continue;
        keep(job->JobId, m_printers[i].info.pPrinterName, i, *job);
        m_printers[i].lastRecorded = job->JobId;
    }
    flushPending();
    return PassResult::Continue;
}

void Collector::reportJobsFailure(std::uint32_t error)
{
    // One look serves every queue: when it fails, no watched printer was looked at.
    for (std::size_t i = 0; i < m_printers.size(); ++i) {
        if (m_printers[i].handle && !m_printers[i].removed)
            print(formatText("EnumJobs on printer %d failed: %d\n", static_cast<int>(i + 1), static_cast<int>(error)));
    }
}

std::optional<std::size_t> Collector::printerIndex(const std::string& name) const
{
    for (std::size_t i = 0; i < m_printers.size(); ++i) {
        if (!m_printers[i].removed && m_printers[i].info.pPrinterName == name)
            return i;
    }
    return std::nullopt;
}

// --- the place in the job history ---------------------------------------------------------

void Collector::loadState()
{
    std::string bytes, error;
    switch (readSmallFile(m_statePath, MaxStateBytes, bytes, error)) {
    case ReadResult::Missing:
        // The first start of an installation: what finished before it is not this
        // collector's to record; the jobs printing now are.
        print("\nNo collector state yet (" + m_statePath.string()
            + "): jobs that finished before this start are not recorded, the jobs printing now are\n");
        startFresh();
        return;
    case ReadResult::Failed:
        resumeFromSpoolFiles("cannot be read (" + error + ")");
        return;
    case ReadResult::Ok:
        break;
    }
    CollectorState state;
    if (!parseCollectorState(bytes, state, error)) {
        resumeFromSpoolFiles("cannot be used: " + error);
        return;
    }
    m_recordedBefore = recordedOnDisk(state.intents);
    // A predecessor that was killed left its subscription, and the spooler's work for it,
    // behind: ended now rather than when its lease runs out, so kills do not pile them up.
    if (!state.subscription.empty()) {
        try {
            m_spooler.endLeftSubscription(state.subscription);
        } catch (const std::bad_alloc&) {
            // Its lease ends it.
        }
    }
    m_follower.resume(state.follower);
    m_written = state;
    print(formatText("\nGoing on after job %lu of the spooler's history, %lu earlier jobs still followed\n",
        static_cast<unsigned long>(state.follower.lastSeen),
        static_cast<unsigned long>(state.follower.followed.size())));
}

void Collector::startFresh()
{
    // What finished before this moment is not replayed. When the spooler cannot be asked
    // now, the first look takes this place instead: no look before it could count old jobs
    // as new.
    guarded([&] {
        SpoolResult<int> result;
        result.error = m_follower.startNow();
        return result;
    });
}

void Collector::resumeFromSpoolFiles(const std::string& why)
{
    // The records themselves tell how far the last collector got: it goes on after the newest
    // of them. Jobs it was still following (held ones below it) cannot be told.
    std::uint32_t newest = 0;
    for (const auto* name : { "spoolcap.spq", "spoolcapnew.spq" }) {
        forEachLine(besideSpoolFile(m_spoolFile, name), [&](std::string_view line) {
            std::uint32_t id = 0;
            for (char c : line) {
                if (c < '0' || c > '9')
                    break;
                id = id * 10 + static_cast<std::uint32_t>(c - '0');
                if (id > 0x7FFFFFFF)
                    break;
            }
            newest = std::max(newest, id);
            return true;
        });
    }
    if (newest == 0) {
        print("\nThe collector state " + m_statePath.string() + " " + why
            + "; the spool file holds no record to go on from: jobs that finished before this start are not "
              "recorded, the jobs printing now are\n");
        startFresh();
        return;
    }
    FollowerState state;
    state.lastSeen = newest;
    state.lastSeenAt = static_cast<std::int64_t>(std::time(nullptr));
    m_follower.resume(state);
    print(formatText("\nThe collector state %s %s; going on after the newest record of the spool file (job %lu): "
                     "held jobs below it that print later are not recorded\n",
        m_statePath.string().c_str(), why.c_str(), static_cast<unsigned long>(newest)));
}

std::set<std::uint32_t> Collector::recordedOnDisk(const std::vector<RecordIntent>& intents)
{
    std::set<std::uint32_t> found;
    if (intents.empty())
        return found;
    // Holding the spool file keeps the manager from moving it aside while it is read; the
    // manager's copy (spoolcapnew.spq) holds what it moved before.
    SpoolOpenError error = SpoolOpenError::None;
    std::unique_ptr<ExclusiveFile> held;
    const auto deadline = std::chrono::steady_clock::now() + m_options.spoolBusyRetry;
    do {
        held = ExclusiveFile::openExisting(m_spoolFile, error);
        if (held || error != SpoolOpenError::Busy)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    for (const auto* name : { "spoolcap.spq", "spoolcapnew.spq" }) {
        forEachLine(besideSpoolFile(m_spoolFile, name), [&](std::string_view line) {
            for (const auto& intent : intents) {
                if (line.starts_with(recordPrefix(intent.jobId, intent.queue)))
                    found.insert(intent.jobId);
            }
            return found.size() < intents.size();
        });
    }
    return found;
}

CollectorState Collector::currentState() const
{
    CollectorState state;
    state.follower = m_follower.state();
    state.subscription = m_spooler.changeSubscription();
    // A kept record's job is not recorded yet: a successor that starts from here records it.
    for (const auto& pending : m_pending)
        state.follower.followed[pending.jobId] = pending.queue;
    return state;
}

bool Collector::writeState(const CollectorState& state)
{
    if (m_written && *m_written == state)
        return true;
    std::string error;
    if (!replaceFile(m_statePath, formatCollectorState(state), error)) {
        // Said as a spool file that cannot be written: the records wait for it alike.
        if (!m_stateFailing)
            print("\nErro na abertura do arquivo " + m_statePath.string() + ": " + error
                + "; the records are kept and it is tried again at every pass\n");
        m_stateFailing = true;
        return false;
    }
    if (m_stateFailing)
        print("\nThe collector state can be written again\n");
    m_stateFailing = false;
    m_written = state;
    return true;
}

void Collector::keep(std::uint32_t jobId, const std::string& queue, std::size_t index, const JobInfo2& job)
{
    const auto now = m_clock();
    print(formatJobDump(static_cast<int>(index + 1), job, now));
    m_pending.push_back({ jobId, queue, formatJobRecord(recordedJob(job, queue), now) });
}

bool Collector::flushPending()
{
    if (m_pending.empty())
        return true;
    if (m_followHistory) {
        // The intent goes first: a collector that ends between the append and the next state
        // finds these records in the spool file and does not write them again. (Left open: the
        // manager moving the file aside, importing and deleting it in the few milliseconds
        // between an append and the state written after it, and this collector ending right
        // then: the successor does not find the record and writes it again.)
        CollectorState state = currentState();
        for (const auto& pending : m_pending)
            state.intents.push_back({ pending.jobId, pending.queue });
        if (!writeState(state))
            return false; // the records wait: written without the intent, a crash could double them
    }
    while (!m_pending.empty()) {
        const auto& pending = m_pending.front();
        if (appendRecord(m_spoolFile, pending.line, m_options.spoolBusyRetry) != SpoolOpenError::None) {
            if (!m_spoolFailing)
                print(formatText("\nErro na abertura do arquivo %s: %s; the record of job %lu is kept, with those "
                                 "after it, and written when the file can be written again\n",
                    m_spoolFile.string().c_str(), spoolFileErrorText().c_str(),
                    static_cast<unsigned long>(pending.jobId)));
            m_spoolFailing = true;
            break;
        }
        if (m_spoolFailing)
            print("\nThe job spool file can be written again: the kept records are written\n");
        m_spoolFailing = false;
        print("\nArquivo aberto com sucesso.");
        print("\nPressione (p) para fechar o sistema...\n\n");
        m_pending.erase(m_pending.begin());
    }
    if (m_followHistory)
        writeState(currentState());
    return m_pending.empty();
}

Collector::PassResult Collector::historyPass()
{
    flushPending();
    if (std::chrono::steady_clock::now() - m_lastRefresh >= m_options.fallbackInterval)
        refreshPrinters();
    auto look = guarded([&] { return m_follower.look(); });
    if (!look.ok()) {
        reportJobsFailure(look.error);
        m_lookFailed = true;
        return PassResult::Continue;
    }
    if (look.renumberedFrom)
        print(formatText("\nThe spooler numbers its jobs afresh (the jobs it had from job %lu on are gone): "
                         "following them from that job, and the older jobs it kept as before\n",
            static_cast<unsigned long>(*look.renumberedFrom)));

    // The jobs gone from the history go first: after a crash of the spooler their ids may
    // name new jobs in this very look.
    auto gaps = look.gaps;
    for (const auto& entry : look.jobs) {
        if (entry.phase == JobPhase::Gone)
            gaps[entry.printerName].push_back(entry.JobId);
    }
    recordForgotten(gaps, look.jobs);

    bool enumerated = false;
    for (const auto& entry : look.jobs) {
        const std::uint32_t id = entry.JobId;
        switch (entry.phase) {
        case JobPhase::Waiting:
            m_follower.settle(entry, true);
            continue;
        case JobPhase::NeverPrinted:
            m_follower.settle(entry, false);
            m_spooler.jobSettled(entry);
            continue;
        case JobPhase::Gone:
            m_follower.settle(entry, false);
            continue;
        case JobPhase::Printing:
        case JobPhase::Printed:
            break;
        }
        if (m_recordedBefore.erase(id)) {
            // Its record reached the spool file just before the last collector ended.
            m_follower.settle(entry, false);
            m_spooler.jobSettled(entry);
            continue;
        }
        auto index = printerIndex(entry.printerName);
        if ((!index || !m_printers[*index].handle) && !enumerated) {
            // A queue added since the last enumeration (or one that could not be opened): look again.
            refreshPrinters();
            enumerated = true;
            index = printerIndex(entry.printerName);
        }
        if (!index) {
            print(formatText("\nJob %lu on printer %s: the queue is not installed any more; not recorded\n",
                static_cast<unsigned long>(id), entry.printerName.c_str()));
            m_follower.settle(entry, false);
            m_spooler.jobSettled(entry);
            continue;
        }
        if (!m_printers[*index].handle) {
            m_follower.settle(entry, true); // tried again when the queue can be opened
            continue;
        }
        auto job = guarded([&] { return m_spooler.historyJob(*m_printers[*index].handle, id); });
        if (job.error == spoolerr::CountPending) {
            // Its documents are being counted: looked at again when the count is done.
            m_follower.settle(entry, true);
            continue;
        }
        if (!job.ok()) {
            print(formatText(
                "EnumJobs on printer %d failed: %d\n", static_cast<int>(*index + 1), static_cast<int>(job.error)));
            m_follower.settle(entry, true);
            continue;
        }
        if (job.value.pages == PageSource::Unknown)
            print(formatText("\nJob %lu on printer %s: the page count is not known (the document is gone and the "
                             "spooler counted no pages); recorded with 0 pages\n",
                static_cast<unsigned long>(id), entry.printerName.c_str()));
        else if (job.value.pages == PageSource::SpoolerCounters)
            print(formatText("\nJob %lu on printer %s: the document could not be counted; recorded with the pages "
                             "the spooler counted while it printed\n",
                static_cast<unsigned long>(id), entry.printerName.c_str()));
        job.value.info.pParameters = pageSourceMarker(job.value.pages);
        keep(id, entry.printerName, *index, job.value.info);
        // The kept record stands for the job in the state until it is on disk.
        m_follower.settle(entry, false);
        m_spooler.jobSettled(entry);
    }

    for (auto& [queue, ids] : gaps) {
        if (ids.empty())
            continue;
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        std::string line = "\nJobs no longer in the spooler's history, not recorded, on printer "
            + (queue.empty() ? std::string("(unknown)") : queue) + ":";
        for (auto id : ids)
            line += formatText(" %lu", static_cast<unsigned long>(id));
        print(line + "\n");
    }
    flushPending();
    writeState(currentState());
    return PassResult::Continue;
}

void Collector::recordForgotten(
    std::map<std::string, std::vector<std::uint32_t>>& gaps, const std::vector<HistoryEntry>& listed)
{
    for (const auto& [queue, ids] : gaps)
        m_forgotten.insert(ids.begin(), ids.end());
    std::set<std::uint32_t> done;
    for (auto it = m_forgotten.begin(); it != m_forgotten.end();) {
        const std::uint32_t id = *it;
        auto job = guarded([&] { return m_spooler.forgottenJob(id); });
        if (job.error == spoolerr::CountPending) {
            done.insert(id); // said when its count is done
            ++it;
            continue;
        }
        it = m_forgotten.erase(it);
        if (!job.ok())
            continue; // not seen printing: a gap as any other
        done.insert(id);
        if (m_recordedBefore.erase(id))
            continue;
        recordLost(id, job.value);
    }
    // After a crash the spooler hands ids out again: a job listed now may stand under the id
    // of one it lost before a look could ask for it.
    for (const auto& entry : listed) {
        if (entry.phase == JobPhase::Gone || m_forgotten.contains(entry.JobId))
            continue;
        auto job = guarded([&] { return m_spooler.forgottenJob(entry.JobId, &entry); });
        if (job.error == spoolerr::CountPending)
            m_forgotten.insert(entry.JobId); // asked again, without the standing job, until counted
        else if (job.ok())
            recordLost(entry.JobId, job.value);
    }
    for (auto& [queue, ids] : gaps)
        std::erase_if(ids, [&](std::uint32_t id) { return done.contains(id); });
}

void Collector::recordLost(std::uint32_t jobId, HistoryJob& job)
{
    const std::string queue = job.info.pPrinterName.value_or(std::string());
    auto index = printerIndex(queue);
    if (!index) {
        print(formatText("\nJob %lu on printer %s: the spooler lost it while it printed and the queue is not "
                         "installed any more; not recorded\n",
            static_cast<unsigned long>(jobId), queue.c_str()));
        return;
    }
    print(formatText("\nJob %lu on printer %s: the spooler lost it while it printed (%s); recorded from what was "
                     "seen of it\n",
        static_cast<unsigned long>(jobId), queue.c_str(),
        job.pages == PageSource::Document              ? "its pages counted from its documents"
            : job.pages == PageSource::SpoolerCounters ? "with the pages the spooler had counted"
                                                       : "its page count is not known, recorded with 0 pages"));
    job.info.pParameters = pageSourceMarker(job.pages);
    keep(jobId, queue, *index, job.info);
}

void Collector::run(const std::function<bool()>& stop)
{
    using clock = std::chrono::steady_clock;
    auto lastPass = clock::now() - m_options.fallbackInterval;
    while (!stop()) {
        bool changed = m_spooler.waitForChange(m_options.keyCheckInterval);
        const auto now = clock::now();
        // Kept records are tried again sooner than the fallback; a spooler that failed is not
        // asked again at once.
        const auto interval = m_pending.empty() ? m_options.fallbackInterval
                                                : std::min(m_options.fallbackInterval, m_options.enumRetryPause);
        if (m_lookFailed && now - lastPass < m_options.enumRetryPause)
            changed = false;
        if (changed || now - lastPass >= interval) {
            lastPass = now;
            m_lookFailed = false;
            pass();
        }
    }
}

} // namespace olm
