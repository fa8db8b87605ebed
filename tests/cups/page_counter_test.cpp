/*
 * Feeds whole print jobs to PageCounter and checks the number of pages it reports. A job's bytes
 * go into a Document, whose descriptor travels in a CountTask together with the format and queue
 * settings; the CountResult brings back the count and a detail text that the failure messages
 * print. Expected numbers are either written in the case tables or produced by real programs
 * (Ghostscript, qpdf, the CUPS filters) that run() starts by absolute path, so those tests depend
 * on what the machine has installed. The reference filters take PPD and CONTENT_TYPE from the
 * process environment, which is shared state: it is set just before such a run and cleared right
 * after it.
 */
#include "page_counter.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace olm {
namespace {

using namespace std::chrono_literals;

// A document as the spooler hands it over: an unnamed temporary file.
class Document {
public:
    explicit Document(const std::string& bytes)
    {
        // O_TMPFILE gives a file without a directory entry, so the kernel frees it when the last
        // descriptor closes and no test has to delete it. The write below leaves the file offset
        // at the end of the data, and the descriptor is handed over that way, not rewound.
        m_fd = ::open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        EXPECT_GE(m_fd, 0);
        EXPECT_EQ(::write(m_fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // The descriptor belongs to this object, so a Document has to outlive each count that uses its
    // fd().
    ~Document() { ::close(m_fd); }
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

// Shortcut for cases that need only a format and perhaps limits: other options and task fields
// keep their defaults. Tests that need a PPD, job options or the filtered path fill in a CountTask
// themselves.
CountResult count(const std::string& bytes, const std::string& format, CountLimits limits = {})
{
    PageCounter::Options options;
    options.limits = limits;
    PageCounter counter(options);
    // Reported apart from the count, so that a missing helper program is not mistaken for a wrong
    // page number.
    EXPECT_FALSE(counter.options().program.empty()) << "the counting program is not built";
    Document document(bytes);
    CountTask task;
    task.documentFd = document.fd();
    task.format = format;
    return counter.count(task);
}

// Binary mode and a stream-buffer copy keep NUL bytes and line ends as they are, which the PCL,
// TIFF and PDF files need. A file that cannot be opened yields an empty string, not an error.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Runs a program of the machine (no shell) and returns its exit status.
int run(std::vector<std::string> argv, const std::string& stdinFile = {}, const std::string& stdoutFile = {})
{
    // The child inherits the environment, which is how PPD and CONTENT_TYPE set by a test reach a
    // filter. No PATH search takes place, so argv[0] must be a full path. An exit status of 127
    // means that the program could not be started.
    pid_t pid = ::fork();
    if (pid == 0) {
        if (!stdinFile.empty()) {
            int in = ::open(stdinFile.c_str(), O_RDONLY);
            ::dup2(in, 0);
        }
        if (!stdoutFile.empty()) {
            int out = ::open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, 1);
        }
        // Error output is discarded; a failing tool shows only through the returned status.
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        std::vector<char*> args;
        for (auto& a : argv)
            args.push_back(a.data());
        // execv finds the end of the argument list by this null pointer. The other pointers lead
        // into argv, which was taken by value and stays untouched until the exec.
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A program ended by a signal has no exit status; -1 stands for it and can never equal the 0
    // that the tests ask for.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class TempDir {
public:
    TempDir()
    {
        // mkdtemp replaces the X's in place, so the pattern must be a writable array and not a
        // string literal. The directory is created with mode 0700; the chmod to 0755 lets other
        // users enter it, which the probe filter needs when it runs as lp.
        char pattern[] = "/tmp/olm-counter-test-XXXXXX";
        m_path = ::mkdtemp(pattern);
        ::chmod(m_path.c_str(), 0755);
    }
    ~TempDir() { std::filesystem::remove_all(m_path); }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// A PostScript program of n pages, each its own showpage.
std::string pages(int n)
{
    // pages(3) gives "1 1 3 { ... } for": the font is set once, then the body runs three times and
    // ends each time in showpage. There is no "%!" line, so callers put their own header in front
    // and can join several programs into one document.
    return "/Helvetica findfont 20 scalefont setfont\n1 1 " + std::to_string(n)
        + " { 72 72 moveto (page) show showpage } for\n";
}

// PostScript is interpreted: its comments neither lower nor raise the count.
TEST(CountingProcess, PostScriptIsCountedByInterpretingIt)
{
    // The expected number is the showpages that are reached, whatever the text claims. In the PJL
    // case it is multiplied by the copies: 3 pages with COPIES=2 make 6. The "compressed" row must
    // stay last, because it is replaced by its position once its data exists.
    struct Case {
        const char* name;
        std::string text;
        PageCount pages;
    } cases[] = {
        { "no comments at all", "%!\n" + pages(5), 5 },
        { "Pages: 1 and five showpages", "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n" + pages(5), 5 },
        { "Pages: 0 and five showpages", "%!PS-Adobe-3.0\n%%Pages: 0\n%%EndComments\n" + pages(5), 5 },
        { "absurd Pages", "%!PS-Adobe-3.0\n%%Pages: 4294967295\n%%EndComments\n" + pages(2), 2 },
        { "page comments that say more", "%!PS-Adobe-3.0\n%%Pages: 9\n%%Page: 1 1\n%%Page: 2 2\n" + pages(1), 1 },
        { "an error after two pages: two printed", "%!\n" + pages(2) + "nosuchoperator\n" + pages(3), 2 },
        { "quit after three pages", "%!\n" + pages(3) + "quit\n" + pages(3), 3 },
        { "its own bounding-box lines on standard output count nothing",
            "%!\n(%%HiResBoundingBox: 0 0 1 1\\n) print\n" + pages(1), 1 },
        { "its own page images on standard output count nothing",
            "%!\n(P4\\n1 1\\n\\000P4\\n1 1\\n\\000) print (%stdout) (w) file (P4\\n1 1\\n\\000) writestring\n"
                + pages(1),
            1 },
        { "sends its pages elsewhere (OutputFile)",
            "%!\n{ << /OutputFile (/tmp/olm-test-forged-%d) >> setpagedevice } stopped pop\n" + pages(2), 2 },
        { "asks for other media and resolution",
            "%!\n<< /PageSize [2000 2000] /HWResolution [600 600] >> setpagedevice\n" + pages(3), 3 },
        { "behind a PJL header, typed as raw",
            "\x1B%-12345X@PJL SET COPIES=2\r\n@PJL ENTER LANGUAGE=POSTSCRIPT\r\n%!\n" + pages(3) + "\x1B%-12345X", 6 },
        { "compressed", "", 0 }, // filled below
    };
    std::string gz;
    {
        const std::string ps = "%!\n" + pages(4);
        z_stream z {};
        // Window bits of 15 choose the largest window, and the added 16 asks for a gzip header and
        // trailer in place of the zlib ones.
        deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
        // With room for at least deflateBound bytes, a single deflate call with Z_FINISH completes
        // the stream, so no loop is needed.
        gz.resize(deflateBound(&z, ps.size()) + 64);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(ps.data()));
        z.avail_in = static_cast<uInt>(ps.size());
        z.next_out = reinterpret_cast<Bytef*>(gz.data());
        z.avail_out = static_cast<uInt>(gz.size());
        deflate(&z, Z_FINISH);
        // Cuts the buffer to the bytes actually produced; otherwise zero padding would follow the
        // gzip trailer.
        gz.resize(z.total_out);
        deflateEnd(&z);
    }
    cases[std::size(cases) - 1] = { "compressed", gz, 4 };
    for (const auto& c : cases) {
        const auto result = count(c.text, "application/postscript");
        EXPECT_EQ(result.pages, c.pages) << c.name << ": " << result.detail;
    }
    // The raw type names no language, so the same program must be recognised as PostScript by its
    // content.
    EXPECT_EQ(count("%!\n" + pages(3), "application/vnd.cups-raw").pages, PageCount(3));
}

// PCL and PCL XL as Ghostscript's own printer drivers write them, with their copies: the
// pages its interpreter made are the reference.
TEST(CountingProcess, PrinterLanguagesFromARealDriverCountAsTheDriverMadeThem)
{
    TempDir dir;
    const auto source = dir.path() / "source.ps";
    std::ofstream(source) << "%!\n" << pages(4);
    struct Case {
        const char* device;
        int copies;
    } cases[] = { { "ljet4", 1 }, { "ljet4", 3 }, { "pxlmono", 1 }, { "pxlmono", 2 }, { "pxlcolor", 1 } };
    // The source has four pages, so ljet4 with 3 copies must count as 12. Device and copies
    // together name the output file ("ljet43"), which keeps the runs apart.
    for (const auto& c : cases) {
        const auto out = dir.path() / (std::string(c.device) + std::to_string(c.copies));
        ASSERT_EQ(run({ "/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", std::string("-sDEVICE=") + c.device,
                      "-dNumCopies=" + std::to_string(c.copies), "-sOutputFile=" + out.string(), source.string() }),
            0);
        const auto result = count(readFile(out), "application/vnd.cups-raw");
        EXPECT_EQ(result.pages, PageCount(4 * c.copies)) << c.device << " x" << c.copies << ": " << result.detail;
    }
}

// Returns a zlib stream, the form FlateDecode expects, of that many zero bytes. Input is fed in 1
// MiB chunks and output is drained through a 64 KiB buffer, so the test itself never holds the
// inflated data. The size is rounded up to whole chunks.
std::string deflated(std::size_t zeros)
{
    z_stream z {};
    deflateInit(&z, 9);
    std::string out;
    std::string chunk(1u << 20, '\0');
    char buffer[1 << 16];
    for (std::size_t done = 0; done < zeros; done += chunk.size()) {
        z.next_in = reinterpret_cast<Bytef*>(chunk.data());
        z.avail_in = static_cast<uInt>(chunk.size());
        // Only the last chunk may finish the stream. For 768 MiB that is the round where done is
        // 767 MiB; each earlier one passes Z_NO_FLUSH so that the stream stays open.
        const int flush = done + chunk.size() >= zeros ? Z_FINISH : Z_NO_FLUSH;
        // A completely filled buffer means deflate may have more to give, so it is called again
        // with the same input state. Space left over shows that the chunk has been used up.
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return out;
}

// A PDF whose page tree sits in an object stream that inflates to far more than the memory
// the counting may take.
std::string pdfBomb(std::size_t inflated)
{
    const std::string data = deflated(inflated);
    std::string pdf = "%PDF-1.5\n";
    std::vector<std::size_t> offsets;
    offsets.push_back(pdf.size());
    pdf += "1 0 obj\n<< /Type /ObjStm /N 2 /First 10 /Filter /FlateDecode /Length " + std::to_string(data.size())
        + " >>\nstream\n" + data + "\nendstream\nendobj\n";
    // startxref must hold the byte offset of the cross-reference object, so the position is noted
    // before object 2 is appended.
    const std::size_t xref = pdf.size();
    pdf += "2 0 obj\n<< /Type /XRef /Size 5 /W [1 4 2] /Root 3 0 R /Length 0 >>\nstream\n\nendstream\nendobj\n";
    pdf += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// Whatever a document does, the counting ends within its bounds with a count or "not known",
// and the caller goes on.
TEST(CountingProcess, HostileDocumentsEndWithinTheBoundsAsNotKnown)
{
    // The bounds are small to keep the test quick, yet the PDF case inflates to 768 MiB, three
    // times the 256 MiB allowed.
    CountLimits tight;
    tight.memoryBytes = 256ull << 20;
    tight.cpu = 2s;
    tight.wall = 5s;
    struct Case {
        const char* name;
        std::string bytes;
        const char* format;
    } cases[] = {
        { "an endless loop", "%!\n" + pages(2) + "{} loop\n", "application/postscript" },
        { "an endless loop that outputs nothing", "%!\n{ 1 pop } loop\n", "application/postscript" },
        { "a PDF that inflates to 768 MiB", pdfBomb(768ull << 20), "application/pdf" },
    };
    for (const auto& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        const auto result = count(c.bytes, c.format, tight);
        const auto took = std::chrono::steady_clock::now() - started;
        // The first case prints two pages before it loops, and still the answer is "not known": a
        // count cut off by a limit is not passed on as a partial one. An error raised inside
        // PostScript is different, as it ends the document and the pages before it count.
        EXPECT_EQ(result.pages, std::nullopt) << c.name;
        EXPECT_FALSE(result.detail.empty()) << c.name;
        // Two seconds of slack cover starting and cleaning up the process, so the call must return
        // within 7 seconds.
        EXPECT_LT(took, tight.wall + 2s) << c.name;
    }
    // Memory that PostScript asks for beyond the bound is refused; what was output before
    // counts, and the process ends.
    const auto vm = count("%!\n" + pages(1) + "/a 1000000000 string def\n" + pages(1), "application/postscript", tight);
    // The string asks for 1,000,000,000 bytes against a bound of 268,435,456. The failure ends the
    // program before the second page, which leaves one.
    EXPECT_EQ(vm.pages, PageCount(1)) << vm.detail;

    // A wall-clock bound kills a process that sleeps rather than computes.
    CountLimits wall = tight;
    // With 60 seconds of processor time allowed, the 1.5 second wall clock is the bound that runs
    // out first, and timedOut must say so. The 3 second check further down also lies below the 5
    // seconds of the tight limits.
    wall.wall = 1500ms;
    wall.cpu = 60s;
    const auto started = std::chrono::steady_clock::now();
    const auto slow = count("%!\n{ 1 pop } loop\n", "application/postscript", wall);
    EXPECT_TRUE(slow.timedOut);
    EXPECT_EQ(slow.pages, std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

// A filter of a test installation of CUPS that writes down how it was run.
void writeProbe(const std::filesystem::path& serverBin, const std::filesystem::path& data)
{
    // Builds the two directories that a PageCounter is pointed at in place of the system's CUPS:
    // one for filter programs, one for the conversion rules.
    std::filesystem::create_directories(serverBin / "filter");
    std::filesystem::create_directories(data / "mime");
    const auto probe = serverBin / "filter" / "probe";
    // CUPS passes the job options as the fifth argument, and the script strips "probe-out=" from
    // it to learn where to write. The report has six lines in a fixed order (user, groups, memory,
    // processor time, file size, descriptors), and the test reads them in that same order. Leaving
    // with status 1 makes the count fail, so the report is the only result.
    std::ofstream(probe) << "#!/bin/sh\n"
                            "out=${5#probe-out=}\n"
                            "{ id -u; id -G; ulimit -v; ulimit -t; ulimit -f; ls /proc/$$/fd | sort -n | tr '\\n' ' '; "
                            "echo; } > \"$out/report\"\n"
                            "exit 1\n";
    ::chmod(probe.c_str(), 0755);
    // Offers the probe as the filter from text/plain to application/pdf, at a cost of 32.
    std::ofstream(data / "mime" / "probe.convs") << "text/plain application/pdf 32 probe\n";
    for (auto p : { serverBin, serverBin / "filter", data, data / "mime" })
        ::chmod(p.c_str(), 0755);
}

// Runs the probe in place of a real filter and compares what it saw of its own process with the
// limits set here. Each limit has an unusual value, so a default could hardly pass for it.
TEST(CountingProcess, TheChildRunsWithoutRootWithinItsLimitsAndWithNothingOpenOfTheCaller)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to see privileges dropped";
    TempDir dir;
    // The probe no longer runs as root when it writes its report, hence the directory that
    // everyone may write to.
    const auto out = dir.path() / "out";
    std::filesystem::create_directories(out);
    ::chmod(out.c_str(), 0777);
    writeProbe(dir.path() / "serverbin", dir.path() / "data");

    // Something of the caller's that the child must not inherit.
    const int secret = ::open("/etc/hostname", O_RDONLY); // without O_CLOEXEC on purpose
    ASSERT_GE(secret, 0);
    PageCounter::Options options;
    options.cupsServerBin = dir.path() / "serverbin";
    options.cupsData = dir.path() / "data";
    options.limits.memoryBytes = 300ull << 20;
    options.limits.cpu = 7s;
    options.limits.fileBytes = 5ull << 20;
    PageCounter counter(options);
    Document document("hello\n");
    CountTask task;
    task.documentFd = document.fd();
    task.format = "text/plain";
    task.filtered = true;
    task.options = "probe-out=" + out.string();
    const auto result = counter.count(task);
    ::close(secret);
    EXPECT_EQ(result.pages, std::nullopt); // the probe fails as a filter
    // The detail must name the filter that failed, so that a failed count can be traced to it.
    EXPECT_NE(result.detail.find("probe"), std::string::npos) << result.detail;

    std::istringstream report(readFile(out / "report"));
    std::string uid, groups, vm, cpu, fsize, fds;
    std::getline(report, uid);
    std::getline(report, groups);
    std::getline(report, vm);
    std::getline(report, cpu);
    std::getline(report, fsize);
    std::getline(report, fds);
    const passwd* lp = ::getpwnam("lp");
    ASSERT_NE(lp, nullptr);
    EXPECT_EQ(uid, std::to_string(lp->pw_uid));
    EXPECT_EQ(groups, std::to_string(lp->pw_gid)); // no supplementary groups of root's
    // The shell reports this limit in units of 1024 bytes, so 300 MiB reads as 307200.
    EXPECT_EQ(vm, std::to_string((300ull << 20) / 1024));
    EXPECT_EQ(cpu, "7");
    // 5 MiB reads as 10240 blocks.
    EXPECT_EQ(fsize, std::to_string((5ull << 20) / 512)); // the shell counts 512-byte blocks
    // Its standard descriptors only (and the one ls opens to list them).
    EXPECT_TRUE(fds.rfind("0 1 2 ", 0) == 0) << fds;
    // The list is one line with a space after each number, so the search for " 4 " matches
    // descriptor 4 alone and not 14 or 40.
    EXPECT_EQ(fds.find(" 4 "), std::string::npos) << fds;
}

// Text and images on a queue whose filters run: the filter's pages on the queue's paper,
// the same as the filter gives when cupsd runs it.
TEST(CountingProcess, TextAndImagesCountAsTheQueuesFilterLaysThemOut)
{
    const std::filesystem::path ppdPath = "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd";
    if (!std::filesystem::exists(ppdPath) || !std::filesystem::exists("/usr/lib/cups/filter/texttopdf"))
        FAIL() << "cups-filters is not installed (scripts/install-deps.sh installs it)";
    TempDir dir;
    std::string longLines;
    // Each line of 300 characters is wider than the paper, so the filter has to wrap it and the
    // page count no longer follows from the 150 line breaks.
    for (int i = 0; i < 150; ++i)
        longLines += std::string(300, 'x') + "\n";
    std::ofstream(dir.path() / "long.txt") << longLines;
    const auto gpl = std::filesystem::path("/usr/share/common-licenses/GPL-3");
    // A three-page TIFF, which the image filter prints as one page.
    const auto tiff = dir.path() / "three.tiff";
    const auto source = dir.path() / "three.ps";
    std::ofstream(source) << "%!\n" << pages(3);
    ASSERT_EQ(run({ "/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=tiffg4", "-r30",
                  "-sOutputFile=" + tiff.string(), source.string() }),
        0);

    // The same text appears with two paper sizes and two content types, to show that both the
    // options and the format reach the filter.
    struct Case {
        std::filesystem::path file;
        const char* format;
        const char* filter;
        std::string options;
    } cases[] = {
        { gpl, "text/plain", "texttopdf", "media=A4" },
        { gpl, "text/plain", "texttopdf", "media=Letter" },
        { dir.path() / "long.txt", "text/plain", "texttopdf", "media=A4" },
        { gpl, "application/x-csource", "texttopdf", "media=A4" },
        { tiff, "image/tiff", "imagetopdf", "" },
    };
    for (const auto& c : cases) {
        // The reference: the filter run as cupsd runs it, its PDF's pages.
        const auto reference = dir.path() / "reference.pdf";
        const std::string filter = std::string("/usr/lib/cups/filter/") + c.filter;
        setenv("PPD", ppdPath.c_str(), 1);
        setenv("CONTENT_TYPE", c.format, 1);
        // The arguments are job number, user, title, copies and options; the document comes in on
        // standard input and the PDF leaves on standard output.
        ASSERT_EQ(run({ filter, "1", "user", "title", "1", c.options }, c.file.string(), reference.string()), 0);
        unsetenv("PPD");
        unsetenv("CONTENT_TYPE");
        const auto pagesFile = dir.path() / "npages";
        run({ "/usr/bin/qpdf", "--show-npages", reference.string() }, {}, pagesFile.string());
        // stoul stops at the line break after the number. If qpdf printed nothing it throws, so a
        // missing reference cannot pass for zero pages.
        const std::uint32_t expected = static_cast<std::uint32_t>(std::stoul(readFile(pagesFile)));

        const int ppd = ::open(ppdPath.c_str(), O_RDONLY | O_CLOEXEC);
        PageCounter counter;
        Document document(readFile(c.file));
        CountTask task;
        task.documentFd = document.fd();
        task.format = c.format;
        task.filtered = true;
        task.ppdFd = ppd;
        task.options = c.options;
        const auto result = counter.count(task);
        ::close(ppd);
        EXPECT_EQ(result.pages, PageCount(expected)) << c.file << " " << c.options << ": " << result.detail;

        // On a raw queue the document's own pages count.
        task.filtered = false;
        // Counts the same descriptor a second time, so the first count must have left the document
        // readable from its start.
        const auto raw = counter.count(task);
        if (std::string(c.format) == "image/tiff")
            EXPECT_EQ(raw.pages, PageCount(3)) << raw.detail;
        else
            EXPECT_EQ(raw.pages, countTextPages(readFile(c.file))) << raw.detail;
    }
    // At 60 lines a page, a text of 661 to 720 lines comes to twelve pages, as the last, partly
    // filled one counts too.
    EXPECT_EQ(count(readFile(gpl), "text/plain").pages, PageCount(12)); // 60 lines a page
}

// On a PostScript printer's queue the count is what pstops makes of the document with the
// job's page selection and number-up, checked against pstops run as cupsd runs it.
TEST(CountingProcess, PostScriptOnAPostScriptQueueCountsAsPstopsLaysItOut)
{
    // A missing tool fails the test instead of skipping it, so an incomplete installation cannot
    // look like a pass.
    if (!std::filesystem::exists("/usr/lib/cups/filter/pstops") || !std::filesystem::exists("/usr/bin/ppdc"))
        FAIL() << "the CUPS filters are not installed (cups-filters, cups-ppdc: scripts/install-deps.sh)";
    TempDir dir;
    // Compiles the sample driver that ships with CUPS into PPD files, of which generic.ppd is used
    // below.
    ASSERT_EQ(run({ "/usr/bin/ppdc", "-d", dir.path().string(), "/usr/share/cups/drv/sample.drv" }), 0);
    const auto ppdPath = dir.path() / "generic.ppd";
    // Every page has its own %%Page comment, which is what lets pstops pick pages out. Of the
    // five, the range 2-3 leaves 2, the odd set leaves 1, 3 and 5, and two up needs three sheets,
    // the last one half empty.
    const std::string dsc = "%!PS-Adobe-3.0\n%%Pages: 5\n%%EndComments\n"
                            "/Helvetica findfont 20 scalefont setfont\n"
                            "%%Page: 1 1\n72 72 moveto (1) show showpage\n%%Page: 2 2\n72 72 moveto (2) show showpage\n"
                            "%%Page: 3 3\n72 72 moveto (3) show showpage\n%%Page: 4 4\n72 72 moveto (4) show showpage\n"
                            "%%Page: 5 5\n72 72 moveto (5) show showpage\n%%EOF\n";
    // An EPS draws without a page of its own; pstops prints nothing of it.
    const std::string eps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n%%EndComments\n"
                            "0 0 moveto 100 100 lineto stroke\n%%EOF\n";
    // Without page comments the results differ: the range is ignored and all 5 pages remain, while
    // two up gives 1 where the commented document gives 3.
    struct Case {
        const char* name;
        std::string text;
        std::string layout;
        std::uint32_t pages;
    } cases[] = {
        { "page comments, all pages", dsc, "", 5 },
        { "page comments, pages 2-3", dsc, "page-ranges=2-3", 2 },
        { "page comments, odd pages", dsc, "page-set=odd", 3 },
        { "page comments, two up", dsc, "number-up=2", 3 },
        { "no comments, pages 2-3: pstops cannot select", "%!\n" + pages(5), "page-ranges=2-3", 5 },
        { "no comments, two up", "%!\n" + pages(5), "number-up=2", 1 },
        { "an EPS", eps, "", 0 },
    };
    for (const auto& c : cases) {
        const auto source = dir.path() / "document.ps";
        std::ofstream(source, std::ios::binary) << c.text;
        const int ppd = ::open(ppdPath.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(ppd, 0);
        PageCounter counter;
        Document document(c.text);
        CountTask task;
        task.documentFd = document.fd();
        task.format = "application/postscript";
        task.filtered = true;
        task.ppdFd = ppd;
        task.layoutOptions = c.layout;
        const auto result = counter.count(task);
        ::close(ppd);
        EXPECT_EQ(result.pages, PageCount(c.pages)) << c.name << ": " << result.detail;
        // Must hold for each row, even with no layout options or a count of zero: it tells a count
        // made through pstops from one of the document as it came.
        EXPECT_TRUE(result.laidOut) << c.name;

        // The reference: pstops as cupsd runs it, its output interpreted by Ghostscript.
        const auto output = dir.path() / "pstops.ps";
        setenv("PPD", ppdPath.c_str(), 1);
        setenv("CONTENT_TYPE", "application/postscript", 1);
        // The layout string goes to pstops unchanged as its options argument, so both sides work
        // from the same request.
        ASSERT_EQ(run({ "/usr/lib/cups/filter/pstops", "1", "user", "title", "1", c.layout }, source.string(),
                      output.string()),
            0);
        unsetenv("PPD");
        unsetenv("CONTENT_TYPE");
        // The output of pstops is counted as an ordinary document, with no PPD or layout, so the
        // layout is not applied twice. Both this number and the one above are held against the
        // table, so two equal mistakes would still show.
        const auto reference = count(readFile(output), "application/postscript");
        EXPECT_EQ(reference.pages, PageCount(c.pages)) << c.name << " (pstops and Ghostscript)";
    }
}

// A PDF whose permissions forbid printing: the queue's filters refuse it, a raw queue's
// printer gets it all the same.
TEST(CountingProcess, APdfThatForbidsPrintingCountsNothingWhereTheFiltersRefuseIt)
{
    if (!std::filesystem::exists("/usr/bin/qpdf"))
        FAIL() << "qpdf is not installed (scripts/install-deps.sh installs it)";
    TempDir dir;
    const auto ps = dir.path() / "three.ps";
    const auto pdf = dir.path() / "three.pdf";
    const auto forbidden = dir.path() / "forbidden.pdf";
    std::ofstream(ps) << "%!\n" << pages(3);
    ASSERT_EQ(run({ "/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                  "-sOutputFile=" + pdf.string(), ps.string() }),
        0);
    // The empty user password lets the file be opened without asking, while --print=none withholds
    // the permission to print; "owner" is the password that would lift it.
    ASSERT_EQ(run({ "/usr/bin/qpdf", "--encrypt", "", "owner", "256", "--print=none", "--", pdf.string(),
                  forbidden.string() }),
        0);
    PageCounter counter;
    // One PageCounter serves all three documents, so nothing of one count may carry over into the
    // next. The forbidden file appears twice and differs only in the filtered flag: 0 pages with
    // it, 3 without.
    for (const auto& [file, filtered, expected] :
        { std::tuple { pdf, true, 3u }, std::tuple { forbidden, true, 0u }, std::tuple { forbidden, false, 3u } }) {
        Document document(readFile(file));
        CountTask task;
        task.documentFd = document.fd();
        task.format = "application/pdf";
        task.filtered = filtered;
        const auto result = counter.count(task);
        // A refused document must give a known count of zero, which is not the same as the empty
        // result used for "not known".
        EXPECT_EQ(result.pages, PageCount(expected))
            << file << (filtered ? " filtered" : " raw") << ": " << result.detail;
    }
}

} // namespace
} // namespace olm
