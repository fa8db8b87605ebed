#include "page_count.h"

#include "unique_file.h"

// qpdf 11 asks its users to state which smart-pointer interface they build against.
#define POINTERHOLDER_TRANSITION 4
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <set>
#include <string>
#include <unistd.h>
#include <zlib.h>

namespace olm {

namespace {

constexpr std::uint32_t MaxCount = std::numeric_limits<std::uint32_t>::max();

std::string normalisedType(std::string_view mimeType)
{
    auto semicolon = mimeType.find(';');
    if (semicolon != std::string_view::npos)
        mimeType = mimeType.substr(0, semicolon);
    while (!mimeType.empty() && std::isspace(static_cast<unsigned char>(mimeType.back())))
        mimeType.remove_suffix(1);
    while (!mimeType.empty() && std::isspace(static_cast<unsigned char>(mimeType.front())))
        mimeType.remove_prefix(1);
    std::string type(mimeType);
    std::transform(
        type.begin(), type.end(), type.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return type;
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

constexpr std::string_view Uel = "\x1B%-12345X";

// Whether length bytes from at lie inside bytes. Written so that no sum can wrap, whatever
// offset a document claims.
bool holds(std::string_view bytes, std::uint64_t at, std::uint64_t length)
{
    return at <= bytes.size() && length <= bytes.size() - at;
}

// Callers check holds(bytes, at, 4) or holds(bytes, at, 2) first.
std::uint32_t readU32(std::string_view bytes, std::size_t at, bool bigEndian)
{
    auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
    return bigEndian ? (b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3)) : (b(3) << 24 | b(2) << 16 | b(1) << 8 | b(0));
}

std::uint32_t readU16(std::string_view bytes, std::size_t at, bool bigEndian)
{
    auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
    return bigEndian ? (b(0) << 8 | b(1)) : (b(1) << 8 | b(0));
}

// One line of a PostScript file at a time; lines end in LF, CR or CR LF.
class LineReader {
public:
    explicit LineReader(std::string_view text)
        : m_text(text)
    {
    }
    bool next(std::string_view& line)
    {
        if (m_pos >= m_text.size())
            return false;
        std::size_t end = m_pos;
        while (end < m_text.size() && m_text[end] != '\n' && m_text[end] != '\r')
            ++end;
        line = m_text.substr(m_pos, end - m_pos);
        if (end < m_text.size() && m_text[end] == '\r')
            ++end;
        if (end < m_text.size() && m_text[end] == '\n')
            ++end;
        m_pos = end;
        return true;
    }
    std::size_t position() const { return m_pos; }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

// The value of a "%%Pages:" comment: a count, "(atend)", or nothing usable.
struct PagesValue {
    bool atEnd = false;
    bool valid = false;
    std::uint32_t count = 0;
};

PagesValue parsePagesComment(std::string_view rest)
{
    PagesValue value;
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
        rest.remove_prefix(1);
    if (startsWith(rest, "(atend)")) {
        value.atEnd = true;
        return value;
    }
    std::uint32_t count = 0;
    auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), count);
    if (ec == std::errc() && ptr != rest.data()) {
        value.valid = true;
        value.count = count;
    }
    return value;
}

// What the DSC comments of a PostScript document say.
struct DscComments {
    PagesValue header;
    std::optional<std::uint32_t> trailer;
    std::uint32_t pageComments = 0;
    bool tooManyPages = false;
};

// The PostScript part of a document with a DOS EPS binary header, or the bytes unchanged;
// nullopt when the header points outside the file.
std::optional<std::string_view> postScriptPart(std::string_view bytes)
{
    if (!startsWith(bytes, "\xC5\xD0\xD3\xC6"))
        return bytes;
    if (!holds(bytes, 0, 12))
        return std::nullopt;
    std::uint32_t start = readU32(bytes, 4, false);
    std::uint32_t length = readU32(bytes, 8, false);
    if (!holds(bytes, start, 1))
        return std::nullopt;
    return bytes.substr(start, length); // substr stops at the end of the bytes
}

DscComments readDsc(std::string_view bytes)
{
    DscComments dsc;
    LineReader reader(bytes);
    std::string_view line;
    bool inHeader = true;
    int embedded = 0;
    bool first = true;
    while (reader.next(line)) {
        if (first) {
            first = false;
            continue; // "%!PS-Adobe-3.0" or whatever the first line is
        }
        if (inHeader) {
            if (startsWith(line, "%%EndComments") || !startsWith(line, "%")) {
                inHeader = false;
            } else if (startsWith(line, "%%Pages:")) {
                // The first one counts; a later duplicate in the header is ignored.
                if (!dsc.header.valid && !dsc.header.atEnd)
                    dsc.header = parsePagesComment(line.substr(8));
                continue;
            } else {
                continue;
            }
        }
        if (!startsWith(line, "%%"))
            continue;
        if (startsWith(line, "%%BeginDocument")) {
            if (embedded < std::numeric_limits<int>::max())
                ++embedded;
        } else if (startsWith(line, "%%EndDocument")) {
            if (embedded > 0)
                --embedded;
        } else if (embedded == 0) {
            if (startsWith(line, "%%Page:")) {
                if (dsc.pageComments == MaxCount)
                    dsc.tooManyPages = true;
                else
                    ++dsc.pageComments;
            } else if (startsWith(line, "%%Pages:")) {
                PagesValue value = parsePagesComment(line.substr(8));
                if (value.valid)
                    dsc.trailer = value.count; // the last one wins, as in the trailer
            }
        }
    }
    return dsc;
}

// --- PJL ------------------------------------------------------------------------------------

// The number in "NAME = n" at the start of text, or nullopt.
std::optional<std::uint32_t> pjlNumber(std::string_view text)
{
    auto eq = text.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    text.remove_prefix(eq + 1);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    std::uint64_t value = 0;
    std::size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) {
        value = std::min<std::uint64_t>(value * 10 + static_cast<unsigned>(text[digits] - '0'), MaxCount);
        ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// "@PJL SET COPIES = 3" → "COPIES = 3": the words after @PJL and the command, upper case not
// required.
std::string_view afterWords(std::string_view line, std::size_t words)
{
    for (std::size_t w = 0; w < words; ++w) {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        while (!line.empty() && line.front() != ' ' && line.front() != '\t' && line.front() != '=')
            line.remove_prefix(1);
    }
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
    return line;
}

DocumentLanguage languageOfPjlName(std::string_view name)
{
    std::string upper;
    for (char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        else if (!upper.empty())
            break;
    }
    if (upper == "PCL")
        return DocumentLanguage::Pcl;
    if (upper == "PCLXL")
        return DocumentLanguage::PclXl;
    if (upper == "POSTSCRIPT")
        return DocumentLanguage::PostScript;
    if (upper == "PDF")
        return DocumentLanguage::Pdf;
    return DocumentLanguage::Unknown;
}

DocumentLanguage sniffLanguage(std::string_view bytes);

// A job that starts with a UEL: PJL lines, then language sections, each ended by the next UEL.
IdentifiedDocument splitPjl(std::string_view bytes)
{
    IdentifiedDocument job;
    std::optional<std::uint32_t> copies, quantity;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        if (bytes.compare(pos, Uel.size(), Uel) == 0) {
            pos += Uel.size();
            continue;
        }
        // PJL lines (and the blank space between them) until the language data begins.
        std::string_view rest = bytes.substr(pos);
        if (startsWithNoCase(rest, "@PJL")) {
            std::size_t end = rest.find('\n');
            std::string_view line = rest.substr(0, end == std::string_view::npos ? rest.size() : end);
            pos = end == std::string_view::npos ? bytes.size() : pos + end + 1;
            std::string_view command = afterWords(line, 1); // after "@PJL"
            if (startsWithNoCase(command, "SET") || startsWithNoCase(command, "DEFAULT")) {
                std::string_view setting = afterWords(command, 1);
                if (startsWithNoCase(setting, "COPIES"))
                    copies = pjlNumber(setting);
                else if (startsWithNoCase(setting, "QTY"))
                    quantity = pjlNumber(setting);
            } else if (startsWithNoCase(command, "ENTER")) {
                std::string_view setting = afterWords(command, 1);
                DocumentLanguage language = DocumentLanguage::Unknown;
                if (startsWithNoCase(setting, "LANGUAGE")) {
                    auto eq = setting.find('=');
                    if (eq != std::string_view::npos)
                        language = languageOfPjlName(afterWords(setting.substr(eq + 1), 0));
                }
                std::size_t next = bytes.find(Uel, pos);
                std::string_view data
                    = bytes.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
                // Bytes that plainly are another language than the one announced are read as
                // what they are (a driver that names the wrong one).
                const DocumentLanguage sniffed = sniffLanguage(data);
                if (language == DocumentLanguage::Unknown || sniffed == DocumentLanguage::Pdf
                    || sniffed == DocumentLanguage::PostScript || sniffed == DocumentLanguage::PclXl)
                    language = sniffed == DocumentLanguage::Empty ? language : sniffed;
                if (!data.empty() || language != DocumentLanguage::Unknown)
                    job.sections.push_back({ language, data });
                pos = next == std::string_view::npos ? bytes.size() : next;
            }
            continue;
        }
        const char c = bytes[pos];
        if (c == '\r' || c == '\n' || c == ' ' || c == '\t' || c == '\0' || c == '\f') {
            ++pos;
            continue;
        }
        // Data without ENTER LANGUAGE: the printer tells the language by its bytes.
        std::size_t next = bytes.find(Uel, pos);
        std::string_view data = bytes.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
        job.sections.push_back({ sniffLanguage(data), data });
        pos = next == std::string_view::npos ? bytes.size() : next;
    }
    // QTY (collated copies) is the newer of the two settings and wins where both are set.
    std::uint32_t n = quantity ? *quantity : copies.value_or(1);
    job.copies = std::max<std::uint32_t>(1, n);
    if (job.sections.empty())
        job.sections.push_back({ DocumentLanguage::Unknown, {} });
    return job;
}

DocumentLanguage sniffLanguage(std::string_view bytes)
{
    if (bytes.empty())
        return DocumentLanguage::Empty;
    if (startsWith(bytes, "%PDF-") || bytes.substr(0, 1024).find("%PDF-") != std::string_view::npos)
        return DocumentLanguage::Pdf;
    if (startsWith(bytes, "%!") || startsWith(bytes, "\x04%!") || startsWith(bytes, "\xC5\xD0\xD3\xC6"))
        return DocumentLanguage::PostScript;
    if (startsWith(bytes, ") HP-PCL XL") || startsWith(bytes, "( HP-PCL XL"))
        return DocumentLanguage::PclXl;
    if (startsWith(bytes, "RaS2") || startsWith(bytes, "2SaR") || startsWith(bytes, "RaS3") || startsWith(bytes, "3SaR")
        || startsWith(bytes, "RaSt") || startsWith(bytes, "tSaR"))
        return DocumentLanguage::Raster;
    if (startsWith(bytes, std::string_view("UNIRAST\0", 8)))
        return DocumentLanguage::Urf;
    if (startsWith(bytes, std::string_view("II*\0", 4)) || startsWith(bytes, std::string_view("MM\0*", 4)))
        return DocumentLanguage::Tiff;
    if (startsWith(bytes, "\x89PNG") || startsWith(bytes, "\xFF\xD8\xFF") || startsWith(bytes, "GIF8"))
        return DocumentLanguage::Image;
    // PCL 5 starts with an escape sequence (usually the reset ESC E).
    if (bytes.size() >= 2 && bytes[0] == '\x1B' && bytes[1] >= 0x21 && bytes[1] <= 0x7E)
        return DocumentLanguage::Pcl;
    return DocumentLanguage::Unknown;
}

DocumentLanguage languageOfType(const std::string& type)
{
    if (type == "application/pdf" || startsWith(type, "application/vnd.cups-pdf"))
        return DocumentLanguage::Pdf;
    if (type == "application/postscript" || type == "application/vnd.cups-postscript"
        || type == "application/vnd.adobe-reader-postscript")
        return DocumentLanguage::PostScript;
    if (type == "application/vnd.hp-pcl")
        return DocumentLanguage::Pcl;
    if (type == "application/vnd.hp-pclxl")
        return DocumentLanguage::PclXl;
    if (type == "text/plain" || type == "text/html" || type == "text/css" || type == "application/x-csource"
        || type == "application/x-shell" || type == "application/x-cshell" || type == "application/x-perl")
        return DocumentLanguage::Text;
    if (type == "image/tiff")
        return DocumentLanguage::Tiff;
    if (type == "image/urf")
        return DocumentLanguage::Urf;
    if (type == "image/pwg-raster" || type == "application/vnd.cups-raster")
        return DocumentLanguage::Raster;
    if (startsWith(type, "image/"))
        return DocumentLanguage::Image;
    return DocumentLanguage::Unknown;
}

// --- PCL 5 ----------------------------------------------------------------------------------

bool isUpper(char c)
{
    return c >= 0x40 && c <= 0x5E;
}

bool isLower(char c)
{
    return c >= 0x60 && c <= 0x7E;
}

} // namespace

std::uint32_t saturatedAdd(std::uint32_t a, std::uint32_t b)
{
    return a > MaxCount - b ? MaxCount : a + b;
}

std::uint32_t saturatedMultiply(std::uint32_t a, std::uint32_t b)
{
    const std::uint64_t product = std::uint64_t { a } * b;
    return product > MaxCount ? MaxCount : static_cast<std::uint32_t>(product);
}

IdentifiedDocument identifyDocument(std::string_view bytes, std::string_view mimeType)
{
    IdentifiedDocument document;
    if (bytes.empty()) {
        document.sections.push_back({ DocumentLanguage::Empty, bytes });
        return document;
    }
    // A PJL job header wins over the type: the printer reads the PJL first.
    if (startsWith(bytes, Uel))
        return splitPjl(bytes);
    DocumentLanguage language = languageOfType(normalisedType(mimeType));
    if (language == DocumentLanguage::Unknown)
        language = sniffLanguage(bytes);
    // Printer languages and PostScript sent as a PDF type (and the reverse) are what their
    // bytes say; text and images are as typed.
    if (language == DocumentLanguage::Pdf || language == DocumentLanguage::PostScript) {
        const DocumentLanguage sniffed = sniffLanguage(bytes);
        if (sniffed == DocumentLanguage::Pdf || sniffed == DocumentLanguage::PostScript
            || sniffed == DocumentLanguage::PclXl || sniffed == DocumentLanguage::Pcl)
            language = sniffed;
    }
    std::string_view body = bytes;
    if (language == DocumentLanguage::PostScript && startsWith(bytes, "\x04%!"))
        body.remove_prefix(1);
    document.sections.push_back({ language, body });
    return document;
}

PageCount countIdentified(const IdentifiedDocument& document, const Interpreters& interpreters)
{
    std::uint32_t total = 0;
    for (const auto& section : document.sections) {
        PageCount pages;
        switch (section.language) {
        case DocumentLanguage::Empty:
            pages = 0;
            break;
        case DocumentLanguage::Pdf: {
            // qpdf finds a header within the first kilobyte itself and keeps the file offsets
            // right; a longer prefix is cut off, and the cross-reference table is rebuilt.
            std::string_view pdf = section.bytes;
            auto at = pdf.find("%PDF-");
            if (at != std::string_view::npos && at >= 1024)
                pdf.remove_prefix(at);
            pages = interpreters.pdf ? interpreters.pdf(pdf) : countPdfPages(pdf);
            break;
        }
        case DocumentLanguage::PostScript:
            pages = interpreters.postScript ? interpreters.postScript(section.bytes) : dscPageCount(section.bytes);
            break;
        case DocumentLanguage::Pcl:
            pages = countPclPages(section.bytes);
            break;
        case DocumentLanguage::PclXl:
            pages = countPclXlPages(section.bytes);
            break;
        case DocumentLanguage::Text:
            pages = countTextPages(section.bytes);
            break;
        case DocumentLanguage::Tiff:
            pages = countTiffPages(section.bytes);
            break;
        case DocumentLanguage::Urf:
            pages = countUrfPages(section.bytes);
            break;
        case DocumentLanguage::Raster:
            pages = countRasterPages(section.bytes);
            break;
        case DocumentLanguage::Image:
            pages = section.bytes.empty() ? 0 : 1;
            break;
        case DocumentLanguage::Unknown:
            break;
        }
        if (!pages)
            return std::nullopt;
        total = saturatedAdd(total, *pages);
    }
    return saturatedMultiply(total, document.copies);
}

PageCount documentPageCount(std::string_view bytes, std::string_view mimeType, const Interpreters& interpreters)
{
    if (bytes.empty())
        return 0;
    std::optional<std::string> inflated;
    if (isCompressed(bytes)) {
        inflated = inflateDocument(bytes, 256u * 1024 * 1024);
        if (!inflated)
            return std::nullopt;
        bytes = *inflated;
    }
    return countIdentified(identifyDocument(bytes, mimeType), interpreters);
}

namespace {

// A password that the document needs and nobody gave.
bool needsPassword(const QPDFExc& e)
{
    return e.getErrorCode() == qpdf_e_password;
}

} // namespace

PageCount countPdfPages(std::string_view bytes)
{
    if (bytes.empty())
        return 0;
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        // processMemoryFile reads the caller's buffer in place; it is not modified.
        pdf.processMemoryFile("spooled document", bytes.data(), bytes.size(), "");
        return saturatedAdd(0, static_cast<std::uint32_t>(std::min<std::size_t>(pdf.getAllPages().size(), MaxCount)));
    } catch (const QPDFExc& e) {
        // The queue's filters cannot open it either: nothing prints.
        if (needsPassword(e))
            return 0;
        return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool pdfForbidsPrinting(std::string_view bytes)
{
    if (bytes.empty())
        return false;
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processMemoryFile("spooled document", bytes.data(), bytes.size(), "");
        return !pdf.allowPrintLowRes();
    } catch (const std::exception&) {
        return false;
    }
}

PageCount countPdfFile(int fd)
{
    int own = ::dup(fd);
    if (own < 0)
        return std::nullopt;
    const UniqueFile stream(::fdopen(own, "rb"));
    if (!stream) {
        ::close(own);
        return std::nullopt;
    }
    std::FILE* file = stream.get();
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::rewind(file);
    if (size == 0)
        return 0;
    PageCount pages;
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile("spooled document", file, false, "");
        pages = static_cast<std::uint32_t>(std::min<std::size_t>(pdf.getAllPages().size(), MaxCount));
    } catch (const QPDFExc& e) {
        if (needsPassword(e))
            pages = 0;
    } catch (const std::exception&) {
    }
    return pages;
}

