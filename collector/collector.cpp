#include "collector.h"

#include "job_record.h"
#include "olm_version.h"
#include "spoolfile.h"

#include <new>
#include <thread>

namespace olm {

namespace {
const char* const kStars = "\n*******************************************************";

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
} // namespace

std::string collectorBanner(const std::string& archDir)
{
    std::string out = kStars;
    out += "\n*     Spoolcap - OlmPrintServer print job collector    *";
    out += kStars;
    out += "\n******************* Version 3.0 " + archDir + " bits ***************\n\n";
    return out;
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
    , m_console(console)
    , m_clock(std::move(clock))
    , m_options(options)
{
}

Collector::~Collector()
{
    for (auto& handle : m_handles) {
        if (handle)
            m_spooler.closePrinter(*handle);
    }
}

void Collector::print(const std::string& text)
{
    // The manager runs the collector without a console: flush so every line is out at once.
    m_console << text << std::flush;
}

bool Collector::start(const std::function<bool()>& stop)
{
    for (;;) {
        auto result = guarded([&] { return m_spooler.enumPrinters(); });
        if (result.ok()) {
            m_printers = std::move(result.value);
            break;
        }
        print(formatText("EnumPrinters failed: %d\n", static_cast<int>(result.error)));
        if (stop())
            return false;
        std::this_thread::sleep_for(m_options.enumRetryPause);
        if (stop())
            return false;
    }
    // One entry per printer, however many there are.
    m_previous.assign(m_printers.size(), 0);
    m_handles.assign(m_printers.size(), std::nullopt);

    print(collectorBanner(OLM_ARCH_DIR));
    std::string list = formatText("# OF PRINTERS (Local/Networked) INSTALLED ON YOUR MACHINE = %lu\n",
        static_cast<unsigned long>(m_printers.size()));
    for (std::size_t i = 0; i < m_printers.size(); ++i)
        list += formatText("\nPrinter #%d: %s \n\n", static_cast<int>(i + 1), m_printers[i].pPrinterName.c_str());
    list += "\n*******************************************************\n\n";
    print(list);

    for (std::size_t i = 0; i < m_printers.size(); ++i) {
        auto opened = guarded([&] { return m_spooler.openPrinter(m_printers[i].pPrinterName); });
        if (opened.ok())
            m_handles[i] = opened.value;
        else
            print(formatText("OpenPrinter failed: %d\n", static_cast<int>(opened.error)));
    }
    m_followHistory = m_spooler.keepsJobHistory();
    if (m_followHistory)
        startHistory();
    print("\nPressione (P) para fechar o sistema...\n");
    return true;
}

Collector::PassResult Collector::pass()
{
    return m_followHistory ? historyPass() : headPass();
}

Collector::PassResult Collector::headPass()
{
    for (std::size_t i = 0; i < m_printers.size(); ++i) {
        if (!m_handles[i])
            continue;
        auto result = guarded([&] { return m_spooler.firstJob(*m_handles[i]); });
        if (!result.ok()) {
            print(formatText(
                "EnumJobs on printer %d failed: %d\n", static_cast<int>(i + 1), static_cast<int>(result.error)));
            continue;
        }
        const auto& job = result.value;
        if (!job || job->JobId == m_previous[i] || job->Status < jobstatus::Printing)
            continue;
        if (!record(i, *job))
            return PassResult::SpoolFileFailed;
    }
    return PassResult::Continue;
}

bool Collector::startHistory()
{
    // The whole history once, to know what finished before this start: that is not
    // replayed. Until this look succeeds no pass looks at the history, so a failure here
    // cannot make old jobs count as new.
    auto all = guarded([&] { return m_spooler.jobHistory(1); });
    if (!all.ok()) {
        reportJobsFailure(all.error);
        return false;
    }
    m_history.start(all.value);
    m_historyStarted = true;
    return true;
}

void Collector::reportJobsFailure(std::uint32_t error)
{
    // One look serves every queue: when it fails, no watched printer was looked at.
    for (std::size_t i = 0; i < m_printers.size(); ++i) {
        if (m_handles[i])
            print(formatText("EnumJobs on printer %d failed: %d\n", static_cast<int>(i + 1), static_cast<int>(error)));
    }
}

std::optional<std::size_t> Collector::printerIndex(const std::string& name) const
{
    for (std::size_t i = 0; i < m_printers.size(); ++i) {
        if (m_printers[i].pPrinterName == name)
            return i;
    }
    return std::nullopt;
}

Collector::PassResult Collector::historyPass()
{
    if (!m_historyStarted && !startHistory())
        return PassResult::Continue;
    auto history = guarded([&] { return m_spooler.jobHistory(m_history.firstJobId()); });
    if (!history.ok()) {
        reportJobsFailure(history.error);
        return PassResult::Continue;
    }
    const auto look = m_history.look(history.value);

    for (const auto& [queue, ids] : look.gaps) {
        std::string line = "\nJobs no longer in the spooler's history, not recorded, on printer "
            + (queue.empty() ? std::string("(unknown)") : queue) + ":";
        for (auto id : ids)
            line += formatText(" %lu", static_cast<unsigned long>(id));
        print(line + "\n");
    }

    for (const auto& entry : look.toRecord) {
        const auto index = printerIndex(entry.printerName);
        if (!index || !m_handles[*index]) {
            // A queue added after the start, or one that could not be opened: not watched.
            m_history.settle(entry.JobId);
            continue;
        }
        auto job = guarded([&] { return m_spooler.historyJob(*m_handles[*index], entry.JobId); });
        if (!job.ok()) {
            // Looked at again in the next pass.
            print(formatText(
                "EnumJobs on printer %d failed: %d\n", static_cast<int>(*index + 1), static_cast<int>(job.error)));
            continue;
        }
        if (job.value.pages == PageSource::Unknown)
            print(formatText("\nJob %lu on printer %s: the page count is not known (the document is gone and the "
                             "spooler counted no pages); recorded with 0 pages\n",
                static_cast<unsigned long>(entry.JobId), entry.printerName.c_str()));
        if (!record(*index, job.value.info))
            return PassResult::SpoolFileFailed;
        m_history.settle(entry.JobId);
    }
    return PassResult::Continue;
}

bool Collector::record(std::size_t index, const JobInfo2& job)
{
    const auto now = m_clock();
    print(formatJobDump(static_cast<int>(index + 1), job, now));
    const auto line = formatJobRecord(recordedJob(job, m_printers[index].pPrinterName), now);
    if (appendRecord(m_spoolFile, line, m_options.spoolBusyRetry) != SpoolOpenError::None) {
        print("\nErro na abertura do arquivo");
        return false;
    }
    print("\nArquivo aberto com sucesso.");
    m_previous[index] = job.JobId;
    print("\nPressione (p) para fechar o sistema...\n\n");
    return true;
}

void Collector::run(const std::function<bool()>& stop)
{
    using clock = std::chrono::steady_clock;
    auto lastPass = clock::now() - m_options.fallbackInterval;
    while (!stop()) {
        const bool changed = m_spooler.waitForChange(m_options.keyCheckInterval);
        if (changed || clock::now() - lastPass >= m_options.fallbackInterval) {
            lastPass = clock::now();
            if (pass() == PassResult::SpoolFileFailed)
                return;
        }
    }
}

} // namespace olm
