#include "page_count.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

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
        std::uint32_t pages;
    } cases[] = {
        { "three-pages.pdf", 3 },
        { "nested-tree.pdf", 3 },
        { "incremental.pdf", 2 }, // the update dropped a page that is still in the file
        { "object-streams.pdf", 3 }, // no "/Type /Page" in clear text at all
        { "encrypted-empty.pdf", 3 },
        { "encrypted-secret.pdf", 0 }, // cannot be opened without its password
        { "broken.pdf", 0 },
    };
    for (const auto& c : cases) {
        std::string bytes = fixture(c.file);
        EXPECT_EQ(countPdfPages(bytes), c.pages) << c.file;
        EXPECT_EQ(countDocumentPages(bytes, "application/pdf"), c.pages) << c.file;
    }
    EXPECT_EQ(countPdfPages(""), 0u);
    EXPECT_EQ(countPdfPages("not a pdf at all"), 0u);
}

TEST(PageCount, PostScriptPagesComeFromTheDscComments)
{
    struct Case {
        const char* name;
        std::string text;
        std::uint32_t pages;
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
        { "no DSC at all", "%!\n/Times-Roman findfont 12 scalefont setfont\nshowpage\n", 0 },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(countPostScriptPages(c.text), c.pages) << c.name;
        EXPECT_EQ(countDocumentPages(c.text, "application/postscript"), c.pages) << c.name;
    }
}

TEST(PageCount, OtherFormatsByTypeOrByTheirBytes)
{
    std::string pdf = fixture("three-pages.pdf");
    std::string ps = "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n";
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
        std::uint32_t pages;
    } cases[] = {
        { "PDF sent as octet-stream", pdf, "application/octet-stream", 3 },
        { "PDF behind a PJL header", pjl + pdf, "application/vnd.cups-raw", 3 },
        { "PostScript sent as octet-stream", ps, "application/octet-stream", 2 },
        { "PostScript behind a PJL header", "\x1B%-12345X@PJL ENTER LANGUAGE=POSTSCRIPT\r\n" + ps, "", 2 },
        { "type parameters ignored", pdf, "Application/PDF; charset=binary", 3 },
        { "cups PDF variant", pdf, "application/vnd.cups-pdf", 3 },
        { "PCL is not known",
            "\x1B"
            "E\x1B&l0O text\f more\f",
            "application/vnd.hp-pcl", 0 },
        { "raw bytes are not known",
            "\x1B"
            "E\x0C\x0C\x0C",
            "application/octet-stream", 0 },
        { "text, one page", "hello\nworld\n", "text/plain", 1 },
        { "text without final line end", "hello", "text/plain", 1 },
        { "text, 70 lines", lines70, "text/plain", 2 },
        { "text, form feeds", "a\fb\fc", "text/plain;charset=utf-8", 3 },
        { "text, trailing form feed", "a\fb\f", "text/plain", 2 },
        { "text, blank page between form feeds", "a\f\fb", "text/plain", 3 },
        { "TIFF with two images", tiff2, "image/tiff", 2 },
        { "TIFF whose IFD chain loops", looping, "image/tiff", 1 },
        { "URF header count", std::string("UNIRAST\0\0\0\0\x05", 12), "image/urf", 5 },
        { "other image", "\x89PNG\r\n\x1A\n....", "image/png", 1 },
        { "empty document", "", "application/pdf", 0 },
        { "empty text", "", "text/plain", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(countDocumentPages(c.bytes, c.type), c.pages) << c.name;
}

} // namespace
} // namespace olm
