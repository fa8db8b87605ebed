#pragma once

// A scripted spooler for unit tests: printers and their queue heads are set by the test,
// and every call is answered from that script.

#include "spooler.h"

#include <deque>
#include <map>

namespace olm {

class FakeSpooler : public Spooler {
public:
    struct Printer {
        Printer(std::string printerName = {})
            : name(std::move(printerName))
        {
        }
        std::string name;
        bool openFails = false;
        std::uint32_t openError = spoolerr::AccessDenied;
        std::optional<JobInfo2> head; // the first job of the queue
        std::uint32_t enumJobsError = spoolerr::Success; // non-zero: firstJob fails with it
    };

    std::vector<Printer> printers;
    // Errors returned by the next enumPrinters calls, one per call, before it succeeds.
    std::deque<std::uint32_t> enumPrintersErrors;

    // Counters the tests read.
    int enumPrintersCalls = 0;
    int firstJobCalls = 0;
    int waitCalls = 0;
    // The next firstJob calls that run out of memory (throw std::bad_alloc).
    int firstJobAllocFailures = 0;

    Printer* printer(const std::string& name);
    void setHead(const std::string& printerName, std::optional<JobInfo2> job);

    SpoolResult<std::vector<PrinterInfo>> enumPrinters() override;
    SpoolResult<PrinterHandle> openPrinter(const std::string& name) override;
    void closePrinter(PrinterHandle handle) override;
    SpoolResult<std::optional<JobInfo2>> firstJob(PrinterHandle handle) override;
    bool waitForChange(std::chrono::milliseconds timeout) override;

private:
    std::map<PrinterHandle, std::string> m_open;
    PrinterHandle m_nextHandle = 1;
};

} // namespace olm