PageCount countPostScriptPages(std::string_view bytes)
{
    auto part = postScriptPart(bytes);
    if (!part)
        return std::nullopt;
    const DscComments dsc = readDsc(*part);
    if (dsc.tooManyPages)
        return std::nullopt;
    if (dsc.header.valid)
        return dsc.header.count;
    if (dsc.header.atEnd && dsc.trailer)
        return *dsc.trailer;
    if (dsc.pageComments > 0)
        return dsc.pageComments;
    // No count and no page comments: a PostScript program that marks no pages for us.
    return std::nullopt;
}

PageCount dscPageCount(std::string_view bytes)
{
    auto part = postScriptPart(bytes);
    if (!part)
        return std::nullopt;
    const DscComments dsc = readDsc(*part);
    if (dsc.tooManyPages || dsc.pageComments == 0)
        return std::nullopt;
    std::optional<std::uint32_t> claimed;
    if (dsc.header.valid)
        claimed = dsc.header.count;
    else if (dsc.header.atEnd)
        claimed = dsc.trailer;
    if (!claimed || *claimed != dsc.pageComments)
        return std::nullopt;
    if (dsc.header.valid && dsc.trailer && *dsc.trailer != *claimed)
        return std::nullopt;
    return claimed;
}

PageCount countPclPages(std::string_view bytes)
{
    std::uint32_t pages = 0;
    std::uint32_t copies = 1;
    bool marked = false;
    auto eject = [&] {
        pages = saturatedAdd(pages, copies);
        marked = false;
    };
    auto ejectIfMarked = [&] {
        if (marked)
            eject();
    };
    std::size_t pos = 0;
    const std::size_t size = bytes.size();
    while (pos < size) {
        const char c = bytes[pos];
        if (c == '\f') {
            eject();
            ++pos;
            continue;
        }
        if (c != '\x1B') {
            // Text; control codes move the cursor and put nothing on the page.
            const auto u = static_cast<unsigned char>(c);
            if (u > 0x20 && u != 0x7F)
                marked = true;
            ++pos;
            continue;
        }
        if (pos + 1 >= size)
            break;
        const char introducer = bytes[pos + 1];
        if (bytes.compare(pos, Uel.size(), Uel) == 0) {
            // The end of the PCL job: the printer finishes the page.
            ejectIfMarked();
            pos += Uel.size();
            continue;
        }
        if (introducer < 0x21 || introducer > 0x2F) {
            // Two-character escape sequence.
            if (introducer == 'E') {
                ejectIfMarked();
                copies = 1;
            }
            pos += 2;
            continue;
        }
        // Parameterised: ESC introducer [group] (value parameter)* value Terminator.
        std::size_t p = pos + 2;
        char group = 0;
        if (p < size && isLower(bytes[p]))
            group = bytes[p++];
        bool ended = false;
        while (p < size && !ended) {
            // value: [+-] digits [. digits]
            bool negative = false;
            if (bytes[p] == '+' || bytes[p] == '-') {
                negative = bytes[p] == '-';
                ++p;
            }
            std::uint64_t value = 0;
            bool digits = false;
            while (p < size && std::isdigit(static_cast<unsigned char>(bytes[p]))) {
                value = std::min<std::uint64_t>(value * 10 + static_cast<unsigned>(bytes[p] - '0'), MaxCount);
                digits = true;
                ++p;
            }
            if (p < size && bytes[p] == '.') {
                ++p;
                while (p < size && std::isdigit(static_cast<unsigned char>(bytes[p])))
                    ++p;
            }
            (void)digits;
            if (p >= size)
                break;
            const char parameter = bytes[p++];
            if (!isLower(parameter) && !isUpper(parameter)) {
                // Not a command after all: the printer drops the escape and goes on.
                p = pos + 2;
                ended = true;
                break;
            }
            const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(parameter)));
            ended = isUpper(parameter);
            const std::uint64_t number = negative ? 0 : value;
            // Commands that carry binary data: its length is the value.
            bool data = letter == 'W' || (introducer == '*' && group == 'b' && letter == 'V')
                || (introducer == '&' && group == 'p' && letter == 'X');
            if (data) {
                if (number > size - p) {
                    p = size; // cut short: the data runs to the end
                } else {
                    if (number > 0 && ((introducer == '*' && group == 'b') || (introducer == '&' && group == 'p')))
                        marked = true; // raster rows, transparent text
                    p += static_cast<std::size_t>(number);
                }
                continue;
            }
            if (introducer == '&' && group == 'l') {
                if (letter == 'X')
                    copies = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(number, 1, 0xFFFF));
                else if (letter == 'A' || letter == 'H' || letter == 'O')
                    ejectIfMarked(); // page size, paper source, orientation: a new page
            } else if (introducer == '*' && group == 'c' && letter == 'P') {
                marked = true; // a filled rectangle
            } else if (introducer == '%' && letter == 'B') {
                // HP-GL/2 until ESC %#A, a reset or the end of the job: its drawing marks
                // the page.
                std::size_t end = p;
                while (end < size && bytes[end] != '\x1B')
                    ++end;
                for (std::size_t k = p; k < end; ++k) {
                    if (std::isalpha(static_cast<unsigned char>(bytes[k]))) {
                        marked = true;
                        break;
                    }
                }
                p = end;
                ended = true;
            }
        }
        pos = std::max(p, pos + 2);
    }
    ejectIfMarked();
    return pages;
}

