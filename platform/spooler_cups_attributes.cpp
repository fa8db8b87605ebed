#include "spooler_cups_attributes.h"

#include "ipp_values.h"

#include <algorithm>
#include <string_view>

namespace olm::cupsattr {

namespace {

const char* const jobKeywords[] = {
    "job-id",
    "job-state",
    "job-name",
    "job-originating-user-name",
    "job-originating-host-name",
    "job-priority",
    "job-k-octets",
    "job-impressions-completed",
    "job-media-sheets-completed",
    "job-printer-uri",
    "time-at-creation",
    "time-at-processing",
    "job-uuid",
    "page-ranges",
    "number-of-documents",
    "document-format",
    "copies",
    "media",
    "media-col",
    "sides",
    "print-color-mode",
    "orientation-requested",
    "landscape",
    "printer-resolution",
};

const char* const historyKeywords[] = {
    "job-id",
    "job-state",
    "job-printer-uri",
    "time-at-processing",
    "job-impressions-completed",
    "time-at-creation",
    "job-uuid",
};

const char* const printerListKeywords[] = {
    "printer-name",
    "printer-type",
    "printer-is-shared",
    "device-uri",
    "printer-state",
};

const char* const printerKeywords[] = {
    "printer-name",
    "printer-type",
    "printer-make-and-model",
    "media-default",
    "media-col-default",
    "sides-default",
    "print-color-mode-default",
    "copies-default",
    "orientation-requested-default",
    "printer-resolution-default",
};

} // namespace

const ipp::Keywords jobAttributes = jobKeywords;
const ipp::Keywords historyAttributes = historyKeywords;
const ipp::Keywords printerListAttributes = printerListKeywords;
const ipp::Keywords printerAttributes = printerKeywords;

using ipp::integer;
using ipp::text;

std::optional<cupsmap::Paper> paperOf(ipp_attribute_t* media, ipp_attribute_t* mediaCol)
{
    if (media) {
        for (int i = 0; i < ippGetCount(media); ++i) {
            const char* name = ippGetString(media, i, nullptr);
            if (name) {
                if (auto paper = cupsmap::paperFromMedia(name))
                    return paper;
            }
        }
    }
    if (mediaCol && ippGetValueTag(mediaCol) == IPP_TAG_BEGIN_COLLECTION) {
        ipp_t* col = ippGetCollection(mediaCol, 0);
        if (ipp_attribute_t* sizeName = ippFindAttribute(col, "media-size-name", IPP_TAG_ZERO)) {
            const char* name = ippGetString(sizeName, 0, nullptr);
            if (name) {
                if (auto paper = cupsmap::paperFromMedia(name))
                    return paper;
            }
        }
        if (ipp_attribute_t* size = ippFindAttribute(col, "media-size", IPP_TAG_BEGIN_COLLECTION)) {
            ipp_t* dims = ippGetCollection(size, 0);
            ipp_attribute_t* x = ippFindAttribute(dims, "x-dimension", IPP_TAG_INTEGER);
            ipp_attribute_t* y = ippFindAttribute(dims, "y-dimension", IPP_TAG_INTEGER);
            if (x && y)
                return cupsmap::paperFromSize(ippGetInteger(x, 0), ippGetInteger(y, 0));
        }
    }
    return std::nullopt;
}

std::optional<Resolution> resolutionOf(ipp_attribute_t* attr)
{
    if (!attr || ippGetValueTag(attr) != IPP_TAG_RESOLUTION)
        return std::nullopt;
    int y = 0;
    ipp_res_t units = IPP_RES_PER_INCH;
    int x = ippGetResolution(attr, 0, &y, &units);
    if (x <= 0 || y <= 0)
        return std::nullopt;
    return Resolution { cupsmap::dotsPerInch(x, units), cupsmap::dotsPerInch(y, units) };
}

std::uint32_t errorForStatus(ipp_status_t status)
{
    switch (status) {
    case IPP_STATUS_ERROR_NOT_FOUND:
        return spoolerr::InvalidPrinterName;
    case IPP_STATUS_ERROR_FORBIDDEN:
    case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
    case IPP_STATUS_ERROR_NOT_AUTHORIZED:
    case IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED:
        return spoolerr::AccessDenied;
    default:
        return spoolerr::SpoolerNotRunning;
    }
}

std::string jobUuid(ipp_attribute_t* attr)
{
    const char* value = ippGetString(attr, 0, nullptr);
    if (!value)
        return {};
    const std::string_view text = value;
    if (text.size() > 64 || text.empty())
        return {};
    for (char c : text) {
        const bool ok
            = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == ':';
        if (!ok)
            return {};
    }
    return std::string(text);
}

std::vector<HistoryEntry> readHistory(ipp_t* response, std::uint32_t firstJobId)
{
    std::vector<HistoryEntry> history;
    int id = 0, state = 0, impressions = 0, created = 0;
    bool started = false;
    std::string uri, uuid;
    auto flush = [&] {
        if (id > 0 && static_cast<std::uint32_t>(id) >= firstJobId)
            history.push_back(
                { static_cast<std::uint32_t>(id), cupsmap::queueOfPrinterUri(uri), cupsmap::phaseOf(state, started),
                    static_cast<std::uint32_t>(std::max(0, impressions)), std::max(0, created), std::move(uuid) });
        id = state = impressions = created = 0;
        started = false;
        uri.clear();
        uuid.clear();
    };
    ipp::forEachObject(
        response, IPP_TAG_JOB,
        [&](std::string_view n, ipp_attribute_t* attr) {
            if (n == "job-id")
                id = integer(attr).value_or(0);
            else if (n == "job-state")
                state = integer(attr).value_or(0);
            else if (n == "job-printer-uri")
                uri = text(attr).value_or("");
            else if (n == "job-impressions-completed")
                impressions = integer(attr).value_or(0);
            else if (n == "time-at-processing")
                started = integer(attr).has_value(); // no-value until the job starts
            else if (n == "time-at-creation")
                created = integer(attr).value_or(0);
            else if (n == "job-uuid")
                uuid = jobUuid(attr);
        },
        flush);
    return history;
}

bool isStanding(std::int64_t created, const std::string& uuid, const HistoryEntry& standing)
{
    if (!uuid.empty() && !standing.uuid.empty())
        return uuid == standing.uuid;
    return created == standing.created;
}

} // namespace olm::cupsattr
