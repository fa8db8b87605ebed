// olm-page-count: counts the pages of one document, in a process of its own (see
// page_counter.h). Standard input: the document, a regular file. Descriptor 3 (with --ppd):
// the queue's driver description. Standard output: "pages N" or "unknown WHY".

#include "page_count.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <map>
#include <optional>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace olm;

struct Arguments {
    std::string format;
    std::uint64_t memory = 1024ull * 1024 * 1024;
    std::uint64_t cpu = 30;
    std::uint64_t fileSize = 512ull * 1024 * 1024;
    std::string ghostscript = "/usr/bin/gs";
    std::string cupsData = "/usr/share/cups";
    std::string cupsServerBin = "/usr/lib/cups";
    std::string runAs = "lp";
    bool filtered = false;
    bool ppd = false;
    std::string options, layoutOptions, job = "1", user = "anonymous", title, printer;
};

// A private folder for the children's temporary files and caches, removed at the end.
std::string g_scratch;

void removeScratch()
{
    if (!g_scratch.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(g_scratch, ignored);
    }
}

[[noreturn]] void answer(const std::string& line)
{
    std::string text = line + "\n";
    ssize_t ignored = ::write(1, text.data(), text.size());
    (void)ignored;
    removeScratch();
    std::_Exit(0);
}

[[noreturn]] void unknown(const std::string& why)
{
    answer("unknown " + why);
}

std::uint64_t number(const char* text)
{
    return std::strtoull(text, nullptr, 10);
}

Arguments parse(int argc, char** argv)
{
    Arguments a;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc)
                unknown("argument " + name + " without a value");
            return argv[++i];
        };
        if (name == "--format")
            a.format = value();
        else if (name == "--memory")
            a.memory = number(value());
        else if (name == "--cpu")
            a.cpu = number(value());
        else if (name == "--file-size")
            a.fileSize = number(value());
        else if (name == "--ghostscript")
            a.ghostscript = value();
        else if (name == "--cups-data")
            a.cupsData = value();
        else if (name == "--cups-serverbin")
            a.cupsServerBin = value();
        else if (name == "--run-as")
            a.runAs = value();
        else if (name == "--filtered")
            a.filtered = true;
        else if (name == "--ppd")
            a.ppd = true;
        else if (name == "--options")
            a.options = value();
        else if (name == "--layout-options")
            a.layoutOptions = value();
        else if (name == "--job")
            a.job = value();
        else if (name == "--user")
            a.user = value();
        else if (name == "--title")
            a.title = value();
        else if (name == "--printer")
            a.printer = value();
        else
            unknown("unknown argument " + name);
    }
    return a;
}

void limit(int resource, std::uint64_t soft, std::uint64_t hard)
{
    rlimit value { static_cast<rlim_t>(soft), static_cast<rlim_t>(hard) };
    if (::setrlimit(resource, &value) != 0)
        unknown(std::string("cannot set a resource limit: ") + std::strerror(errno));
}

// Limits first, then root given up for good: everything after this reads the user's bytes.
void confine(const Arguments& a)
{
    // Ended with the collector; its wall-clock bound ends it otherwise.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    limit(RLIMIT_AS, a.memory, a.memory);
    limit(RLIMIT_CPU, a.cpu, a.cpu + 1);
    limit(RLIMIT_FSIZE, a.fileSize, a.fileSize);
    limit(RLIMIT_CORE, 0, 0);
    if (::geteuid() == 0 || ::getuid() == 0) {
        const passwd* user = ::getpwnam(a.runAs.c_str());
        if (!user || user->pw_uid == 0)
            user = ::getpwnam("nobody");
        if (!user || user->pw_uid == 0)
            unknown("no unprivileged user to count as");
        const uid_t uid = user->pw_uid;
        const gid_t gid = user->pw_gid;
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            unknown(std::string("cannot give up root: ") + std::strerror(errno));
        if (::setuid(0) == 0 || ::geteuid() == 0)
            unknown("root could be taken back");
    }
    ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    ::prctl(PR_SET_DUMPABLE, 0);
}

// A file that only lives in memory, for what a child reads or writes.
int memoryFile(const char* name)
{
    int fd = ::memfd_create(name, MFD_CLOEXEC);
    if (fd < 0)
        unknown(std::string("no memory file: ") + std::strerror(errno));
    return fd;
}

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

const std::string& scratch()
{
    if (g_scratch.empty()) {
        char pattern[] = "/tmp/olm-count-XXXXXX";
        if (!::mkdtemp(pattern))
            unknown(std::string("no temporary folder: ") + std::strerror(errno));
        g_scratch = pattern;
    }
    return g_scratch;
}

struct Child {
    int status = 0;
    bool ok = false; // exited (not killed by a signal)
};

