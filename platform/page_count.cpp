#include "page_count.h"

// qpdf 11 asks its users to state which smart-pointer interface they build against.
#define POINTERHOLDER_TRANSITION 4
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <qpdf/QPDF.hh>
#include <set>
#include <string>

namespace olm {

namespace {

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

// Where a PDF or PostScript document begins: at the start, or behind a PJL job header
// (UEL "ESC%-12345X" and "@PJL" lines) that drivers put in front of it.
enum class Sniffed { Unknown, Pdf, PostScript };
struct SniffResult {
    Sniffed kind = Sniffed::Unknown;
    std::size_t offset = 0;
};

SniffResult sniff(std::string_view bytes)
{
    if (startsWith(bytes, "%PDF-"))
        return { Sniffed::Pdf, 0 };
    if (startsWith(bytes, "%!") || startsWith(bytes, "\xC5\xD0\xD3\xC6"))
        return { Sniffed::PostScript, 0 };
    if (startsWith(bytes, "\x04%!"))
        return { Sniffed::PostScript, 1 };
    if (!startsWith(bytes, "\x1B%-12345X"))
        return {};
    // A PJL header is a few lines of text; the document starts after it.
    std::string_view head = bytes.substr(0, 64 * 1024);
    auto pdf = head.find("%PDF-");
    auto ps = head.find("%!");
    if (pdf != std::string_view::npos && (ps == std::string_view::npos || pdf < ps))
        return { Sniffed::Pdf, pdf };
    if (ps != std::string_view::npos)
        return { Sniffed::PostScript, ps };
    return {};
}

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
        return static_cast<std::uint32_t>(pdf.getAllPages().size());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

PageCount countPostScriptPages(std::string_view bytes)
{
    // A DOS EPS binary header points at the PostScript section.
    if (startsWith(bytes, "\xC5\xD0\xD3\xC6")) {
        if (!holds(bytes, 0, 12))
            return std::nullopt;
        std::uint32_t start = readU32(bytes, 4, false);
        std::uint32_t length = readU32(bytes, 8, false);
        if (!holds(bytes, start, 1))
            return std::nullopt;
        bytes = bytes.substr(start, length); // substr stops at the end of the bytes
    }

    LineReader reader(bytes);
    std::string_view line;
    bool inHeader = true;
    PagesValue header;
    std::optional<std::uint32_t> trailer;
    std::uint32_t pageComments = 0;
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
                if (!header.valid && !header.atEnd)
                    header = parsePagesComment(line.substr(8));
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
                // Every "%%Page:" line is at least 8 bytes, so a document under 32 GiB
                // cannot reach the limit; the check keeps the count exact beyond that.
                if (pageComments == std::numeric_limits<std::uint32_t>::max())
                    return std::nullopt;
                ++pageComments;
            } else if (startsWith(line, "%%Pages:")) {
                PagesValue value = parsePagesComment(line.substr(8));
                if (value.valid)
                    trailer = value.count; // the last one wins, as in the trailer
            }
        }
    }
    if (header.valid)
        return header.count;
    if (header.atEnd && trailer)
        return *trailer;
    if (pageComments > 0)
        return pageComments;
    // No count and no page comments: a PostScript program that marks no pages for us.
    return std::nullopt;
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
    if (pages > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return static_cast<std::uint32_t>(pages);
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

PageCount documentPageCount(std::string_view bytes, std::string_view mimeType)
{
    if (bytes.empty())
        return 0;
    std::string type = normalisedType(mimeType);
    if (type == "application/pdf" || startsWith(type, "application/vnd.cups-pdf"))
        return countPdfPages(bytes);
    if (type == "application/postscript" || type == "application/vnd.cups-postscript"
        || type == "application/vnd.adobe-reader-postscript") {
        SniffResult found = sniff(bytes);
        return countPostScriptPages(found.kind == Sniffed::PostScript ? bytes.substr(found.offset) : bytes);
    }
    if (type == "text/plain")
        return countTextPages(bytes);
    if (type == "image/tiff")
        return countTiffPages(bytes);
    if (type == "image/urf")
        return countUrfPages(bytes);
    if (startsWith(type, "image/"))
        return 1;

    SniffResult found = sniff(bytes);
    switch (found.kind) {
    case Sniffed::Pdf:
        // qpdf finds a header within the first kilobyte itself and keeps the file offsets
        // right; a longer prefix is cut off, and the cross-reference table is rebuilt.
        return countPdfPages(found.offset < 1024 ? bytes : bytes.substr(found.offset));
    case Sniffed::PostScript:
        return countPostScriptPages(bytes.substr(found.offset));
    case Sniffed::Unknown:
        break;
    }
    return std::nullopt;
}

} // namespace olm
