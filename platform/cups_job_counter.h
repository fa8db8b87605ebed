#pragma once

// Counts the pages of CUPS jobs in the background, so that a slow document (a long
// PostScript file through Ghostscript, a filter laying out a large text) never holds up the
// look at the other jobs.
//
// A job is taken up as soon as the spooler first sees it, in any state: one thread with its
// own connection to cupsd fetches the job's attributes and documents at once (a raw queue's
// document is deleted within milliseconds of the job's end when cupsd keeps no documents)
// into unnamed temporary files, and a few counting threads hand each document to the
// bounded counting process (page_counter.h). Results are kept by job id and
// time-at-creation, so that a job id that cupsd hands out again after a crash is counted
// afresh. What is counted per copy is what the queue prints:
// - on a queue whose filters run (it has a driver description), the document's pages as the
//   filters lay it out (text and images through the queue's own filter, on its paper and
//   with the job's options), of which page-ranges and page-set select, number-up pages to a
//   side;
// - on a raw queue, or for a raw job (-o raw), the document's own pages: no filter applies
//   page-ranges or number-up there, so they do not lower the count.
// Documents that cannot be had (gone, refused) or counted (beyond the bounds, unknown
// language) are told apart from a count, with why, so that the spooler can take cupsd's
// counters for a finished job.

#include "cups_spool_watch.h"
#include "ipp_handle.h"
#include "page_counter.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cups/ipp.h>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace olm {

class CupsJobCounter {
public:
    struct Options {
        std::string host; // as httpConnect2 takes it (a domain socket's path too)
        int port = 631;
        std::chrono::milliseconds timeout { 10000 }; // of each request
        PageCounter::Options counter;
        // Fetching threads, each with its own connection: a large document being fetched
        // does not hold up the fetch of a raw job's document that cupsd deletes soon.
        int fetchingThreads = 3;
        // Counts that run at once: quickThreads for documents counted within slowAfter, and
        // up to slowThreads more for documents that take longer (a long PostScript file, a
        // hostile endless loop, each ended by its own limits, page_counter.h). A count that
        // turns slow frees its quick place while fewer than slowThreads slow ones run; more
        // slow documents at once hold quick places too, each up to its limit. The next count
        // is taken from the user with the fewest counts running (first come among equals):
        // one user's flood delays another user's job by one count, not by the whole flood.
        int quickThreads = defaultQuickThreads();
        int slowThreads = 2;
        std::chrono::milliseconds slowAfter { 5000 };
        // cupsd's spool folder, watched so that a document is held from the moment it is
        // spooled (cups_spool_watch.h); empty: documents are only fetched over IPP.
        std::filesystem::path requestRoot;
        // The jobs whose results are kept; the oldest go first.
        std::size_t keptResults = 4096;
        // The job attributes kept of each job as first fetched (its sight); the jobs whose
        // sights are kept until they are settled, the oldest going first.
        std::vector<std::string> sightAttributes;
        std::size_t keptSights = 4096;
    };

    struct Outcome {
        enum class Kind {
            Counted, // pages holds the pages per copy
            NotCountable, // the documents cannot be had or counted: detail says why
        };
        Kind kind = Kind::Counted;
        std::uint32_t pages = 0;
        std::uint64_t bytes = 0; // of the documents, uncompressed as spooled
        std::string detail;
    };

    // Half the processors, at least 2 and at most 6: counting is one process per document.
    static int defaultQuickThreads();

    explicit CupsJobCounter(Options options);
    ~CupsJobCounter();

    CupsJobCounter(const CupsJobCounter&) = delete;
    CupsJobCounter& operator=(const CupsJobCounter&) = delete;

    // Takes up the jobs that it has not taken up yet (and those whose documents had not
    // all arrived, or whose fetch failed).
    void note(const std::vector<std::uint32_t>& jobIds);

    // The outcome for the job made at created (its time-at-creation), or nullopt while it is
    // being fetched or counted; a job not taken up yet is taken up now. documents is the
    // job's number-of-documents as the caller sees it: a job counted before its last
    // document arrived is counted again.
    // uuid, the job's job-uuid when known, tells it from another job of the same id made in
    // the same second.
    std::optional<Outcome> outcome(
        std::uint32_t jobId, std::int64_t created, int documents, const std::string& uuid = {});

    // What became of a job that cupsd no longer holds (lost with its state in a crash), made
    // at created, without taking it up again: cupsd cannot hand out its documents any more.
    enum class Held {
        None, // never fetched, or its fetch failed: nothing of its documents is here
        Pending, // still being fetched or counted
        Done, // outcome holds what its documents gave
    };
    struct Holding {
        Held state = Held::None;
        Outcome outcome; // when Done
    };
    Holding held(std::uint32_t jobId, std::int64_t created, const std::string& uuid) const;