PageCount countPclXlPages(std::string_view bytes)
{
    if (!startsWith(bytes, ") HP-PCL XL") && !startsWith(bytes, "( HP-PCL XL"))
        return std::nullopt;
    const bool bigEndian = bytes[0] == '(';
    std::size_t pos = bytes.find('\n');
    if (pos == std::string_view::npos)
        return std::nullopt;
    ++pos;
    std::uint32_t pages = 0;
    // The last unsigned scalar value read, which the next attribute tag names.
    bool haveValue = false;
    std::uint64_t lastValue = 0;
    std::uint32_t pageCopies = 1;
    const std::size_t size = bytes.size();
    auto scalar = [&](std::size_t at, unsigned width) -> std::uint64_t {
        switch (width) {
        case 1:
            return static_cast<unsigned char>(bytes[at]);
        case 2:
            return readU16(bytes, at, bigEndian);
        default:
            return readU32(bytes, at, bigEndian);
        }
    };
    while (pos < size) {
        const auto tag = static_cast<unsigned char>(bytes[pos]);
        if (tag == 0x1B) {
            if (bytes.compare(pos, Uel.size(), Uel) == 0)
                break; // back to PJL: the stream is over
            return std::nullopt;
        }
        if (tag == 0x00 || (tag >= 0x09 && tag <= 0x0D) || tag == 0x20) {
            ++pos;
            continue;
        }
        ++pos;
        if (tag >= 0xC0 && tag <= 0xC5) {
            static constexpr unsigned widths[] = { 1, 2, 4, 2, 4, 4 };
            const unsigned width = widths[tag - 0xC0];
            if (!holds(bytes, pos, width))
                return std::nullopt;
            haveValue = tag <= 0xC2;
            lastValue = haveValue ? scalar(pos, width) : 0;
            pos += width;
        } else if (tag >= 0xC8 && tag <= 0xCD) {
            static constexpr unsigned widths[] = { 1, 2, 4, 2, 4, 4 };
            const unsigned width = widths[tag - 0xC8];
            if (!holds(bytes, pos, 1))
                return std::nullopt;
            const auto lengthTag = static_cast<unsigned char>(bytes[pos++]);
            const unsigned lengthWidth = lengthTag == 0xC0 ? 1 : lengthTag == 0xC1 ? 2 : lengthTag == 0xC2 ? 4 : 0;
            if (lengthWidth == 0 || !holds(bytes, pos, lengthWidth))
                return std::nullopt;
            const std::uint64_t count = scalar(pos, lengthWidth);
            pos += lengthWidth;
            if (!holds(bytes, pos, count * width))
                return std::nullopt;
            pos += static_cast<std::size_t>(count * width);
            haveValue = false;
        } else if ((tag >= 0xD0 && tag <= 0xD5) || (tag >= 0xE0 && tag <= 0xE5)) {
            static constexpr unsigned widths[] = { 1, 2, 4, 2, 4, 4 };
            const unsigned parts = tag >= 0xE0 ? 4 : 2;
            const unsigned width = widths[(tag & 0x0F)] * parts;
            if (!holds(bytes, pos, width))
                return std::nullopt;
            pos += width;
            haveValue = false;
        } else if (tag == 0xF8 || tag == 0xF9) {
            const unsigned width = tag == 0xF8 ? 1 : 2;
            if (!holds(bytes, pos, width))
                return std::nullopt;
            const std::uint64_t attribute = scalar(pos, width);
            pos += width;
            constexpr std::uint64_t PageCopies = 0x31;
            if (attribute == PageCopies && haveValue)
                pageCopies = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(lastValue, 1, MaxCount));
            haveValue = false;
        } else if (tag == 0xFA || tag == 0xFB) {
            const unsigned width = tag == 0xFA ? 4 : 1;
            if (!holds(bytes, pos, width))
                return std::nullopt;
            const std::uint64_t length = scalar(pos, width);
            pos += width;
            if (!holds(bytes, pos, length))
                return std::nullopt;
            pos += static_cast<std::size_t>(length);
        } else if (tag >= 0x41 && tag <= 0xBF) {
            constexpr unsigned char EndPage = 0x44;
            if (tag == EndPage)
                pages = saturatedAdd(pages, pageCopies);
            // Attributes belong to the operator that follows them.
            pageCopies = 1;
            haveValue = false;
        } else {
            return std::nullopt; // not a tag of the language
        }
    }
    return pages;
}

