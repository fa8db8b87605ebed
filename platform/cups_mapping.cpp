#include "cups_mapping.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cups/cups.h>
#include <cups/pwg.h>

namespace olm::cupsmap {

namespace {

// Sizes in hundredths of a millimetre, as libcups gives them.
constexpr int mm(double millimetres)
{
    return static_cast<int>(millimetres * 100 + 0.5);
}

constexpr int in(double inches)
{
    return static_cast<int>(inches * 2540 + 0.5);
}

// The Windows paper codes (DMPAPER_*) with the form name and size that Windows gives each
// one, keyed by the PWG name of the sheet that libcups resolves a media keyword to. A
// matched sheet is reported with the form's own size, as a Windows driver reports it,
// not with the size the client happened to measure. Landscape forms (Ledger, Envelope
// B6, US Std Fanfold, 15x11, Japanese Double Postcard, 12x11 and the rotated forms) are
// wider than long; the PWG name of their sheet, where there is one, names it upright.
//
// A size is matched against the entries in this order, so where two codes share a sheet
// the first one wins. Codes that neither a name nor a size could ever reach are left out:
// Letter Small, A4 Small and Note (Letter and A4 sizes), Envelope B4 (the size of B4
// (ISO)), the transverse forms, German Legal Fanfold (Folio), PRC 32K(Big) (PRC 32K),
// Double Japan Postcard Rotated (the Japanese Double Postcard sheet) and PRC Envelope #3
// Rotated (Envelope B6).
struct PaperEntry {
    const char* pwgName; // nullptr: reached by size only
    std::int16_t code;
    const char* formName;
    int width, length; // the form's size, hundredths of a millimetre
};

constexpr PaperEntry paperTable[] = {
    { "na_letter_8.5x11in", 1, "Letter", in(8.5), in(11) },
    { "na_ledger_11x17in", 3, "Tabloid", in(11), in(17) },
    { nullptr, 4, "Ledger", in(17), in(11) },
    { "na_legal_8.5x14in", 5, "Legal", in(8.5), in(14) },
    { "na_invoice_5.5x8.5in", 6, "Statement", in(5.5), in(8.5) },
    { "na_executive_7.25x10.5in", 7, "Executive", in(7.25), in(10.5) },
    { "iso_a3_297x420mm", 8, "A3", mm(297), mm(420) },
    { "iso_a4_210x297mm", 9, "A4", mm(210), mm(297) },
    { "iso_a5_148x210mm", 11, "A5", mm(148), mm(210) },
    { "jis_b4_257x364mm", 12, "B4 (JIS)", mm(257), mm(364) },
    { "jis_b5_182x257mm", 13, "B5 (JIS)", mm(182), mm(257) },
    { "na_foolscap_8.5x13in", 14, "Folio", in(8.5), in(13) },
    { "na_quarto_8.5x10.83in", 15, "Quarto", mm(215), mm(275) },
    { "na_10x14_10x14in", 16, "10x14", in(10), in(14) },
    { "oe_11x17in_11x17in", 17, "11x17", in(11), in(17) },
    { "na_number-9_3.875x8.875in", 19, "Envelope #9", in(3.875), in(8.875) },
    { "na_number-10_4.125x9.5in", 20, "Envelope #10", in(4.125), in(9.5) },
    { "na_number-11_4.5x10.375in", 21, "Envelope #11", in(4.5), in(10.375) },
    { "na_number-12_4.75x11in", 22, "Envelope #12", in(4.75), in(11) },
    { "na_number-14_5x11.5in", 23, "Envelope #14", in(5), in(11.5) },
    { "na_c_17x22in", 24, "C size sheet", in(17), in(22) },
    { "na_d_22x34in", 25, "D size sheet", in(22), in(34) },
    { "na_e_34x44in", 26, "E size sheet", in(34), in(44) },
    { "iso_dl_110x220mm", 27, "Envelope DL", mm(110), mm(220) },
    { "iso_c5_162x229mm", 28, "Envelope C5", mm(162), mm(229) },
    { "iso_c3_324x458mm", 29, "Envelope C3", mm(324), mm(458) },
    { "iso_c4_229x324mm", 30, "Envelope C4", mm(229), mm(324) },
    { "iso_c6_114x162mm", 31, "Envelope C6", mm(114), mm(162) },
    { "iso_c6c5_114x229mm", 32, "Envelope C65", mm(114), mm(229) },
    { "iso_b4_250x353mm", 42, "B4 (ISO)", mm(250), mm(353) },
    { "iso_b5_176x250mm", 34, "Envelope B5", mm(176), mm(250) },
    { "iso_b6_125x176mm", 35, "Envelope B6", mm(176), mm(125) },
    { "om_italian_110x230mm", 36, "Envelope", mm(110), mm(230) },
    { "na_monarch_3.875x7.5in", 37, "Envelope Monarch", in(3.875), in(7.5) },
    { "na_personal_3.625x6.5in", 38, "6 3/4 Envelope", in(3.625), in(6.5) },
    { "na_fanfold-us_11x14.875in", 39, "US Std Fanfold", in(14.875), in(11) },
    { "na_fanfold-eur_8.5x12in", 40, "German Std Fanfold", in(8.5), in(12) },
    { "jpn_hagaki_100x148mm", 43, "Japanese Postcard", mm(100), mm(148) },
    { "na_9x11_9x11in", 44, "9x11", in(9), in(11) },
    { "na_10x11_10x11in", 45, "10x11", in(10), in(11) },
    { "na_11x15_11x15in", 46, "15x11", in(15), in(11) },
    { "om_invite_220x220mm", 47, "Envelope Invite", mm(220), mm(220) },
    { "na_letter-extra_9.5x12in", 50, "Letter Extra", in(9.5), in(12) },
    { "na_legal-extra_9.5x15in", 51, "Legal Extra", in(9.5), in(15) },
    { nullptr, 52, "Tabloid Extra", in(11.69), in(18) },
    { "iso_a4-extra_235.5x322.3mm", 53, "A4 Extra", in(9.27), in(12.69) },
    { "na_super-a_8.94x14in", 57, "Super A", mm(227), mm(356) },
    { "na_b-plus_12x19.17in", 58, "Super B", mm(305), mm(487) },
    { "na_letter-plus_8.5x12.69in", 59, "Letter Plus", in(8.5), in(12.69) },
    { "om_folio_210x330mm", 60, "A4 Plus", mm(210), mm(330) },
    { "iso_a3-extra_322x445mm", 63, "A3 Extra", mm(322), mm(445) },
    { "iso_a5-extra_174x235mm", 64, "A5 Extra", mm(174), mm(235) },
    { "iso_b5-extra_201x276mm", 65, "B5 (ISO) Extra", mm(201), mm(276) },
    { "iso_a2_420x594mm", 66, "A2", mm(420), mm(594) },
    { "jpn_oufuku_148x200mm", 69, "Japanese Double Postcard", mm(200), mm(148) },
    { "iso_a6_105x148mm", 70, "A6", mm(105), mm(148) },
    { "jpn_kaku2_240x332mm", 71, "Japanese Envelope Kaku #2", mm(240), mm(332) },
    { "jpn_kaku3_216x277mm", 72, "Japanese Envelope Kaku #3", mm(216), mm(277) },
    { "jpn_chou3_120x235mm", 73, "Japanese Envelope Chou #3", mm(120), mm(235) },
    { "jpn_chou4_90x205mm", 74, "Japanese Envelope Chou #4", mm(90), mm(205) },
    { nullptr, 75, "Letter Rotated", in(11), in(8.5) },
    { nullptr, 76, "A3 Rotated", mm(420), mm(297) },
    { nullptr, 77, "A4 Rotated", mm(297), mm(210) },
    { nullptr, 78, "A5 Rotated", mm(210), mm(148) },
    { nullptr, 79, "B4 (JIS) Rotated", mm(364), mm(257) },
    { nullptr, 80, "B5 (JIS) Rotated", mm(257), mm(182) },
    { nullptr, 81, "Japanese Postcard Rotated", mm(148), mm(100) },
    { nullptr, 83, "A6 Rotated", mm(148), mm(105) },
    { nullptr, 84, "Japan Envelope Kaku #2 Rotated", mm(332), mm(240) },
    { nullptr, 85, "Japan Envelope Kaku #3 Rotated", mm(277), mm(216) },
    { nullptr, 86, "Japan Envelope Chou #3 Rotated", mm(235), mm(120) },
    { nullptr, 87, "Japan Envelope Chou #4 Rotated", mm(205), mm(90) },
    { "jis_b6_128x182mm", 88, "B6 (JIS)", mm(128), mm(182) },
    { nullptr, 89, "B6 (JIS) Rotated", mm(182), mm(128) },
    { "na_11x12_11x12in", 90, "12x11", in(12), in(11) },
    { "jpn_you4_105x235mm", 91, "Japanese Envelope You #4", mm(105), mm(235) },
    { nullptr, 92, "Japan Envelope You #4 Rotated", mm(235), mm(105) },
    { "prc_16k_146x215mm", 93, "PRC 16K", mm(146), mm(215) },
    { "prc_32k_97x151mm", 94, "PRC 32K", mm(97), mm(151) },
    { "prc_1_102x165mm", 96, "PRC Envelope #1", mm(102), mm(165) },
    { "prc_2_102x176mm", 97, "PRC Envelope #2", mm(102), mm(176) },
    { "prc_3_125x176mm", 98, "PRC Envelope #3", mm(125), mm(176) },
    { "prc_4_110x208mm", 99, "PRC Envelope #4", mm(110), mm(208) },
    { "prc_5_110x220mm", 100, "PRC Envelope #5", mm(110), mm(220) },
    { "prc_6_120x230mm", 101, "PRC Envelope #6", mm(120), mm(230) },
    { "prc_7_160x230mm", 102, "PRC Envelope #7", mm(160), mm(230) },
    { "prc_8_120x309mm", 103, "PRC Envelope #8", mm(120), mm(309) },
    { "prc_9_229x324mm", 104, "PRC Envelope #9", mm(229), mm(324) },
    { "prc_10_324x458mm", 105, "PRC Envelope #10", mm(324), mm(458) },
    { nullptr, 106, "PRC 16K Rotated", mm(215), mm(146) },
    { nullptr, 107, "PRC 32K Rotated", mm(151), mm(97) },
    { nullptr, 109, "PRC Envelope #1 Rotated", mm(165), mm(102) },
    { nullptr, 110, "PRC Envelope #2 Rotated", mm(176), mm(102) },
    { nullptr, 112, "PRC Envelope #4 Rotated", mm(208), mm(110) },
    { nullptr, 113, "PRC Envelope #5 Rotated", mm(220), mm(110) },
    { nullptr, 114, "PRC Envelope #6 Rotated", mm(230), mm(120) },
    { nullptr, 115, "PRC Envelope #7 Rotated", mm(230), mm(160) },
    { nullptr, 116, "PRC Envelope #8 Rotated", mm(309), mm(120) },
    { nullptr, 117, "PRC Envelope #9 Rotated", mm(324), mm(229) },
    { nullptr, 118, "PRC Envelope #10 Rotated", mm(458), mm(324) },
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
        if (entry.pwgName && pwgName == entry.pwgName)
            return &entry;
    return nullptr;
}

const PaperEntry* entryForCode(std::int16_t code)
{
    for (const auto& entry : paperTable)
        if (entry.code == code)
            return &entry;
    return nullptr;
}

// The same sheet under another name (a custom size of A4's dimensions, say) is that
// sheet; a millimetre of slack absorbs inch/millimetre rounding. A size matches a form's
// own size or, for a form with a PWG name, that sheet's size as libcups gives it (upright
// for the landscape forms).
const PaperEntry* entryForSize(int width, int length)
{
    auto near = [](int a, int b) { return std::abs(a - b) <= 100; };
    for (const auto& entry : paperTable) {
        if (near(entry.width, width) && near(entry.length, length))
            return &entry;
        const pwg_media_t* media = entry.pwgName ? pwgMediaForPWG(entry.pwgName) : nullptr;
        if (media && near(media->width, width) && near(media->length, length))
            return &entry;
    }
    return nullptr;
}

Paper paperOf(const PaperEntry& entry)
{
    return Paper { entry.code, entry.formName, tenths(entry.width), tenths(entry.length) };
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
    // libcups takes "Ledger" for the upright "Tabloid" sheet; Windows tells "Ledger", 17
    // wide and 11 long, from it.
    if (low == "ledger")
        return paperOf(*entryForCode(4));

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
        return paperOf(*entry);
    return Paper { PaperUser, name, tenths(width), tenths(length) };
}

std::optional<Paper> paperFromSize(int widthHundredths, int lengthHundredths, std::string_view name)
{
    if (widthHundredths <= 0 || lengthHundredths <= 0)
        return std::nullopt;
    if (const PaperEntry* entry = entryForSize(widthHundredths, lengthHundredths))
        return paperOf(*entry);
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

std::string portOfDeviceUri(std::string_view deviceUri)
{
    // scheme://user:password@host:port/resource: the user information ends at the last "@"
    // of the authority, which ends at the first "/", "?" or "#". The rest stays as written.
    std::string uri(deviceUri);
    const auto slashes = uri.find("://");
    if (slashes == std::string::npos)
        return uri;
    const auto authority = slashes + 3;
    const auto end = uri.find_first_of("/?#", authority);
    const auto at = uri.rfind('@', end == std::string::npos ? std::string::npos : end - 1);
    if (at == std::string::npos || at < authority)
        return uri;
    uri.erase(authority, at + 1 - authority);
    return uri;
}

std::optional<std::string> serverOfQueue(int printerType, std::string_view deviceUri)
{
    if (!(printerType & CUPS_PRINTER_REMOTE) || deviceUri.empty())
        return std::nullopt;
    const std::string uri(deviceUri);
    char scheme[32], user[256], host[256], resource[1024];
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme, user, sizeof user, host, sizeof host,
            &port, resource, sizeof resource)
            < HTTP_URI_STATUS_OK
        || !host[0])
        return std::nullopt;
    return std::string("\\\\") + host;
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
    return selectedPages(total, ranges, "all");
}

std::uint32_t selectedPages(std::uint32_t total, const std::vector<PageRange>& ranges, std::string_view pageSet)
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> clipped;
    if (ranges.empty() && total > 0)
        clipped.emplace_back(1, total);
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
    // Pages of [from, last] that the page set keeps.
    auto kept = [&](std::uint64_t from, std::uint64_t last) -> std::uint64_t {
        if (pageSet == "odd")
            return (last + 1) / 2 - from / 2;
        if (pageSet == "even")
            return last / 2 - (from - 1) / 2;
        return last - from + 1;
    };
    std::uint64_t count = 0;
    std::uint64_t covered = 0; // pages up to this one are counted
    for (const auto& [first, last] : clipped) {
        const auto from = std::max<std::uint64_t>(first, covered + 1);
        if (last >= from)
            count += kept(from, last);
        covered = std::max<std::uint64_t>(covered, last);
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(count, 0xFFFFFFFFu));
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

ServerAddress parseServer(const std::string& server, int defaultPort)
{
    ServerAddress address { server, defaultPort };
    if (server.empty() || server.front() == '/')
        return address;
    std::string port;
    if (server.front() == '[') {
        auto close = server.find(']');
        if (close != std::string::npos) {
            if (close + 1 < server.size() && server[close + 1] == ':')
                port = server.substr(close + 2);
            address.host = server.substr(1, close - 1);
        }
    } else if (std::count(server.begin(), server.end(), ':') == 1) {
        auto colon = server.find(':');
        port = server.substr(colon + 1);
        address.host = server.substr(0, colon);
    }
    if (!port.empty())
        address.port = std::atoi(port.c_str());
    return address;
}

std::string percentEncodeSegment(std::string_view text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')
            || (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
        if (unreserved) {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        }
    }
    return out;
}

std::string webInterfaceBase(const ServerAddress& server, int webPort)
{
    if (server.host.empty() || server.host.front() == '/')
        return "http://localhost:" + std::to_string(webPort);
    // An IPv6 literal needs its brackets in a URL.
    const bool v6 = server.host.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + server.host + "]" : server.host) + ":" + std::to_string(server.port);
}

} // namespace olm::cupsmap
