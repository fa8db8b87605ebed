#pragma once

// Holds on to the documents that cupsd spools, from the moment they land in its spool
// folder (RequestRoot).
//
// When cupsd keeps no documents (PreserveJobFiles No) it deletes a job's document files as
// soon as the job ends, and a job on a raw queue ends a few milliseconds after it was
// accepted: sooner than a job signal on D-Bus reaches the collector and a request for the
// document reaches cupsd again. A collector that runs as root on the scheduler's machine
// therefore watches the folder (inotify) and opens each document file ("dJOB-DOC") as it
// appears. An open file outlives its deletion, so the counter reads the very bytes cupsd
// spooled, even after the job is gone. Files are opened without following links and only
// as regular files of root; the folder must belong to root and be writable by nobody else.
//
// A file is let go when the counter has taken it, when a newer file of the same name
// replaces it (numbering started afresh), after KeptFor, or when more than MaxKept are
// held (the oldest first): the disk space of a deleted document is freed when its last
// descriptor closes.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace olm {

class CupsSpoolWatch {
public:
    static constexpr std::size_t MaxKept = 256;
    static constexpr std::chrono::minutes KeptFor { 10 };

    // Starts watching requestRoot; active() tells whether that worked (it needs root).
    explicit CupsSpoolWatch(std::filesystem::path requestRoot);
    ~CupsSpoolWatch();

    CupsSpoolWatch(const CupsSpoolWatch&) = delete;
    CupsSpoolWatch& operator=(const CupsSpoolWatch&) = delete;

    bool active() const { return m_inotify >= 0; }

    // The descriptor (the caller's to close, read from its start) of document number of the
    // job, as cupsd spooled it, and lets it go; -1 when none is held. A file that was written
    // long before the job was made (created, its time-at-creation; 0: not known), or that
    // landed in the folder before it, belongs to an older job of the same number (one that
    // cupsd lost in a crash, whose id it handed out again) and is let go.
    // With strict (the id was another job's before), only a file that landed in a later second
    // than the job was made counts: one of the same second may still be the older job's.
    int take(std::uint32_t jobId, int number, std::int64_t created, bool strict = false);

    // How many documents of the job are held (1, 2, … without a gap): cupsd tells an ended
    // job's number of documents as 0 once it has deleted their files.
    int held(std::uint32_t jobId) const;

    // The spool folder of the cupsd that listens at server (a domain socket's path, or a
    // loopback host and port as "host:port"), read from the cups-files.conf it was started
    // with; nullopt when that cupsd does not run here as root or its folder is not safe.
    static std::optional<std::filesystem::path> requestRootOf(const std::string& server, int port);

    // The RequestRoot of the text of a cups-files.conf (its default when the text sets none).
    static std::filesystem::path requestRootIn(const std::string& text);

    // Job and document number of a spooled document's file name ("d00012-001").
    static std::optional<std::pair<std::uint32_t, int>> documentOfName(const std::string& name);

private:
    struct Kept {
        int fd = -1;
        std::int64_t written = 0; // the file's modification time
        std::int64_t landed = 0; // when it was seen in the folder (seconds since the epoch)
        std::string name; // in the folder
        std::chrono::steady_clock::time_point at;
    };
    using Key = std::pair<std::uint32_t, int>;

    void loop();
    void keep(const std::string& name);
    void prune();

    std::filesystem::path m_root;
    int m_inotify = -1;
    int m_stopFd = -1; // eventfd that ends the loop
    mutable std::mutex m_lock;
    std::map<Key, Kept> m_kept;
    std::thread m_thread;
};

} // namespace olm
