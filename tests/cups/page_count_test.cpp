#include "page_count.h"

#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>
#include <zlib.h>

namespace olm {
namespace {

std::string fixture(const std::string& name)
{
    std::ifstream in(std::string(OLM_CUPS_TEST_DATA) + "/" + name, std::ios::binary);
    if (!in)
        throw std::runtime_error("missing fixture " + name);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST(PageCount, PdfPagesComeFromThePageTree)
{
    struct Case {
        const char* file;
        PageCount pages;
    } cases[] = {
        { "three-pages.pdf", 3 },
        { "nested-tree.pdf", 3 },
        { "incremental.pdf", 2 }, // the update dropped a page that is still in the file
        { "object-streams.pdf", 3 }, // no "/Type /Page" in clear text at all
        { "encrypted-empty.pdf", 3 },
        { "encrypted-secret.pdf", 0 }, // the filters cannot open it without its password: nothing prints
        { "broken.pdf", std::nullopt },
    };
    for (const auto& c : cases) {
        std::string bytes = fixture(c.file);
        EXPECT_EQ(countPdfPages(bytes), c.pages) << c.file;
        EXPECT_EQ(documentPageCount(bytes, "application/pdf"), c.pages) << c.file;
    }
    EXPECT_EQ(countPdfPages(""), PageCount(0));
    EXPECT_EQ(countPdfPages("not a pdf at all"), std::nullopt);
}

// What the comments claim; the count of a job is the interpreter's, and the comments serve
// alone only where they agree with each other (dscPageCount).
TEST(PageCount, PostScriptCommentsTellWhatTheyClaim)
{
    struct Case {
        const char* name;
        std::string text;
        PageCount pages;
    } cases[] = {
        { "header count", "%!PS-Adobe-3.0\n%%Pages: 4\n%%EndComments\n%%Page: 1 1\nshowpage\n%%EOF\n", 4 },
        { "atend, value in the trailer",
            "%!PS-Adobe-3.0\n%%Pages: (atend)\n%%EndComments\n%%Page: 1 1\nshowpage\n%%Page: 2 2\nshowpage\n"
            "%%Trailer\n%%Pages: 7\n%%EOF\n",
            7 },
        { "no count: page comments",
            "%!PS-Adobe-3.0\n%%EndComments\n%%Page: 1 1\nshowpage\n%%Page: 2 2\nshowpage\n%%Page: 3 3\n", 3 },
        { "atend without trailer: page comments",
            "%!PS-Adobe-3.0\n%%Pages: (atend)\n%%EndComments\n%%Page: 1 1\n%%Page: 2 2\n", 2 },
        { "embedded EPS is not the job's",
            "%!PS-Adobe-3.0\n%%Pages: (atend)\n%%EndComments\n%%Page: 1 1\n%%BeginDocument: logo.eps\n"
            "%!PS-Adobe-3.0 EPSF-3.0\n%%Pages: 9\n%%Page: 1 1\n%%EndDocument\nshowpage\n%%Trailer\n%%Pages: 1\n",
            1 },
        { "CR line ends", "%!PS-Adobe-3.0\r%%Pages: 5 0\r%%EndComments\r", 5 },
        { "CR LF line ends", "%!PS-Adobe-3.0\r\n%%Pages: 6\r\n%%EndComments\r\n", 6 },
        { "a count of none is a count", "%!PS-Adobe-3.0 EPSF-3.0\n%%Pages: 0\n%%EndComments\n", 0 },
        { "no DSC at all", "%!\n/Times-Roman findfont 12 scalefont setfont\nshowpage\n", std::nullopt },
        { "count too big for a count", "%!PS-Adobe-3.0\n%%Pages: 99999999999\n%%EndComments\n", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(countPostScriptPages(c.text), c.pages) << c.name;
}

TEST(PageCount, PostScriptCommentsServeAloneOnlyWhereTheyAgree)
{
    const std::string twoPages = "%%Page: 1 1\nshowpage\n%%Page: 2 2\nshowpage\n";
    struct Case {
        const char* name;
        std::string text;
        PageCount pages;
    } cases[] = {
        { "header and page comments agree", "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n" + twoPages, 2 },
        { "atend and trailer agree",
            "%!PS-Adobe-3.0\n%%Pages: (atend)\n%%EndComments\n" + twoPages + "%%Trailer\n%%Pages: 2\n", 2 },
        { "header says one, two page comments", "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n" + twoPages,
            std::nullopt },
        { "header says 0", "%!PS-Adobe-3.0\n%%Pages: 0\n%%EndComments\nshowpage showpage\n", std::nullopt },
        { "absurd header", "%!PS-Adobe-3.0\n%%Pages: 4294967295\n%%EndComments\n" + twoPages, std::nullopt },
        { "header and trailer disagree",
            "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n" + twoPages + "%%Trailer\n%%Pages: 9\n", std::nullopt },
        { "page comments only", "%!PS-Adobe-3.0\n%%EndComments\n" + twoPages, std::nullopt },
        { "no comments", "%!\nshowpage\n", std::nullopt },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dscPageCount(c.text), c.pages) << c.name;
        EXPECT_EQ(documentPageCount(c.text, "application/postscript"), c.pages) << c.name;
    }
}

TEST(PageCount, OtherFormatsByTypeOrByTheirBytes)
{
    std::string pdf = fixture("three-pages.pdf");
    std::string ps = "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n%%Page: 1 1\n%%Page: 2 2\n";
    std::string pjl = "\x1B%-12345X@PJL JOB\r\n@PJL ENTER LANGUAGE=PDF\r\n";
    std::string lines70;
    for (int i = 0; i < 70; ++i)
        lines70 += "line\n";
    std::string tiff2 = std::string("II*\0\x08\0\0\0", 8) // header, first IFD at 8
        + std::string("\x00\x00", 2) + std::string("\x0E\0\0\0", 4) // IFD 1: no entries, next at 14
        + std::string("\x00\x00", 2) + std::string("\0\0\0\0", 4); // IFD 2: no entries, last
    std::string looping = std::string("II*\0\x08\0\0\0", 8) + std::string("\x00\x00", 2)
        + std::string("\x08\0\0\0", 4); // IFD points back at itself

    struct Case {
        const char* name;
        std::string bytes;
        const char* type;
        PageCount pages;
    } cases[] = {
        { "PDF sent as octet-stream", pdf, "application/octet-stream", 3 },
        { "PDF behind a PJL header", pjl + pdf, "application/vnd.cups-raw", 3 },
        { "PostScript sent as octet-stream", ps, "application/octet-stream", 2 },
        { "PostScript behind a PJL header", "\x1B%-12345X@PJL ENTER LANGUAGE=POSTSCRIPT\r\n" + ps, "", 2 },
        { "type parameters ignored", pdf, "Application/PDF; charset=binary", 3 },
        { "cups PDF variant", pdf, "application/vnd.cups-pdf", 3 },
        { "PCL by its form feeds",
            "\x1B"
            "E\x1B&l0O text\f more\f",
            "application/vnd.hp-pcl", 2 },
        { "PCL as raw bytes",
            "\x1B"
            "E\x0C\x0C\x0C",
            "application/octet-stream", 3 },
        { "bytes of no language are not known", "just some bytes\x01\x02", "application/octet-stream", std::nullopt },
        { "text, one page", "hello\nworld\n", "text/plain", 1 },
        { "text without final line end", "hello", "text/plain", 1 },
        { "text, 70 lines", lines70, "text/plain", 2 },
        { "text, form feeds", "a\fb\fc", "text/plain;charset=utf-8", 3 },
        { "text, trailing form feed", "a\fb\f", "text/plain", 2 },
        { "text, blank page between form feeds", "a\f\fb", "text/plain", 3 },
        { "TIFF with two images", tiff2, "image/tiff", 2 },
        { "TIFF whose IFD chain loops", looping, "image/tiff", 1 },
        { "URF header count", std::string("UNIRAST\0\0\0\0\x05", 12) + std::string(5 * 32, '\0'), "image/urf", 5 },
        { "other image", "\x89PNG\r\n\x1A\n....", "image/png", 1 },
        { "empty document", "", "application/pdf", 0 },
        { "empty text", "", "text/plain", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(documentPageCount(c.bytes, c.type), c.pages) << c.name;
}

std::string u32le(std::uint32_t v)
{
    return { char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24) };
}

std::string u32be(std::uint32_t v)
{
    return { char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF) };
}

std::string esc(const std::string& rest)
{
    return "\x1B" + rest;
}

TEST(PageCount, PclPagesAreTheEjectedPagesTimesTheirCopies)
{
    struct Case {
        const char* name;
        std::string bytes;
        PageCount pages;
    } cases[] = {
        { "form feeds eject", esc("E") + "one\fTwo\fthree\f" + esc("E"), 3 },
        { "the last page needs no form feed", esc("E") + "one\ftwo", 2 },
        { "a reset ejects a marked page only", esc("E") + "one" + esc("E") + esc("E"), 1 },
        { "page size, source and orientation eject a marked page",
            esc("E") + "a" + esc("&l26A") + "b" + esc("&l1H") + "c" + esc("&l1O") + esc("&l0O") + "d", 4 },
        { "copies multiply the pages that follow", esc("E") + esc("&l3X") + "a\fb\f" + esc("&l1X") + "c\f", 7 },
        { "a reset sets copies back to one", esc("&l5X") + "a" + esc("E") + "b", 6 },
        { "raster data is skipped by its length, form feeds in it do not eject",
            esc("E") + esc("*r1A") + esc("*b4W") + "\f\f\f\f" + esc("*rB") + "\f", 1 },
        { "combined commands: the data follows the last parameter", esc("E") + esc("*b2m3W") + "\f\f\f" + "\f", 1 },
        { "font data is skipped and marks nothing", esc("E") + esc(")s5W") + "\f\f\f\f\f" + esc("E"), 0 },
        { "transparent data marks the page", esc("&p2X") + "\f\f" + esc("E"), 1 },
        { "a filled rectangle marks the page", esc("*c100a100b0P") + esc("E"), 1 },
        { "HP-GL/2 drawing marks the page", esc("%0B") + "IN;PD100,100;" + esc("%0A") + esc("E"), 1 },
        { "data longer than the file ends it", esc("*b4000000000W") + "\f\f", 0 },
        { "a UEL ends the job and its page", esc("E") + "text" + "\x1B%-12345X", 1 },
        { "copies beyond 65535 are 65535", esc("&l99999999999X") + "a", 0xFFFF },
        { "control codes alone mark nothing", esc("E") + "\r\n \t" + esc("E"), 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(countPclPages(c.bytes), c.pages) << c.name;

    // Billions of copies of many pages saturate, never wrap.
    std::string many = esc("&l65535X");
    for (int i = 0; i < 70000; ++i)
        many += "x\f";
    EXPECT_EQ(countPclPages(many), PageCount(0xFFFFFFFFu));
}

std::string pxl(const std::string& body, bool bigEndian = false)
{
    return std::string(bigEndian ? "(" : ")") + " HP-PCL XL;2;0;Comment test\n" + body;
}

TEST(PageCount, PclXlPagesAreItsEndPageOperatorsTimesPageCopies)
{
    const std::string session("\xC0\x00\xF8\x86\x41", 5); // a ubyte attribute, BeginSession
    const std::string page = std::string("\x43", 1) + "\x44"; // BeginPage, EndPage
    const std::string copies3le = std::string("\xC1\x03\x00\xF8\x31\x44", 6); // PageCopies 3, EndPage
    const std::string copies3be = std::string("\xC1\x00\x03\xF8\x31\x44", 6);
    struct Case {
        const char* name;
        std::string bytes;
        PageCount pages;
    } cases[] = {
        { "three pages", pxl(session + page + page + page + "\x42"), 3 },
        { "PageCopies multiplies its page", pxl(session + "\x43" + copies3le + page), 4 },
        { "high byte first", pxl(session + "\x43" + copies3be, true), 3 },
        { "an attribute of another operator is not PageCopies",
            pxl(session + std::string("\xC1\x05\x00\xF8\x31", 5) + "\x43" + "\x44"), 1 },
        { "embedded data is skipped by its length", pxl(session + "\xFB\x03\x44\x44\x44" + page), 1 },
        { "long embedded data", pxl(session + std::string("\xFA\x02\x00\x00\x00\x44\x44", 7) + page), 1 },
        { "arrays are skipped by their length", pxl(session + std::string("\xC8\xC0\x02\x44\x44\xF8\x01", 7) + page),
            1 },
        { "a UEL ends the stream", pxl(session + page + "\x1B%-12345X@PJL EOJ\r\n" + page), 1 },
        { "embedded data longer than the stream", pxl(session + std::string("\xFA\xFF\xFF\xFF\xFF\x44", 6)),
            std::nullopt },
        { "a tag that is no tag of the language", pxl(session + "\x01" + page), std::nullopt },
        { "no header line", ") HP-PCL XL", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(countPclXlPages(c.bytes), c.pages) << c.name;
}

TEST(PageCount, PjlJobsAreCountedInTheirLanguageTimesTheirCopies)
{
    const std::string uel = "\x1B%-12345X";
    const std::string pcl3 = esc("E") + "a\fb\fc\f";
    const std::string pxl2 = pxl(std::string("\x43\x44\x43\x44", 4));
    struct Case {
        const char* name;
        std::string bytes;
        PageCount pages;
    } cases[] = {
        { "PCL section", uel + "@PJL JOB\r\n@PJL ENTER LANGUAGE=PCL\r\n" + pcl3 + uel + "@PJL EOJ\r\n" + uel, 3 },
        { "COPIES multiplies", uel + "@PJL SET COPIES=4\r\n@PJL ENTER LANGUAGE = PCL\r\n" + pcl3 + uel, 12 },
        { "QTY wins over COPIES", uel + "@pjl set copies=4\n@PJL SET QTY=2\n@PJL ENTER LANGUAGE=PCL\n" + pcl3 + uel,
            6 },
        { "PCL XL section", uel + "@PJL ENTER LANGUAGE=PCLXL\r\n" + pxl2 + uel, 2 },
        { "two sections add up",
            uel + "@PJL ENTER LANGUAGE=PCL\r\n" + pcl3 + uel + "@PJL ENTER LANGUAGE=PCLXL\r\n" + pxl2 + uel, 5 },
        { "no ENTER LANGUAGE: told by the bytes", uel + "@PJL JOB\r\n" + pcl3 + uel, 3 },
        { "PDF section", uel + "@PJL ENTER LANGUAGE=PDF\r\n" + fixture("three-pages.pdf") + uel, 3 },
        { "an unknown language is not known", uel + "@PJL ENTER LANGUAGE=ESCPAGE\r\nxyz" + uel, std::nullopt },
        { "PJL alone prints nothing", uel + "@PJL INFO STATUS\r\n" + uel, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(documentPageCount(c.bytes, "application/vnd.cups-raw"), c.pages) << c.name;
}

// A PWG raster page: its header (height, bits per pixel, bytes per line) and lines.
std::string rasterPage(std::uint32_t height, std::uint32_t bytesPerLine, const std::string& lines)
{
    std::string header(1796, '\0');
    header.replace(376, 4, u32be(height));
    header.replace(388, 4, u32be(8));
    header.replace(392, 4, u32be(bytesPerLine));
    return header + lines;
}

TEST(PageCount, RasterPagesAreItsPageHeaders)
{
    // Lines: repeat 1 (two lines), one run of four equal pixels.
    const std::string twoLines = "\x01\x03\xFF";
    // One line of literal pixels (257 - 0xFE = 3), then a line cleared with 128.
    const std::string literal = std::string("\x00\xFE\x01\x02\x03", 5) + std::string("\x00\x80", 2);
    struct Case {
        const char* name;
        std::string bytes;
        PageCount pages;
    } cases[] = {
        { "two pages", "RaS2" + rasterPage(2, 4, twoLines) + rasterPage(2, 4, twoLines), 2 },
        { "literal runs and cleared lines", "RaS2" + rasterPage(2, 3, literal), 1 },
        { "a page cut short in its header", "RaS2" + rasterPage(2, 4, twoLines) + std::string(100, '\0'), 1 },
        { "lines cut short", "RaS2" + rasterPage(4, 4, twoLines), std::nullopt },
        { "no bytes per line", "RaS2" + rasterPage(2, 0, ""), std::nullopt },
        { "not raster", "RaSX", std::nullopt },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(countRasterPages(c.bytes), c.pages) << c.name;
        EXPECT_EQ(documentPageCount(c.bytes, "image/pwg-raster"), c.pages) << c.name;
    }
}

std::string gzip(const std::string& bytes)
{
    z_stream stream {};
    deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, bytes.size()) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

TEST(PageCount, CompressedDocumentsAreCountedUncompressedWithinABound)
{
    std::string text;
    for (int i = 0; i < 130; ++i)
        text += "line\n";
    EXPECT_EQ(documentPageCount(gzip(text), "text/plain"), PageCount(3));
    EXPECT_EQ(documentPageCount(gzip(fixture("three-pages.pdf")), "application/pdf"), PageCount(3));
    // Two members one after the other, as concatenated gzip files are.
    EXPECT_EQ(inflateDocument(gzip("ab") + gzip("cd"), 100), std::optional<std::string>("abcd"));
    // 64 MiB of zeros in a few kilobytes: beyond the bound, not inflated.
    const std::string bomb = gzip(std::string(64u << 20, '\0'));
    EXPECT_LT(bomb.size(), 100u * 1024);
    EXPECT_EQ(inflateDocument(bomb, 1u << 20), std::nullopt);
    EXPECT_EQ(inflateDocument(gzip(text).substr(0, 20), 1u << 20), std::nullopt); // cut short
}

// The page images an interpreter's page device writes: one per page, in any pieces.
TEST(PageCount, PbmStreamsCountTheirWholeImages)
{
    const std::string page = "P4\n# Image generated by an interpreter\n1 1\n\x80";
    const std::string wide = "P4\n17 2\n" + std::string(6, '\xFF'); // rows of 3 bytes
    struct Case {
        const char* name;
        std::string bytes;
        PageCount pages;
    } cases[] = {
        { "nothing: no page", "", 0 },
        { "three pages", page + page + page, 3 },
        { "raster bytes that look like a header", "P4\n16 1\nP4" + page, 2 },
        { "rows padded to whole bytes", wide + page, 2 },
        { "an empty image", "P4\n0 0\n" + page, 2 },
        { "cut in its raster", page + "P4\n8 2\n\x01", std::nullopt },
        { "cut in its header", page + "P4\n1", std::nullopt },
        { "not an image", "%!PS\n", std::nullopt },
        { "a size beyond any page", "P4\n99999999999 1\n", std::nullopt },
        { "an endless comment", "P4\n#" + std::string(10000, 'x'), std::nullopt },
    };
    for (const auto& c : cases) {
        PbmPageStream whole;
        whole.feed(c.bytes);
        EXPECT_EQ(whole.pages(), c.pages) << c.name;
        PbmPageStream bytewise;
        for (char b : c.bytes)
            bytewise.feed(std::string_view(&b, 1));
        EXPECT_EQ(bytewise.pages(), c.pages) << c.name << " (byte by byte)";
    }
}

TEST(PageCount, CountsSaturateAndNeverWrap)
{
    EXPECT_EQ(saturatedMultiply(0x10000, 0x10000), 0xFFFFFFFFu);
    EXPECT_EQ(saturatedMultiply(65535, 65537), 0xFFFFFFFFu);
    EXPECT_EQ(saturatedMultiply(3, 5), 15u);
    EXPECT_EQ(saturatedAdd(0xFFFFFFF0u, 0x20), 0xFFFFFFFFu);
    const std::string uel = "\x1B%-12345X";
    // PJL copies times a PCL job's own copies times its pages.
    std::string job = uel + "@PJL SET QTY=999\r\n@PJL ENTER LANGUAGE=PCL\r\n" + esc("&l65535X");
    for (int i = 0; i < 100; ++i)
        job += "x\f";
    EXPECT_EQ(documentPageCount(job, ""), PageCount(0xFFFFFFFFu));
}

// Offsets and lengths taken from a document lead nowhere when they point past its end,
// however close to 2^32 they are.
TEST(PageCount, OffsetsFromTheDocumentStayInsideIt)
{
    const std::string le("II*\0", 4), be("MM\0*", 4);
    const std::string emptyIfd = std::string("\0\0", 2);
    const std::string urf("UNIRAST\0", 8);
    const std::string eps("\xC5\xD0\xD3\xC6", 4);
    const std::string ps = "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n%%Page: 1 1\n%%Page: 2 2\n";
    struct Case {
        const char* name;
        std::string bytes;
        const char* type;
        PageCount pages;
    } cases[] = {
        { "TIFF, first directory at 2^32-2", le + u32le(0xFFFFFFFE), "image/tiff", std::nullopt },
        { "TIFF, first directory at 2^32-1", be + u32be(0xFFFFFFFF), "image/tiff", std::nullopt },
        { "TIFF, first directory at 2^32-2 with bytes there to read", le + u32le(0xFFFFFFFE) + std::string(64, '\xFF'),
            "image/tiff", std::nullopt },
        { "TIFF, first directory past the end", le + u32le(9), "image/tiff", std::nullopt },
        { "TIFF, directory entries run past the end", le + u32le(8) + "\xFF\xFF" + std::string(40, '\0'), "image/tiff",
            std::nullopt },
        { "TIFF, next directory at 2^32-6", le + u32le(8) + emptyIfd + u32le(0xFFFFFFFA), "image/tiff", 1 },
        { "TIFF, next directory cut short", le + u32le(8) + emptyIfd + u32le(14) + emptyIfd, "image/tiff", 1 },
        { "TIFF, header only", le, "image/tiff", std::nullopt },
        { "URF, more pages than the file holds", urf + u32be(0xFFFFFFFF), "image/urf", std::nullopt },
        { "URF, two pages claimed, room for one", urf + u32be(2) + std::string(40, '\0'), "image/urf", std::nullopt },
        { "URF, two pages", urf + u32be(2) + std::string(64, '\0'), "image/urf", 2 },
        { "URF, no count in front of page data", urf + u32be(0) + std::string(64, '\0'), "image/urf", std::nullopt },
        { "URF, header cut short", urf + "\0\0\0", "image/urf", std::nullopt },
        { "EPS binary header, PostScript at 2^32-16",
            eps + u32le(0xFFFFFFF0) + u32le(0xFFFFFFFF) + std::string(18, '\0') + ps, "application/postscript",
            std::nullopt },
        { "EPS binary header, PostScript longer than the file",
            eps + u32le(30) + u32le(0xFFFFFFFF) + std::string(18, '\0') + ps, "application/postscript", 2 },
        { "EPS binary header cut short", eps + u32le(30), "application/postscript", std::nullopt },
        { "PJL header and nothing behind it: nothing prints", "\x1B%-12345X@PJL ENTER LANGUAGE=PDF\r\n",
            "application/vnd.cups-raw", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(documentPageCount(c.bytes, c.type), c.pages) << c.name;
}

// The most pages a document of this format and size can hold, where the format says;
// PostScript page counts are the document's claim and have no such bound.
std::optional<std::uint64_t> pageBound(const std::string& type, std::size_t size)
{
    if (type == "image/tiff")
        return size / 6; // a directory is at least 6 bytes
    if (type == "image/urf")
        return size / 32;
    if (type == "text/plain" || type == "application/pdf")
        return size;
    return std::nullopt;
}

// Cut and damaged documents of every format: no count may crash or hang, and a count is
// never more than the bytes can hold. Built with AddressSanitizer, this is the check
// that no counter reads outside the document.
TEST(PageCount, DamagedDocumentsGiveACountOrNotKnown)
{
    std::string pdf = fixture("three-pages.pdf");
    std::string ps = "%!PS-Adobe-3.0\n%%Pages: (atend)\n%%EndComments\n%%Page: 1 1\n%%BeginDocument: x\n"
                     "%%Page: 1 1\n%%EndDocument\nshowpage\n%%Trailer\n%%Pages: 1\n%%EOF\n";
    std::string lines;
    for (int i = 0; i < 130; ++i)
        lines += i % 50 == 49 ? "line\f" : "line\n";
    std::string tiff = std::string("MM\0*\0\0\0\x08", 8) + std::string("\0\x01", 2) + std::string(12, '\x01')
        + std::string("\0\0\0\x1A", 4) + std::string("\0\0", 2) + std::string("\0\0\0\0", 4);
    std::string urf = std::string("UNIRAST\0", 8) + u32be(2) + std::string(100, '\x20');
    std::string pjl = "\x1B%-12345X@PJL JOB\r\n@PJL ENTER LANGUAGE=PDF\r\n";
    std::string eps = std::string("\xC5\xD0\xD3\xC6", 4) + u32le(30) + u32le(static_cast<std::uint32_t>(ps.size()))
        + std::string(18, '\0') + ps;

    struct Seed {
        std::string bytes;
        std::string type;
    };
    const std::vector<Seed> seeds = {
        { pdf, "application/pdf" },
        { ps, "application/postscript" },
        { lines, "text/plain" },
        { tiff, "image/tiff" },
        { urf, "image/urf" },
        { pjl + pdf, "application/vnd.cups-raw" },
        { pjl + ps, "application/octet-stream" },
        { eps, "application/postscript" },
    };
    // The counts of the intact seeds, so that the damaged copies are known to reach the
    // counting code rather than be turned away at the door.
    EXPECT_EQ(documentPageCount(seeds[0].bytes, seeds[0].type), PageCount(3));
    EXPECT_EQ(documentPageCount(seeds[1].bytes, seeds[1].type), PageCount(1));
    EXPECT_EQ(documentPageCount(seeds[2].bytes, seeds[2].type), PageCount(3));
    EXPECT_EQ(documentPageCount(seeds[3].bytes, seeds[3].type), PageCount(2));
    EXPECT_EQ(documentPageCount(seeds[4].bytes, seeds[4].type), PageCount(2));
    EXPECT_EQ(documentPageCount(seeds[5].bytes, seeds[5].type), PageCount(3));
    EXPECT_EQ(documentPageCount(seeds[6].bytes, seeds[6].type), PageCount(1));
    EXPECT_EQ(documentPageCount(seeds[7].bytes, seeds[7].type), PageCount(1));

    const std::vector<std::string> types
        = { "application/pdf", "application/postscript", "text/plain", "image/tiff", "image/urf", "" };
    auto check = [&](const std::string& bytes, const std::string& type, const std::string& what) {
        PageCount pages = documentPageCount(bytes, type);
        auto bound = pageBound(type, bytes.size());
        if (pages && bound) {
            EXPECT_LE(*pages, *bound) << what << " as " << type << ", " << bytes.size() << " bytes";
        }
    };

    // Every cut of every seed, read as its own type and as every other.
    for (const auto& seed : seeds)
        for (std::size_t length = 0; length < seed.bytes.size(); ++length) {
            std::string cut = seed.bytes.substr(0, length);
            check(cut, seed.type, "cut of " + seed.type);
            for (const auto& type : types)
                check(cut, type, "cut of " + seed.type);
        }

    // Random damage: bytes flipped, 32-bit values near 2^32 written over the document,
    // runs of random bytes, from a fixed seed so that a failure can be replayed.
    std::mt19937 random(20240612);
    auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    for (const auto& seed : seeds) {
        for (int round = 0; round < 1000; ++round) {
            std::string bytes = seed.bytes;
            const std::size_t changes = 1 + below(8);
            for (std::size_t k = 0; k < changes; ++k) {
                std::size_t at = below(bytes.size());
                switch (below(4)) {
                case 0:
                    bytes[at] = static_cast<char>(below(256));
                    break;
                case 1: {
                    std::string big = below(2) ? u32le(0xFFFFFFFFu - static_cast<std::uint32_t>(below(64)))
                                               : u32be(0xFFFFFFFFu - static_cast<std::uint32_t>(below(64)));
                    bytes.replace(at, std::min<std::size_t>(4, bytes.size() - at), big);
                    break;
                }
                case 2:
                    bytes.erase(at, below(16));
                    if (bytes.empty())
                        bytes = "\x0C";
                    break;
                default:
                    for (std::size_t n = below(32); n > 0; --n)
                        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(below(bytes.size())),
                            static_cast<char>(below(256)));
                    break;
                }
            }
            check(bytes, seed.type, "damaged " + seed.type + " round " + std::to_string(round));
            check(bytes, "", "damaged " + seed.type + " round " + std::to_string(round));
        }
    }

    // Random bytes behind each format's own signature.
    const std::vector<std::pair<std::string, std::string>> signatures = {
        { std::string("II*\0", 4), "image/tiff" },
        { std::string("MM\0*", 4), "image/tiff" },
        { std::string("UNIRAST\0", 8), "image/urf" },
        { "%PDF-1.7\n", "application/pdf" },
        { "%!PS-Adobe-3.0\n", "application/postscript" },
        { std::string("\xC5\xD0\xD3\xC6", 4), "application/postscript" },
        { "\x1B%-12345X@PJL\r\n", "application/octet-stream" },
        { "", "text/plain" },
    };
    for (const auto& [signature, type] : signatures)
        for (int round = 0; round < 500; ++round) {
            std::string bytes = signature;
            for (std::size_t n = below(200); n > 0; --n)
                bytes += static_cast<char>(below(256));
            check(bytes, type, "random after signature of " + type);
        }
}

} // namespace
} // namespace olm
