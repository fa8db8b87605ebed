#pragma once

// Page counts of spooled documents. cupsd does not count the pages of a job, so the CUPS
// spooler counts them itself from the document bytes it fetches from the server. The bytes
// come from whoever printed: this code runs inside the counting process (page_counter.h),
// never in the collector itself, and every offset and length read from a document is
// checked against its size without arithmetic that could wrap.
//
// Every counter answers a count or "not known" (nullopt): a count is charged as money, so a
// document whose pages cannot be read is never given a number it does not hold. A count
// that does not fit in 32 bits is 0xFFFFFFFF: a huge job is charged as the largest count,
// never as a wrapped small one. Rules, by document language:
// - PDF: pages of the page tree, read with qpdf, so object streams, incremental updates and
//   files encrypted with an empty user password count right. A file that needs a user
//   password cannot be opened by the queue's filters either: nothing prints, it counts 0.
//   A document qpdf cannot read is not known. On a queue whose filters lay documents out, a
//   PDF whose permissions forbid printing counts 0: the filters refuse it.
// - PostScript on a PostScript printer's queue (its driver description names no filter):
//   what the queue's pstops makes of it with the job's page selection and number-up,
//   interpreted (pstops selects pages only where the page comments let it, and an EPS
//   that draws without a page of its own prints nothing).
// - PostScript: interpreted (Ghostscript, -dSAFER, in the bounded counting process): the
//   pages it outputs. The DSC comments ("%%Pages:", "%%Page:") are never trusted on their
//   own: the user writes them, and a page procedure may call showpage any number of times,
//   which no scan of the text can tell without running it. They serve only where there is
//   no interpreter to run (dscPageCount), and then only when the header count, the trailer
//   and the "%%Page:" comments all agree.
// - PCL 5 (countPclPages): a form feed ejects a page; a reset (ESC E), a page size, paper
//   source or orientation command ejects the page when something was put on it, and so does
//   the end of the data. Copies (ESC &l#X) multiply the pages ejected while they hold.
//   Binary data of commands (raster rows, fonts, patterns, transparent data) is skipped by
//   its length, so its bytes are never read as commands.
// - PCL XL (countPclXlPages): the binary stream parsed by its tags: one page per EndPage
//   operator, times its PageCopies attribute. A stream whose tags cannot be parsed is not
//   known.
// - PJL-wrapped jobs: the PJL lines are read for "@PJL SET COPIES=n" / "QTY=n" (the printer
//   makes that many copies: the job's pages are multiplied) and "@PJL ENTER LANGUAGE=x";
//   each language section is counted as that language (PCL, PCLXL, POSTSCRIPT, PDF); a
//   section without ENTER LANGUAGE is recognised by its bytes.
// - PWG raster (image/pwg-raster) and CUPS raster: one page per page header; each page's
//   compressed lines are decoded to find the next header. URF (image/urf): one page per
//   page header, the file header's count checked against them.
// - Plain text on a raw queue (countTextPages): 60 lines a page, a form feed starts a new
//   page; the printer's own text mode is assumed. On a queue whose filters lay text out,
//   the filter's output is counted instead (page_counter.h).
// - TIFF: one page per complete image directory (the document's own pages, on a raw
//   queue); other images: one page. On a filtered queue the image filter's output counts.
// - Anything else is looked at by its bytes; what is none of the above is not known: a
//   guess would be charged as if it were a count.
// - gzip-compressed documents (IPP compression=gzip) are counted uncompressed
//   (inflateDocument, bounded).
// An empty document has no pages: it counts 0.
//
// Bounds. Every count runs in its own process (page_counter.h) with at most 1 GiB of
// address space, 30 s of processor time, 60 s in all and 512 MiB per file written or
// inflated: real documents stay far inside (the 87-page groff man page takes 0.4 s through
// Ghostscript, a 397-page manual's PostScript a few seconds), so what passes a bound is
// hostile or broken and is recorded as not known instead of holding up the collector. At
// most a few counts run at once (cups_job_counter.h): a quick lane of half the processors
// (2 to 6) and 2 more places for counts that pass 5 s: up to two endless loops at a time
// cost everyone else nothing but those 5 s. More of them at once hold quick places too, each
// up to its limit; the next count is then taken from the user with the fewest counts
// running, so one user's flood delays another user's job by one count, not by the flood.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace olm {

