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
    return signalsChanges;
}

void FakeSpooler::setHistoryJob(std::uint32_t id, const std::string& printerName, JobPhase phase, std::uint32_t pages,
    PageSource source, std::int64_t created, std::string uuid)
{
    removeHistoryJob(id);
    history.push_back({ id, printerName, phase, 0, created, std::move(uuid) });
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
    jobsListed += result.size();
    return { spoolerr::Success, std::move(result) };
}

SpoolResult<std::vector<HistoryEntry>> FakeSpooler::openJobs()
{
    ++openJobsCalls;
    if (historyError != spoolerr::Success)
        return { historyError, {} };
    std::vector<HistoryEntry> result;
    for (const auto& entry : history) {
        if (entry.phase == JobPhase::Waiting || entry.phase == JobPhase::Printing)
            result.push_back(entry);
    }
    std::sort(result.begin(), result.end(), [](const auto& a, const auto& b) { return a.JobId < b.JobId; });
    jobsListed += result.size();
    return { spoolerr::Success, std::move(result) };
}

SpoolResult<std::uint32_t> FakeSpooler::firstJobFrom(std::uint32_t jobId, std::int64_t* created, std::string* uuid)
{
    ++firstJobFromCalls;
    if (created)
        *created = 0;
    if (uuid)
        uuid->clear();
    if (historyError != spoolerr::Success)
        return { historyError, 0 };
    const HistoryEntry* best = nullptr;
    for (const auto& entry : history) {
        if (entry.phase != JobPhase::Gone && entry.JobId >= jobId && (!best || entry.JobId < best->JobId))
            best = &entry;
    }
    if (!best)
        return { spoolerr::Success, 0 };
    if (created)
        *created = best->created;
    if (uuid)
        *uuid = best->uuid;
    return { spoolerr::Success, best->JobId };
}

SpoolResult<std::optional<HistoryEntry>> FakeSpooler::historyEntry(std::uint32_t jobId)
{
    ++historyEntryCalls;
    if (historyError != spoolerr::Success)
        return { historyError, std::nullopt };
    for (const auto& entry : history) {
        if (entry.JobId == jobId && entry.phase != JobPhase::Gone) {
            ++jobsListed;
            return { spoolerr::Success, entry };
        }
    }
    return { spoolerr::Success, std::nullopt };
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

SpoolResult<HistoryJob> FakeSpooler::forgottenJob(std::uint32_t jobId, const HistoryEntry* standing)
{
    auto job = forgottenJobs.find(jobId);
    if (job == forgottenJobs.end())
        return { spoolerr::FileNotFound, {} };
    if (standing) {
        auto identity = forgottenIdentities.find(jobId);
        if (identity == forgottenIdentities.end() || identity->second == standing->uuid)
            return { spoolerr::FileNotFound, {} };
    }
    auto result = job->second;
    if (result.error != spoolerr::CountPending)
        forgottenJobs.erase(job);
    return result;
}

} // namespace olm