    // cupsd signalled at `at` (seconds since the epoch, this machine's clock) that a job of
    // this queue and title started printing, or ended after it had. The mark goes to the sight
    // of that job (made at or before the signal, same queue and title), or waits for its
    // fetch.
    void notePrinting(std::uint32_t jobId, const std::string& printer, const std::string& title, std::int64_t at);

    // The job's attributes as they were fetched when it was first seen, for a job that cupsd
    // lost before anyone else looked at it: the newest sight of this id that a signal marked
    // printing, unless it is the standing job (the one the history holds under that id now,
    // made at standingCreated with identity standingUuid). Without a standing job, a mark of
    // any time after the sight's making counts; with one, only a mark from before that job
    // was made (a signal of that job is no mark of the lost one). The sight is given out
    // once; nullptr when there is none.
    using Ipp = ipp::Ipp;
    Ipp printedSight(std::uint32_t jobId, bool standing, std::int64_t standingCreated, const std::string& standingUuid);
    // The job made at created with identity uuid was settled by the reader: its sight goes.
    void forgetSight(std::uint32_t jobId, std::int64_t created, const std::string& uuid);

    // True while a job is being fetched or counted.
    bool busy() const;
    // Goes up by one each time a job's outcome is there.
    std::uint64_t finished() const { return m_finished.load(); }

private:
    struct Document {
        int fd = -1; // unnamed temporary file
        std::string format;
        std::uint64_t size = 0;
    };
    struct Task {
        std::uint32_t jobId = 0;
        std::int64_t created = 0;
        std::string uuid;
        std::vector<Document> documents;
        CountTask base; // what every document of the job shares (filters, options)
        int ppdFd = -1;
        bool filtered = false;
        std::vector<std::pair<int, int>> ranges;
        std::string pageSet;
        int numberUp = 1;
    };
    struct Entry {
        std::optional<Outcome> outcome; // nullopt while counting
        int documents = 0;
        std::uint64_t order = 0;
        // The job's job-uuid: two jobs that cupsd gave one id within one second (it lost the
        // first in a crash) differ only in it. Empty when not known.
        std::string uuid;
    };
    using Key = std::pair<std::uint32_t, std::int64_t>;
    struct Sight {
        Ipp job;
        std::string uuid, printer, title;
        std::vector<std::int64_t> marks; // times of signals that it printed
        std::uint64_t order = 0;
    };
    struct Mark {
        std::string printer, title;
        std::int64_t at = 0;
    };
    void keepSight(const Key& key, const std::string& uuid, ipp_t* job); // under m_lock

    struct Connection;
    void fetchLoop(Connection& connection);
    void countLoop(std::size_t slot);
    // The task a free counting thread takes now, or m_toCount.end() (under m_lock).
    std::deque<Task>::iterator nextTask(std::chrono::steady_clock::time_point now);
    void fetch(Connection& connection, std::uint32_t jobId);
    void store(const Key& key, Outcome outcome, int documents, const std::string& uuid = {});
    Outcome countTask(Task& task);

    Options m_options;
    PageCounter m_counter;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_countWake;
    std::deque<std::uint32_t> m_toFetch;
    std::set<std::uint32_t> m_queued; // in m_toFetch or being fetched
    std::map<std::uint32_t, std::int64_t> m_created; // as the fetch found it
    std::map<Key, Entry> m_entries;
    std::map<Key, Sight> m_sights;
    // Jobs settled by the reader, with their identity: a later fetch of one (its result was
    // dropped, and a look took it up again) keeps no sight of it.
    std::map<Key, std::string> m_settled;
    std::deque<Key> m_settledOrder; // the oldest first
    std::map<std::uint32_t, std::vector<Mark>> m_marksWaiting; // for sights not fetched yet
    std::size_t m_marksWaitingCount = 0;
    std::deque<Task> m_toCount;
    int m_counting = 0;
    struct Running {
        bool busy = false;
        std::string user;
        std::chrono::steady_clock::time_point since;
    };
    std::vector<Running> m_running; // by counting thread
    std::uint64_t m_order = 0;
    std::atomic<std::uint64_t> m_finished { 0 };
    std::atomic<bool> m_stop { false };
    std::unique_ptr<CupsSpoolWatch> m_watch; // started before the fetching threads
    std::vector<std::unique_ptr<Connection>> m_connections; // one per fetching thread
    std::vector<std::thread> m_fetchers;
    std::vector<std::thread> m_counters;
};

} // namespace olm
