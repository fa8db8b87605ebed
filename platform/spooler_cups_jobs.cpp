#include "ipp_values.h"
#include "spooler_cups_impl.h"

#include <algorithm>
#include <ctime>

namespace olm {

using cupsattr::isStanding;
using cupsattr::jobAttributes;
using cupsattr::jobUuid;
using cupsattr::paperOf;
using cupsattr::Resolution;
using cupsattr::resolutionOf;
using ipp::integer;
using ipp::text;

// --- one job ----------------------------------------------------------------------------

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
    const auto [held, outcome] = counter().held(jobId, seen.created, seen.uuid);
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

} // namespace olm
