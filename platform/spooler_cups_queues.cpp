#include "ipp_values.h"
#include "spooler_cups_impl.h"

#include <algorithm>
#include <cups/cups.h>

namespace olm {

using cupsattr::historyAttributes;
using cupsattr::jobAttributes;
using cupsattr::jobUuid;
using cupsattr::paperOf;
using cupsattr::printerAttributes;
using cupsattr::printerListAttributes;
using cupsattr::readHistory;
using cupsattr::resolutionOf;
using ipp::integer;
using ipp::text;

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
    ipp::forEachObject(
        response, IPP_TAG_PRINTER,
        [&](std::string_view n, ipp_attribute_t* attr) {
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
        },
        flush);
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

SpoolResult<CupsSpooler::Impl::FoundJob> CupsSpooler::Impl::firstJobFrom(std::uint32_t jobId)
{
    static const char* const idOnly[] = { "job-id", "time-at-creation", "job-uuid" };
    const Answer answer = request(ipp::getJobs(ipp::ServerUri, "all", idOnly, jobId, 1));
    if (!answer)
        return { answer.status == IPP_STATUS_ERROR_NOT_FOUND ? spoolerr::Success : answer.error, {} };
    ipp_t* response = answer.get();
    FoundJob found;
    std::uint32_t id = 0;
    std::int64_t madeAt = 0;
    std::string identity;
    auto take = [&] {
        if (id >= jobId && id > 0 && (found.id == 0 || id < found.id))
            found = { id, madeAt, identity };
        id = 0;
        madeAt = 0;
        identity.clear();
    };
    ipp::forEachObject(
        response, IPP_TAG_JOB,
        [&](std::string_view n, ipp_attribute_t* attr) {
            if (n == "job-id")
                id = static_cast<std::uint32_t>(std::max(0, ippGetInteger(attr, 0)));
            else if (n == "time-at-creation")
                madeAt = integer(attr).value_or(0);
            else if (n == "job-uuid")
                identity = jobUuid(attr);
        },
        take);
    return { spoolerr::Success, std::move(found) };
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

} // namespace olm
