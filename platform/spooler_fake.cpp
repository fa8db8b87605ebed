#include "spooler_fake.h"

#include <algorithm>
#include <new>

namespace olm {

FakeSpooler::Printer* FakeSpooler::printer(const std::string& name)
{
    for (auto& p : printers) {
        if (p.name == name)
            return &p;
    }
    return nullptr;
}

void FakeSpooler::setHead(const std::string& printerName, std::optional<JobInfo2> job)
{
    if (auto* p = printer(printerName))
        p->head = std::move(job);
}

SpoolResult<std::vector<PrinterInfo>> FakeSpooler::enumPrinters()
{
    ++enumPrintersCalls;
    if (!enumPrintersErrors.empty()) {
        auto error = enumPrintersErrors.front();
        enumPrintersErrors.pop_front();
        return { error, {} };
    }
    std::vector<PrinterInfo> list;
    for (const auto& p : printers)
        list.push_back({ p.name, std::nullopt, 0 });
    return { spoolerr::Success, std::move(list) };
}

SpoolResult<PrinterHandle> FakeSpooler::openPrinter(const std::string& name)
{
    auto* p = printer(name);
    if (!p)
        return { spoolerr::InvalidPrinterName, 0 };
    if (p->openFails)
        return { p->openError, 0 };
    auto handle = m_nextHandle++;
    m_open[handle] = name;
    return { spoolerr::Success, handle };
}

void FakeSpooler::closePrinter(PrinterHandle handle)
{
    m_open.erase(handle);
}

SpoolResult<std::optional<JobInfo2>> FakeSpooler::firstJob(PrinterHandle handle)
{
    ++firstJobCalls;
    if (firstJobAllocFailures > 0) {
        --firstJobAllocFailures;
        throw std::bad_alloc();
    }
    auto it = m_open.find(handle);
    if (it == m_open.end())
        return { spoolerr::InvalidHandle, std::nullopt };
    auto* p = printer(it->second);
    if (!p)
        return { spoolerr::InvalidPrinterName, std::nullopt };
    if (p->enumJobsError != spoolerr::Success)
        return { p->enumJobsError, std::nullopt };
    return { spoolerr::Success, p->head };
}

bool FakeSpooler::waitForChange(std::chrono::milliseconds)
{
    ++waitCalls;
    return true;
}

void FakeSpooler::setHistoryJob(
    std::uint32_t id, const std::string& printerName, JobPhase phase, std::uint32_t pages, PageSource source)
{
    removeHistoryJob(id);
    history.push_back({ id, printerName, phase });
    HistoryJob job;
    job.info.JobId = id;
    job.info.pPrinterName = printerName;
    job.info.pUserName = "ana";
    job.info.TotalPages = pages;
    job.info.Status = phase == JobPhase::Printing ? jobstatus::Printing
        : phase == JobPhase::Printed              ? jobstatus::Printed
        : phase == JobPhase::NeverPrinted         ? jobstatus::Deleted
                                                  : 0;
    DevMode dm;
    dm.dmCopies = 1;
    job.info.pDevMode = dm;
    job.pages = source;
    historyJobs[id] = job;
}

void FakeSpooler::removeHistoryJob(std::uint32_t id)
{
    std::erase_if(history, [&](const HistoryEntry& e) { return e.JobId == id; });
    historyJobs.erase(id);
}

SpoolResult<std::vector<HistoryEntry>> FakeSpooler::jobHistory(std::uint32_t firstJobId)
{
    historyRequests.push_back(firstJobId);
    if (historyError != spoolerr::Success)
        return { historyError, {} };
    std::vector<HistoryEntry> result;
    for (const auto& entry : history) {
        if (entry.JobId >= firstJobId)
            result.push_back(entry);
    }
    std::sort(result.begin(), result.end(), [](const auto& a, const auto& b) { return a.JobId < b.JobId; });
    return { spoolerr::Success, std::move(result) };
}

SpoolResult<HistoryJob> FakeSpooler::historyJob(PrinterHandle handle, std::uint32_t jobId)
{
    if (!m_open.contains(handle))
        return { spoolerr::InvalidHandle, {} };
    if (auto error = historyJobErrors.find(jobId); error != historyJobErrors.end())
        return { error->second, {} };
    auto job = historyJobs.find(jobId);
    if (job == historyJobs.end())
        return { spoolerr::InvalidParameter, {} };
    return { spoolerr::Success, job->second };
}

} // namespace olm