PageCount countRasterPages(std::string_view bytes)
{
    if (!holds(bytes, 0, 4))
        return std::nullopt;
    const std::string_view sync = bytes.substr(0, 4);
    bool bigEndian;
    bool compressed;
    if (sync == "RaS2" || sync == "RaSt" || sync == "RaS3")
        bigEndian = true;
    else if (sync == "2SaR" || sync == "tSaR" || sync == "3SaR")
        bigEndian = false;
    else
        return std::nullopt;
    compressed = sync == "RaS2" || sync == "2SaR";
    const bool version1 = sync == "RaSt" || sync == "tSaR";
    // A page header is 1796 bytes (420 in the first version of the format).
    const std::size_t headerSize = version1 ? 420 : 1796;
    constexpr std::size_t Height = 376, BitsPerPixel = 388, BytesPerLine = 392;
    std::uint32_t pages = 0;
    std::size_t pos = 4;
    while (pos < bytes.size()) {
        if (!holds(bytes, pos, headerSize))
            return pages > 0 ? PageCount(pages) : std::nullopt; // a page cut short ends it
        const std::uint64_t height = readU32(bytes, pos + Height, bigEndian);
        const std::uint64_t bitsPerPixel = readU32(bytes, pos + BitsPerPixel, bigEndian);
        const std::uint64_t bytesPerLine = readU32(bytes, pos + BytesPerLine, bigEndian);
        pos += headerSize;
        if (bytesPerLine == 0 || bitsPerPixel == 0 || bitsPerPixel > 240)
            return std::nullopt;
        if (!compressed) {
            if (!holds(bytes, pos, height * bytesPerLine))
                return std::nullopt;
            pos += static_cast<std::size_t>(height * bytesPerLine);
        } else {
            // Lines: a repeat count, then runs: n < 128 repeats the next pixel n + 1 times,
            // n > 128 copies 257 - n pixels, 128 clears the rest of the line.
            const std::uint64_t unit = std::max<std::uint64_t>(1, bitsPerPixel / 8);
            const std::uint64_t perLine = bytesPerLine / unit;
            if (perLine == 0)
                return std::nullopt;
            std::uint64_t lines = 0;
            while (lines < height) {
                if (!holds(bytes, pos, 1))
                    return std::nullopt;
                lines += static_cast<unsigned char>(bytes[pos++]) + 1u;
                std::uint64_t filled = 0;
                while (filled < perLine) {
                    if (!holds(bytes, pos, 1))
                        return std::nullopt;
                    const unsigned n = static_cast<unsigned char>(bytes[pos++]);
                    if (n == 128) {
                        filled = perLine;
                    } else if (n < 128) {
                        if (!holds(bytes, pos, unit))
                            return std::nullopt;
                        pos += static_cast<std::size_t>(unit);
                        filled += n + 1;
                    } else {
                        const std::uint64_t run = 257 - n;
                        if (!holds(bytes, pos, run * unit))
                            return std::nullopt;
                        pos += static_cast<std::size_t>(run * unit);
                        filled += run;
                    }
                }
            }
        }
        pages = saturatedAdd(pages, 1);
    }
    return pages;
}

