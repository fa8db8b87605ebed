#include "spooler_fake.h"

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

} // namespace olm
