#include "cups_mapping.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cups/cups.h>
#include <cups/pwg.h>

namespace olm::cupsmap {

namespace {

// Windows paper codes with their form names, keyed by the PWG name that libcups
// resolves a media keyword to. Sizes come from libcups, not from here.
struct PaperEntry {
    const char* pwgName;
    std::int16_t code;
    const char* formName;
};

constexpr PaperEntry paperTable[] = {
    { "na_letter_8.5x11in", 1, "Letter" },
    { "na_ledger_11x17in", 3, "Tabloid" },
    { "na_legal_8.5x14in", 5, "Legal" },
    { "na_invoice_5.5x8.5in", 6, "Statement" },
    { "na_executive_7.25x10.5in", 7, "Executive" },
    { "iso_a3_297x420mm", 8, "A3" },
    { "iso_a4_210x297mm", 9, "A4" },
    { "iso_a5_148x210mm", 11, "A5" },
    { "jis_b4_257x364mm", 12, "B4 (JIS)" },
    { "jis_b5_182x257mm", 13, "B5 (JIS)" },
    { "na_foolscap_8.5x13in", 14, "Folio" },
    { "na_10x14_10x14in", 16, "10x14" },
    { "na_number-9_3.875x8.875in", 19, "Envelope #9" },
    { "na_number-10_4.125x9.5in", 20, "Envelope #10" },
    { "na_number-11_4.5x10.375in", 21, "Envelope #11" },
    { "na_number-12_4.75x11in", 22, "Envelope #12" },
    { "na_number-14_5x11.5in", 23, "Envelope #14" },
    { "na_c_17x22in", 24, "C size sheet" },
    { "na_d_22x34in", 25, "D size sheet" },
    { "na_e_34x44in", 26, "E size sheet" },
    { "iso_dl_110x220mm", 27, "Envelope DL" },
    { "iso_c5_162x229mm", 28, "Envelope C5" },
    { "iso_c3_324x458mm", 29, "Envelope C3" },
    { "iso_c4_229x324mm", 30, "Envelope C4" },
    { "iso_c6_114x162mm", 31, "Envelope C6" },
    { "iso_c6c5_114x229mm", 32, "Envelope C65" },
    { "iso_b4_250x353mm", 33, "Envelope B4" },
    { "iso_b5_176x250mm", 34, "Envelope B5" },
    { "iso_b6_125x176mm", 35, "Envelope B6" },
    { "om_italian_110x230mm", 36, "Envelope" },
    { "na_monarch_3.875x7.5in", 37, "Envelope Monarch" },
    { "na_personal_3.625x6.5in", 38, "6 3/4 Envelope" },
    { "na_fanfold-us_11x14.875in", 39, "US Std Fanfold" },
    { "na_fanfold-eur_8.5x12in", 40, "German Std Fanfold" },
    { "jpn_hagaki_100x148mm", 43, "Japanese Postcard" },
    { "na_9x11_9x11in", 44, "9x11" },
    { "na_10x11_10x11in", 45, "10x11" },
    { "na_11x15_11x15in", 46, "15x11" },
    { "om_invite_220x220mm", 47, "Envelope Invite" },
    { "na_letter-extra_9.5x12in", 50, "Letter Extra" },
    { "na_legal-extra_9.5x15in", 51, "Legal Extra" },
    { "iso_a4-extra_235.5x322.3mm", 53, "A4 Extra" },
    { "na_super-a_8.94x14in", 57, "Super A" },
    { "na_letter-plus_8.5x12.69in", 59, "Letter Plus" },
    { "om_folio_210x330mm", 60, "A4 Plus" },
    { "iso_a3-extra_322x445mm", 63, "A3 Extra" },
    { "iso_a5-extra_174x235mm", 64, "A5 Extra" },
    { "iso_b5-extra_201x276mm", 65, "B5 (ISO) Extra" },
    { "iso_a2_420x594mm", 66, "A2" },
    { "jpn_oufuku_148x200mm", 69, "Japanese Double Postcard" },
    { "iso_a6_105x148mm", 70, "A6" },
    { "jpn_kaku2_240x332mm", 71, "Japanese Envelope Kaku #2" },
    { "jpn_kaku3_216x277mm", 72, "Japanese Envelope Kaku #3" },
    { "jpn_chou3_120x235mm", 73, "Japanese Envelope Chou #3" },
    { "jpn_chou4_90x205mm", 74, "Japanese Envelope Chou #4" },
    { "jis_b6_128x182mm", 88, "B6 (JIS)" },
    { "na_11x12_11x12in", 90, "12x11" },
    { "jpn_you4_105x235mm", 91, "Japanese Envelope You #4" },
    { "prc_16k_146x215mm", 93, "PRC 16K" },
    { "prc_32k_97x151mm", 94, "PRC 32K" },
    { "prc_1_102x165mm", 96, "PRC Envelope #1" },
    { "prc_2_102x176mm", 97, "PRC Envelope #2" },
    { "prc_4_110x208mm", 99, "PRC Envelope #4" },
    { "prc_7_160x230mm", 102, "PRC Envelope #7" },
    { "prc_8_120x309mm", 103, "PRC Envelope #8" },
};

std::string lower(std::string_view text)
{
    std::string out(text);
    std::transform(
        out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::int16_t tenths(int hundredths)
{
    // A device mode holds 16-bit sizes; 3.2 m is more than any sheet a queue takes.
    int value = (hundredths + 5) / 10;
    return static_cast<std::int16_t>(std::clamp(value, 0, 32767));
}

const PaperEntry* entryForPwgName(std::string_view pwgName)
{
    for (const auto& entry : paperTable)
        if (pwgName == entry.pwgName)
            return &entry;
    return nullptr;
}

// The same sheet under another name (a custom size of A4's dimensions, say) is that
// sheet; a millimetre of slack absorbs inch/millimetre rounding.
const PaperEntry* entryForSize(int width, int length)
{
    for (const auto& entry : paperTable) {
        const pwg_media_t* media = pwgMediaForPWG(entry.pwgName);
        if (media && std::abs(media->width - width) <= 100 && std::abs(media->length - length) <= 100)
            return &entry;
    }
    return nullptr;
}

Paper paperOf(const PaperEntry& entry, int width, int length)
{
    return Paper { entry.code, entry.formName, tenths(width), tenths(length) };
}

} // namespace

std::uint32_t statusFromJobState(int jobState)
{
    switch (jobState) {
    case ippjob::Pending:
        return 0;
    case ippjob::Held:
        return jobstatus::Paused;
    case ippjob::Processing:
        return jobstatus::Printing;
    case ippjob::Stopped:
        return jobstatus::Error;
    case ippjob::Canceled:
        return jobstatus::Deleted;
    case ippjob::Aborted:
        return jobstatus::Deleted | jobstatus::Error;
    case ippjob::Completed:
        return jobstatus::Printed;
    default:
        return 0;
    }
}

std::optional<Paper> paperFromMedia(std::string_view mediaName)
{
    if (mediaName.empty())
        return std::nullopt;
    std::string name(mediaName);
    std::string low = lower(name);
    // libcups knows one 11x17 sheet, as "Tabloid"; Windows tells "Ledger", 17 wide and 11
    // long, from the upright "Tabloid".
    if (low == "ledger") {
        const pwg_media_t* tabloid = pwgMediaForPWG("na_ledger_11x17in");
        return Paper { 4, "Ledger", tenths(tabloid->length), tenths(tabloid->width) };
    }

    const pwg_media_t* media = pwgMediaForPWG(name.c_str());
    if (!media)
        media = pwgMediaForLegacy(name.c_str());
    if (!media)
        media = pwgMediaForPPD(name.c_str());
    if (!media) {
        // PPD names are matched exactly by libcups; clients also send them in lower case,
        // and with a variant suffix (".Transverse", ".Fullbleed") on the same sheet.
        std::string base = low;
        if (auto dot = base.rfind('.'); dot != std::string::npos && dot > 0 && base.rfind("custom.", 0) != 0)
            base.resize(dot);
        std::string capitalised = base, upper = base;
        capitalised[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(capitalised[0])));
        std::transform(upper.begin(), upper.end(), upper.begin(),
            [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        for (const std::string& candidate : { base, capitalised, upper }) {
            if (!media)
                media = pwgMediaForPPD(candidate.c_str());
            if (!media)
                media = pwgMediaForLegacy(candidate.c_str());
        }
    }
    if (!media) {
        // A PPD custom size "w<width>h<length>" in points.
        int widthPt = 0, lengthPt = 0, used = 0;
        if (std::sscanf(low.c_str(), "w%dh%d%n", &widthPt, &lengthPt, &used) == 2
            && used == static_cast<int>(low.size()) && widthPt > 0 && lengthPt > 0)
            return paperFromSize(widthPt * 2540 / 72, lengthPt * 2540 / 72, name);
    }
    if (!media || media->width <= 0 || media->length <= 0)
        return std::nullopt;

    // Copy out before the next libcups call: custom sizes live in a per-thread buffer.
    int width = media->width, length = media->length;
    const PaperEntry* entry = media->pwg ? entryForPwgName(media->pwg) : nullptr;
    if (!entry)
        entry = entryForSize(width, length);
    if (entry)
        return paperOf(*entry, width, length);
    return Paper { PaperUser, name, tenths(width), tenths(length) };
}

std::optional<Paper> paperFromSize(int widthHundredths, int lengthHundredths, std::string_view name)
{
    if (widthHundredths <= 0 || lengthHundredths <= 0)
        return std::nullopt;
    if (const PaperEntry* entry = entryForSize(widthHundredths, lengthHundredths))
        return paperOf(*entry, widthHundredths, lengthHundredths);
    std::string formName(name);
    if (formName.empty()) {
        const pwg_media_t* media = pwgMediaForSize(widthHundredths, lengthHundredths);
        formName = media && media->pwg ? media->pwg : "Custom";
    }
    return Paper { PaperUser, formName, tenths(widthHundredths), tenths(lengthHundredths) };
}

std::optional<std::int16_t> duplexFromSides(std::string_view sides)
{
    if (sides == "one-sided")
        return dmconst::Simplex;
    if (sides == "two-sided-long-edge")
        return dmconst::DuplexVertical;
    if (sides == "two-sided-short-edge")
        return dmconst::DuplexHorizontal;
    return std::nullopt;
}

std::int16_t colorFromColorMode(std::string_view colorMode)
{
    return colorMode == "color" ? dmconst::Color : dmconst::Monochrome;
}

std::optional<std::int16_t> orientationFromIpp(int orientationRequested)
{
    switch (orientationRequested) {
    case 3: // portrait
    case 6: // reverse-portrait
        return dmconst::Portrait;
    case 4: // landscape
    case 5: // reverse-landscape
        return dmconst::Landscape;
    default:
        return std::nullopt;
    }
}

std::string machineNameFromHost(std::string_view host, std::string_view localHostName)
{
    std::string name(host);
    std::string low = lower(host);
    bool local = low.empty() || low == "localhost" || low == "localhost.localdomain" || low.rfind("127.", 0) == 0
        || low == "::1" || low == "[::1]" || low == "[v1.::1]";
    if (local && !localHostName.empty())
        name = localHostName;
    return "\\\\" + name;
}

std::uint32_t printerAttributesFromType(int printerType, bool shared)
{
    if (printerType & CUPS_PRINTER_REMOTE)
        return PrinterAttributeNetwork;
    return PrinterAttributeLocal | (shared ? PrinterAttributeShared : 0);
}

int dotsPerInch(int value, int units)
{
    if (units == IPP_RES_PER_CM)
        return (value * 254 + 50) / 100;
    return value;
}

SystemTime localSystemTime(std::time_t when)
{
    std::tm tm {};
    localtime_r(&when, &tm);
    SystemTime st;
    st.wYear = static_cast<std::uint16_t>(tm.tm_year + 1900);
    st.wMonth = static_cast<std::uint16_t>(tm.tm_mon + 1);
    st.wDayOfWeek = static_cast<std::uint16_t>(tm.tm_wday);
    st.wDay = static_cast<std::uint16_t>(tm.tm_mday);
    st.wHour = static_cast<std::uint16_t>(tm.tm_hour);
    st.wMinute = static_cast<std::uint16_t>(tm.tm_min);
    st.wSecond = static_cast<std::uint16_t>(tm.tm_sec);
    return st;
}

JobPhase phaseOf(int jobState, bool startedProcessing)
{
    switch (jobState) {
    case ippjob::Processing:
        return JobPhase::Printing;
    case ippjob::Completed:
        return JobPhase::Printed;
    case ippjob::Canceled:
    case ippjob::Aborted:
        return startedProcessing ? JobPhase::Printed : JobPhase::NeverPrinted;
    default:
        // Pending, held, or stopped by a printer fault: it may still print, or be cancelled.
        return JobPhase::Waiting;
    }
}

std::string queueOfPrinterUri(std::string_view uri)
{
    for (std::string_view marker : { std::string_view("/printers/"), std::string_view("/classes/") }) {
        auto at = uri.rfind(marker);
        if (at == std::string_view::npos)
            continue;
        std::string_view encoded = uri.substr(at + marker.size());
        std::string name;
        for (std::size_t i = 0; i < encoded.size(); ++i) {
            const char c = encoded[i];
            auto hex = [](char h) -> int {
                if (h >= '0' && h <= '9')
                    return h - '0';
                if (h >= 'a' && h <= 'f')
                    return h - 'a' + 10;
                if (h >= 'A' && h <= 'F')
                    return h - 'A' + 10;
                return -1;
            };
            if (c == '%' && i + 2 < encoded.size() && hex(encoded[i + 1]) >= 0 && hex(encoded[i + 2]) >= 0) {
                name += static_cast<char>(hex(encoded[i + 1]) * 16 + hex(encoded[i + 2]));
                i += 2;
            } else if (c == '?' || c == '#') {
                break;
            } else {
                name += c;
            }
        }
        return name;
    }
    return {};
}

std::uint32_t selectedPages(std::uint32_t total, const std::vector<PageRange>& ranges)
{
    if (ranges.empty())
        return total;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> clipped;
    for (const auto& range : ranges) {
        if (range.last < range.first || range.last < 1)
            continue;
        const auto first = static_cast<std::uint32_t>(std::max(range.first, 1));
        if (first > total)
            continue;
        const auto last = std::min(static_cast<std::uint32_t>(range.last), total);
        clipped.emplace_back(first, last);
    }
    std::sort(clipped.begin(), clipped.end());
    std::uint32_t count = 0;
    std::uint32_t covered = 0; // pages up to this one are counted
    for (const auto& [first, last] : clipped) {
        const auto from = std::max(first, covered + 1);
        if (last >= from)
            count += last - from + 1;
        covered = std::max(covered, last);
    }
    return count;
}

std::uint32_t pagesFromCounters(int impressions, int sheets, int copies, bool duplex)
{
    long long printed = impressions > 0 ? impressions : 0;
    if (printed == 0 && sheets > 0)
        printed = static_cast<long long>(sheets) * (duplex ? 2 : 1);
    if (printed == 0)
        return 0;
    const long long perCopy = copies > 1 ? copies : 1;
    return static_cast<std::uint32_t>((printed + perCopy - 1) / perCopy);
}

} // namespace olm::cupsmap