// Runs a program with the given descriptors as its 0, 1, 2 (and 3), no shell, in our group.
Child run(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env, int in,
    int out, int err, int extra = -1)
{
    std::vector<char*> argv, envp;
    std::vector<std::string> a = args, e = env;
    for (auto& s : a)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : e)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    if (extra >= 0)
        posix_spawn_file_actions_adddup2(&actions, extra, 3);
    posix_spawn_file_actions_addclosefrom_np(&actions, extra >= 0 ? 4 : 3);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    Child child;
    if (spawned != 0)
        return child;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    child.ok = WIFEXITED(status);
    child.status = child.ok ? WEXITSTATUS(status) : -1;
    return child;
}

int devNull()
{
    int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        unknown("no /dev/null");
    return fd;
}

// A program that runs as our user on the user's document must not be one that someone
// other than root could have changed.
bool trusted(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0
        && !(st.st_mode & (S_IWGRP | S_IWOTH)) && (st.st_mode & S_IXUSR);
}

// PostScript interpreted by Ghostscript: the pages it outputs. Its page device is a
// one-pixel binary PBM image at 10 dpi on media that the document cannot change: it writes
// one small image per page output, which costs next to nothing beyond interpreting the
// document, and the images on its standard output are counted (PbmPageStream). The
// document's own output (%stdout) goes to standard error, thrown away; the safety
// parameters are locked before the document runs, so it can neither point the device
// elsewhere (OutputFile) nor write to the descriptor the images come on. What it can do is
// what it could do on a printer: leave pages unprinted (nulldevice, an error), which a
// printer would not print either.
PageCount ghostscriptPages(const Arguments& a, std::string_view document, std::string& why)
{
    if (!trusted(a.ghostscript)) {
        // Without an interpreter, the comments serve where they agree with each other.
        auto dsc = dscPageCount(document);
        if (!dsc)
            why = "PostScript, and Ghostscript (" + a.ghostscript + ") is not installed";
        return dsc;
    }
    int in = memoryFile("document");
    if (!writeAll(in, document) || ::lseek(in, 0, SEEK_SET) != 0) {
        why = "the PostScript document could not be handed to Ghostscript";
        return std::nullopt;
    }
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        why = "no pipe";
        return std::nullopt;
    }
    const std::string& dir = scratch();
    std::vector<std::string> args = { "gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNOPROMPT", "-dNOINTERPOLATE",
        "-dNumRenderingThreads=1", "-sDEVICE=pbmraw", "-r10", "-g1x1", "-dFIXEDMEDIA", "-dFIXEDRESOLUTION",
        "-sstdout=%stderr", "-sOutputFile=%stdout", "-c", ".locksafe", "-f", "/dev/fd/3" };
    std::vector<std::string> env = { "PATH=/usr/bin:/bin", "HOME=" + dir, "TMPDIR=" + dir, "LANG=C" };
    std::vector<char*> argv, envp;
    for (auto& s : args)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    int null = devNull();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The document as a file on descriptor 3: Ghostscript reads its standard input a few
    // bytes at a time, which costs eight times the interpretation of a simple document.
    posix_spawn_file_actions_adddup2(&actions, null, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, null, 2);
    posix_spawn_file_actions_adddup2(&actions, in, 3);
    posix_spawn_file_actions_addclosefrom_np(&actions, 4);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, a.ghostscript.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(null);
    ::close(in);
    if (spawned != 0) {
        ::close(out[0]);
        why = std::string("Ghostscript could not be started: ") + std::strerror(spawned);
        return std::nullopt;
    }
    PbmPageStream pages;
    char buffer[16384];
    while (true) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pages.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    if (!WIFEXITED(status)) {
        // Killed by its CPU limit or a crash: how far a printer would get is not known.
        why = "Ghostscript did not finish within its limits (signal " + std::to_string(WTERMSIG(status)) + ")";
        return std::nullopt;
    }
    // A PostScript error ends the job where it happens; a printer has printed the pages
    // output before it, and so they count.
    const PageCount counted = pages.pages();
    if (!counted)
        why = "Ghostscript's page images could not be read";
    return counted;
}

struct Conversion {
    std::string filter;
    int cost = 0;
};