using PageCount = std::optional<std::uint32_t>; // nullopt: not known

// The languages a print server receives.
enum class DocumentLanguage {
    Empty,
    Pdf,
    PostScript,
    Pcl,
    PclXl,
    Text,
    Tiff,
    Urf,
    Raster, // PWG or CUPS raster
    Image, // any other image: one page
    Unknown,
};

// One part of a job in one language (a PJL job holds one or more).
struct DocumentSection {
    DocumentLanguage language = DocumentLanguage::Unknown;
    std::string_view bytes;
};

// What a document holds: its sections and the copies that PJL asks the printer for.
struct IdentifiedDocument {
    std::vector<DocumentSection> sections;
    std::uint32_t copies = 1;
};

// The document's language from its MIME type (parameters ignored; may be empty or
// "application/octet-stream" when not known) and, where the type does not tell, its bytes.
IdentifiedDocument identifyDocument(std::string_view bytes, std::string_view mimeType);

// How the languages that need an interpreter are counted.
struct Interpreters {
    std::function<PageCount(std::string_view)> postScript; // default: dscPageCount
    std::function<PageCount(std::string_view)> pdf; // default: countPdfPages
};

// Pages of one document: the sum of its sections, times the PJL copies, saturated.
PageCount documentPageCount(std::string_view bytes, std::string_view mimeType, const Interpreters& interpreters = {});
// The same for a document already identified.
PageCount countIdentified(const IdentifiedDocument& document, const Interpreters& interpreters = {});

PageCount countPdfPages(std::string_view bytes);
// True when the PDF's permissions do not allow printing at all: the queue's filters refuse
// it and print nothing (a printer that gets it raw may print it all the same).
bool pdfForbidsPrinting(std::string_view bytes);
// The PDF of a file (read from its descriptor, not into memory); the file is not closed.
PageCount countPdfFile(int fd);
// The DSC count, where header, trailer and page comments agree; else not known.
PageCount dscPageCount(std::string_view bytes);
// What the comments claim, agreeing or not: header, else trailer, else page comments.
PageCount countPostScriptPages(std::string_view bytes);
PageCount countPclPages(std::string_view bytes);
PageCount countPclXlPages(std::string_view bytes);
PageCount countRasterPages(std::string_view bytes);
PageCount countTextPages(std::string_view bytes);
PageCount countTiffPages(std::string_view bytes);
PageCount countUrfPages(std::string_view bytes);

// The uncompressed bytes of a gzip (or zlib) stream, or nullopt when it is damaged or
// would inflate to more than limit bytes.
std::optional<std::string> inflateDocument(std::string_view bytes, std::size_t limit);
bool isCompressed(std::string_view bytes);

// Lines a text page holds (6 lines per inch on an 11-inch sheet less the margins).
inline constexpr std::uint32_t TextLinesPerPage = 60;

// Pages of a stream of binary PBM images (P4), one image per page, as an interpreter's
// page device writes them; fed in pieces as they come. A stream that is not made of whole
// images is not known: its pages cannot be told.
class PbmPageStream {
public:
    void feed(std::string_view bytes);
    PageCount pages() const;

private:
    enum class State { Magic, Header, Raster, Bad };
    State m_state = State::Magic;
    std::string m_header; // of the image being read, from its magic on
    std::uint64_t m_rasterLeft = 0;
    std::uint32_t m_pages = 0;
};

// a + b and a * b, saturated at 0xFFFFFFFF.
std::uint32_t saturatedAdd(std::uint32_t a, std::uint32_t b);
std::uint32_t saturatedMultiply(std::uint32_t a, std::uint32_t b);

} // namespace olm