PageCount countTextPages(std::string_view bytes)
{
    std::uint64_t pages = 0;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t ff = bytes.find('\f', start);
        bool last = ff == std::string_view::npos;
        std::string_view section = bytes.substr(start, last ? std::string_view::npos : ff - start);
        // The text after the last form feed makes no page of its own when it is empty (a
        // trailing form feed).
        if (last && section.empty())
            break;
        std::uint64_t lines = static_cast<std::uint64_t>(std::count(section.begin(), section.end(), '\n'));
        if (!section.empty() && section.back() != '\n')
            ++lines;
        pages += std::max<std::uint64_t>(1, (lines + TextLinesPerPage - 1) / TextLinesPerPage);
        if (last)
            break;
        start = ff + 1;
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(pages, MaxCount));
}

PageCount countTiffPages(std::string_view bytes)
{
    if (!holds(bytes, 0, 8))
        return std::nullopt;
    bool bigEndian;
    if (startsWith(bytes, std::string_view("II*\0", 4)))
        bigEndian = false;
    else if (startsWith(bytes, std::string_view("MM\0*", 4)))
        bigEndian = true;
    else
        return std::nullopt;
    std::uint32_t pages = 0;
    std::set<std::uint32_t> seen; // a looping chain must not hang the count
    std::uint32_t offset = readU32(bytes, 4, bigEndian);
    // A directory is an entry count, twelve bytes per entry and the offset of the next one.
    // Only complete directories are images; a chain that leaves the file or comes back to
    // a directory it has passed ends there.
    while (offset != 0 && holds(bytes, offset, 2) && seen.insert(offset).second) {
        std::uint64_t entries = readU16(bytes, offset, bigEndian);
        std::uint64_t nextAt = std::uint64_t(offset) + 2 + entries * 12;
        if (!holds(bytes, nextAt, 4))
            break;
        ++pages;
        offset = readU32(bytes, static_cast<std::size_t>(nextAt), bigEndian);
    }
    if (pages == 0)
        return std::nullopt; // not one readable image
    return pages;
}

