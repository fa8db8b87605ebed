#pragma once

// The bounded counting process: whatever reads a document that a user printed runs in a
// child process of its own, never in the collector.
//
// The child is the small program olm-page-count, installed beside the collector, started
// with posix_spawn (which glibc makes with clone(CLONE_VM | CLONE_VFORK) and exec, safe in
// a multi-threaded parent: no code of the parent runs between the fork and the exec, so no
// lock held by another thread can be met there). It gets the document on its standard
// input, no shell, no other descriptor than the queue's driver description on 3, a minimal
// environment and its own process group. Before it reads a byte of the document it limits
// its address space, CPU time and file size (RLIMIT_AS, RLIMIT_CPU, RLIMIT_FSIZE, no core
// files), and, when it runs as root, gives up root for good (setgroups, setgid, setuid to
// "lp", else "nobody") with no way back (PR_SET_NO_NEW_PRIVS). Ghostscript and the queue's
// filters run as its children and inherit all of that. The parent waits for its answer with
// a wall-clock time-out and kills the whole group when it passes.
//
// The child answers one line: "pages N", "pages N laid-out" (the filter applied the page
// selection and number-up) or "unknown WHY".

#include "page_count.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace olm {

// The bounds of one document's count, each process of it (the child, Ghostscript, a
// filter) alone. Real documents stay far inside them: Ghostscript with its one-pixel device
// counts an 87-page man page in 0.4 s of processor time and a 397-page manual's PostScript
// in a few seconds, a filter lays out a licence in a tenth of a second, and qpdf counts a
// 400-page PDF in a few hundred milliseconds. What passes them is hostile or broken (an
// endless loop, a PDF that inflates to gigabytes) and is recorded as not known; the
// counting threads that such documents can hold are bounded too (cups_job_counter.h).
struct CountLimits {
    std::uint64_t memoryBytes = 1024ull * 1024 * 1024; // address space of each process
    std::chrono::seconds cpu { 30 };
    std::uint64_t fileBytes = 512ull * 1024 * 1024; // largest file written, and largest inflation
    // Beyond the processor time: a document that sleeps or waits costs no processor time.
    std::chrono::milliseconds wall { 60000 };
};

// What the child is asked to count.
struct CountTask {
    int documentFd = -1; // a regular file, read from its start; not closed
    std::string format; // the document's MIME type as cupsd reports it
    // The queue's filters lay the document out (a queue with a driver); false for a raw
    // queue or a raw job, where the printer gets the document as it is.
    bool filtered = false;
    int ppdFd = -1; // the queue's driver description, for its filters; -1 for none
    std::string options; // the job's options for the filters, "name=value name=value…"
    // The job's page selection and layout (page-ranges, page-set, number-up), for the
    // filter that applies them itself: on a PostScript printer's queue, pstops.
    std::string layoutOptions;
    std::string jobId, user, title; // what the filters are told about the job
    std::string printer;
};

struct CountResult {
    PageCount pages; // nullopt: not known
    // The queue's own filter applied the page selection and number-up (layoutOptions):
    // pages are the sides it prints, not the document's pages.
    bool laidOut = false;
    std::string detail; // why not known
    bool timedOut = false;
    std::chrono::milliseconds took { 0 };
};

class PageCounter {
public:
    struct Options {
        std::filesystem::path program; // empty: defaultProgram()
        std::filesystem::path ghostscript = "/usr/bin/gs";
        std::filesystem::path cupsData = "/usr/share/cups"; // where the filters' conversions are listed
        std::filesystem::path cupsServerBin = "/usr/lib/cups";
        std::string runAs = "lp"; // when started as root; "nobody" when there is no such user
        CountLimits limits;
    };

    PageCounter();
    explicit PageCounter(Options options);

    // Runs the child and waits for it, at most the wall-clock limit; cancel ends it early.
    CountResult count(const CountTask& task, const std::atomic<bool>* cancel = nullptr) const;

    const Options& options() const { return m_options; }

    // olm-page-count beside the running program, else the one of the build tree; empty when
    // neither is there or neither is safe to run (owned by another user than root or this
    // one, or writable by others).
    static std::filesystem::path defaultProgram();

private:
    Options m_options;
};

// The helper program's file name.
inline constexpr const char* PageCounterProgram = "olm-page-count";

} // namespace olm