// The filter that the queue's conversions (CUPS_DATADIR/mime/*.convs) use to turn a
// document of this type into one of the destination types (the cheapest); for a type that
// the conversions first take as text/plain ("-", no filter), the text filter.
std::optional<std::string> filterFor(
    const Arguments& a, const std::string& type, const std::vector<std::string>& destinations)
{
    std::map<std::string, Conversion> toPdf;
    std::map<std::string, std::string> aliases;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(a.cupsData + "/mime", error)) {
        if (entry.path().extension() != ".convs")
            continue;
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#')
                continue;
            std::istringstream fields(line);
            std::string source, destination, filter;
            int cost = 0;
            if (!(fields >> source >> destination >> cost >> filter))
                continue;
            if (filter == "-" && destination == "text/plain") {
                aliases[source] = destination;
                continue;
            }
            if (std::find(destinations.begin(), destinations.end(), destination) == destinations.end())
                continue;
            auto it = toPdf.find(source);
            if (it == toPdf.end() || cost < it->second.cost)
                toPdf[source] = { filter, cost };
        }
    }
    std::string source = type;
    auto it = toPdf.find(source);
    if (it == toPdf.end()) {
        auto alias = aliases.find(source);
        if (alias != aliases.end())
            it = toPdf.find(alias->second);
    }
    if (it == toPdf.end())
        return std::nullopt;
    const std::string& name = it->second.filter;
    if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos)
        return std::nullopt;
    return a.cupsServerBin + "/filter/" + name;
}

// The queue's driver description, copied from descriptor 3 into a file of our own once (it
// comes from a file only root may open again; a filter opens it by name, /dev/fd/3). -1
// when there is none; nullopt when it cannot be read.
std::optional<int> ppdCopy(const Arguments& a, std::string& why)
{
    static std::optional<int> copy;
    if (copy)
        return copy;
    if (!a.ppd) {
        copy = -1;
        return copy;
    }
    const int fd = memoryFile("ppd");
    char buffer[16384];
    ssize_t n;
    std::uint64_t total = 0;
    while ((n = ::read(3, buffer, sizeof buffer)) > 0) {
        total += static_cast<std::uint64_t>(n);
        if (total > 16 * 1024 * 1024 || !writeAll(fd, std::string_view(buffer, static_cast<std::size_t>(n)))) {
            why = "the queue's driver description is too large";
            return std::nullopt;
        }
    }
    ::close(3);
    copy = fd;
    return copy;
}

// A queue whose driver description names no filter of its own (*cupsFilter, *cupsFilter2)
// drives a PostScript printer: cupsd ends its chain with pstops.
bool postScriptPrinter(int ppd)
{
    if (ppd < 0)
        return false;
    std::string text;
    char buffer[16384];
    ssize_t n;
    off_t at = 0;
    while ((n = ::pread(ppd, buffer, sizeof buffer, at)) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
    return text.find("\n*cupsFilter") == std::string::npos;
}

// Runs one of the queue's filters on the document, with the job's options; its output, in a
// memory file read from its start, or -1 (why says why).
int runFilter(const Arguments& a, const std::string& filter, const std::string& type, const std::string& finalType,
    std::string_view document, const std::string& options, std::string& why)
{
    if (!trusted(filter)) {
        why = "the filter " + filter + " is not installed";
        return -1;
    }
    auto ppd = ppdCopy(a, why);
    if (!ppd)
        return -1;
    int in = memoryFile("document");
    int out = memoryFile("output");
    if (!writeAll(in, document) || ::lseek(in, 0, SEEK_SET) != 0) {
        why = "the document could not be handed to the filter";
        return -1;
    }
    const std::string& dir = scratch();
    std::vector<std::string> env = { "PATH=/usr/bin:/bin", "HOME=" + dir, "TMPDIR=" + dir, "LANG=C.UTF-8",
        "CHARSET=utf-8", "CONTENT_TYPE=" + type, "FINAL_CONTENT_TYPE=" + finalType, "CUPS_DATADIR=" + a.cupsData,
        "CUPS_SERVERBIN=" + a.cupsServerBin, "CUPS_SERVERROOT=/etc/cups", "CUPS_FONTPATH=" + a.cupsData + "/fonts",
        "PRINTER=" + a.printer };
    if (*ppd >= 0) {
        ::lseek(*ppd, 0, SEEK_SET);
        env.push_back("PPD=/dev/fd/3");
    }
    int null = devNull();
    const std::string name = std::filesystem::path(filter).filename().string();
    Child child = run(filter, { name, a.job, a.user, a.title, "1", options }, env, in, out, null, *ppd);
    ::close(null);
    ::close(in);
    if (!child.ok || child.status != 0) {
        why = "the filter " + name + " failed on the document"
            + (child.ok ? " (status " + std::to_string(child.status) + ")" : std::string(" (killed by its limits)"));
        ::close(out);
        return -1;
    }
    ::lseek(out, 0, SEEK_SET);
    return out;
}

// PostScript on a PostScript printer's queue: what pstops makes of it with the job's page
// selection and number-up (it selects pages only where the page comments let it, and
// leaves an EPS without a page of its own), interpreted. The pages are the sides it prints.
PageCount pstopsPages(const Arguments& a, std::string_view document, std::string& why)
{
    auto filter = filterFor(a, "application/postscript", { "application/vnd.cups-postscript" });
    if (!filter) {
        why = "no filter of the queue lays out PostScript";
        return std::nullopt;
    }
    std::string options = a.options;
    if (!a.layoutOptions.empty())
        options += (options.empty() ? "" : " ") + a.layoutOptions;
    const int out
        = runFilter(a, *filter, "application/postscript", "application/vnd.cups-postscript", document, options, why);
    if (out < 0)
        return std::nullopt;
    struct stat st { };
    if (::fstat(out, &st) != 0 || st.st_size == 0) {
        ::close(out);
        return 0; // nothing to print
    }
    void* map = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, out, 0);
    ::close(out);
    if (map == MAP_FAILED) {
        why = "the filter's output cannot be read";
        return std::nullopt;
    }
    return ghostscriptPages(
        a, std::string_view(static_cast<const char*>(map), static_cast<std::size_t>(st.st_size)), why);
}