PageCount countUrfPages(std::string_view bytes)
{
    // "UNIRAST\0", then the page count; each page has a 32-byte header of its own.
    constexpr std::size_t FileHeader = 12, PageHeader = 32;
    if (!holds(bytes, 0, FileHeader) || !startsWith(bytes, std::string_view("UNIRAST\0", 8)))
        return std::nullopt;
    std::uint64_t pages = readU32(bytes, 8, true);
    std::uint64_t room = (bytes.size() - FileHeader) / PageHeader;
    // A header that claims more pages than the file holds is damaged, and one that claims
    // none in front of page data is no count at all.
    if (pages > room || (pages == 0 && bytes.size() > FileHeader))
        return std::nullopt;
    return static_cast<std::uint32_t>(pages);
}

bool isCompressed(std::string_view bytes)
{
    return startsWith(bytes, "\x1F\x8B");
}

std::optional<std::string> inflateDocument(std::string_view bytes, std::size_t limit)
{
    z_stream stream {};
    // 15 window bits, +32: a gzip or a zlib header, told by the stream itself.
    if (inflateInit2(&stream, 15 + 32) != Z_OK)
        return std::nullopt;
    std::string out;
    char buffer[64 * 1024];
    std::size_t pos = 0;
    int status = Z_OK;
    while (true) {
        const std::size_t chunk = std::min<std::size_t>(bytes.size() - pos, 1u << 30);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + pos));
        stream.avail_in = static_cast<uInt>(chunk);
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        pos += chunk - stream.avail_in;
        const std::size_t produced = sizeof buffer - stream.avail_out;
        if (produced > limit - out.size()) {
            inflateEnd(&stream);
            return std::nullopt; // more than we are willing to hold
        }
        out.append(buffer, produced);
        if (status == Z_STREAM_END) {
            // gzip allows several members one after the other.
            if (pos < bytes.size() && isCompressed(bytes.substr(pos))) {
                inflateReset(&stream);
                continue;
            }
            break;
        }
        if (status != Z_OK && status != Z_BUF_ERROR) {
            inflateEnd(&stream);
            return std::nullopt;
        }
        if (status == Z_BUF_ERROR && pos >= bytes.size()) {
            inflateEnd(&stream);
            return std::nullopt; // cut short
        }
    }
    inflateEnd(&stream);
    return out;
}

} // namespace olm