// What the queue's own filter makes of the document on the queue's paper, with the job's
// options: the PDF it writes, counted.
PageCount filteredPages(const Arguments& a, const std::string& type, std::string_view document, std::string& why)
{
    auto filter = filterFor(a, type, { "application/pdf", "application/vnd.cups-pdf" });
    if (!filter) {
        why = "no filter of the queue lays out " + type;
        return std::nullopt;
    }
    const int out = runFilter(a, *filter, type, "application/pdf", document, a.options, why);
    if (out < 0)
        return std::nullopt;
    PageCount pages = countPdfFile(out);
    ::close(out);
    if (!pages)
        why = "the filter " + std::filesystem::path(*filter).filename().string() + " wrote no readable PDF";
    return pages;
}

// The document's bytes: the file mapped, or inflated when it came compressed.
std::string_view readDocument(const Arguments& a, std::string& inflated)
{
    struct stat st { };
    if (::fstat(0, &st) != 0 || !S_ISREG(st.st_mode))
        unknown("the document is not a file");
    if (st.st_size == 0)
        return {};
    if (static_cast<std::uint64_t>(st.st_size) > a.fileSize)
        unknown("the document is larger than " + std::to_string(a.fileSize) + " bytes");
    void* map = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, 0, 0);
    if (map == MAP_FAILED)
        unknown(std::string("the document cannot be mapped: ") + std::strerror(errno));
    std::string_view bytes(static_cast<const char*>(map), static_cast<std::size_t>(st.st_size));
    if (isCompressed(bytes)) {
        auto out = inflateDocument(bytes, static_cast<std::size_t>(a.fileSize));
        if (!out)
            unknown(
                "the compressed document is damaged or inflates to more than " + std::to_string(a.fileSize) + " bytes");
        inflated = std::move(*out);
        return inflated;
    }
    return bytes;
}

std::string baseType(std::string type)
{
    auto semicolon = type.find(';');
    if (semicolon != std::string::npos)
        type.resize(semicolon);
    while (!type.empty() && type.back() == ' ')
        type.pop_back();
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
    return type;
}

} // namespace

int main(int argc, char** argv)
{
    const Arguments a = parse(argc, argv);
    confine(a);
    ::signal(SIGPIPE, SIG_IGN);

    std::string inflated;
    const std::string_view bytes = readDocument(a, inflated);
    if (bytes.empty())
        answer("pages 0");
    const std::string type = baseType(a.format);

    IdentifiedDocument document = identifyDocument(bytes, type);
    std::string why;
    PageCount pages;
    const bool single = document.sections.size() == 1 && document.copies == 1;
    const DocumentLanguage language = single ? document.sections[0].language : DocumentLanguage::Unknown;
    if (a.filtered && single
        && (language == DocumentLanguage::Text || language == DocumentLanguage::Tiff
            || language == DocumentLanguage::Image)) {
        // The queue's filters lay these out: their pages are what prints.
        pages = filteredPages(a, type.empty() || type == "application/octet-stream" ? "text/plain" : type, bytes, why);
    } else if (a.filtered && single && language == DocumentLanguage::Pdf && pdfForbidsPrinting(bytes)) {
        pages = 0; // the queue's filters refuse it
    } else if (a.filtered && single && language == DocumentLanguage::PostScript) {
        auto ppd = ppdCopy(a, why);
        if (ppd && postScriptPrinter(*ppd)) {
            pages = pstopsPages(a, document.sections[0].bytes, why);
            if (pages)
                answer("pages " + std::to_string(*pages) + " laid-out");
        } else if (ppd) {
            pages = ghostscriptPages(a, document.sections[0].bytes, why);
        }
    } else {
        Interpreters interpreters;
        interpreters.postScript = [&](std::string_view ps) { return ghostscriptPages(a, ps, why); };
        pages = countIdentified(document, interpreters);
        if (!pages && why.empty()) {
            why = "a document of type " + (type.empty() ? std::string("(none)") : type) + " whose pages cannot be read";
        }
    }
    if (!pages)
        unknown(why);
    answer("pages " + std::to_string(*pages));
}