namespace olm {

namespace {

bool pbmSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The width and height of a PBM header (from "P4" up to and with the one white-space
// character after the height), comments skipped; nullopt while it is not complete, 0 x 0
// when it is not a header at all.
std::optional<std::pair<std::uint64_t, std::uint64_t>> pbmSize(std::string_view header, bool& bad)
{
    std::size_t at = 2;
    std::uint64_t values[2] = { 0, 0 };
    for (auto& value : values) {
        while (true) {
            if (at >= header.size())
                return std::nullopt;
            if (header[at] == '#') {
                const auto end = header.find('\n', at);
                if (end == std::string_view::npos)
                    return std::nullopt;
                at = end + 1;
            } else if (pbmSpace(header[at])) {
                ++at;
            } else {
                break;
            }
        }
        std::size_t digits = 0;
        while (at < header.size() && header[at] >= '0' && header[at] <= '9') {
            if (++digits > 9) { // far beyond any page an interpreter writes
                bad = true;
                return std::nullopt;
            }
            value = value * 10 + static_cast<std::uint64_t>(header[at] - '0');
            ++at;
        }
        if (at >= header.size())
            return std::nullopt;
        if (digits == 0 || !pbmSpace(header[at])) {
            bad = true;
            return std::nullopt;
        }
    }
    return std::pair { values[0], values[1] };
}

} // namespace

void PbmPageStream::feed(std::string_view bytes)
{
    // A header with its comments is a few hundred bytes; one longer is not an image.
    constexpr std::size_t HeaderLimit = 4096;
    while (!bytes.empty() && m_state != State::Bad) {
        switch (m_state) {
        case State::Magic:
        case State::Header: {
            m_state = State::Header;
            m_header += bytes.front();
            bytes.remove_prefix(1);
            if (m_header.size() <= 2) {
                if (m_header[m_header.size() - 1] != "P4"[m_header.size() - 1])
                    m_state = State::Bad;
                break;
            }
            if (!pbmSpace(m_header.back()))
                break;
            bool bad = false;
            auto size = pbmSize(m_header, bad);
            if (bad || m_header.size() > HeaderLimit) {
                m_state = State::Bad;
            } else if (size) {
                m_rasterLeft = (size->first + 7) / 8 * size->second;
                m_header.clear();
                m_pages = saturatedAdd(m_pages, 1);
                m_state = m_rasterLeft > 0 ? State::Raster : State::Magic;
            }
            break;
        }
        case State::Raster: {
            const std::uint64_t n = std::min<std::uint64_t>(m_rasterLeft, bytes.size());
            bytes.remove_prefix(static_cast<std::size_t>(n));
            m_rasterLeft -= n;
            if (m_rasterLeft == 0)
                m_state = State::Magic;
            break;
        }
        case State::Bad:
            break;
        }
    }
}

PageCount PbmPageStream::pages() const
{
    if (m_state != State::Magic)
        return std::nullopt;
    return m_pages;
}

} // namespace olm
