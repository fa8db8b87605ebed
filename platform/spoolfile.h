#pragma once

// The job spool file is shared by the collector, which appends one record at a time, and
// the manager, which copies and deletes it. Both sides hold the file exclusively while they
// touch it: on Windows through the share mode of the open, elsewhere through an exclusive
// lock that both sides take (flock), checked against the path so that a record is never
// appended to a file that the manager has just deleted.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace olm {

enum class SpoolOpenError {
    None,
    Busy, // another process holds the file
    Failed, // the folder is missing, no rights, ...
};

// The spool file, opened exclusively; closed by the destructor.
class ExclusiveFile {
public:
    ~ExclusiveFile();
    ExclusiveFile(const ExclusiveFile&) = delete;
    ExclusiveFile& operator=(const ExclusiveFile&) = delete;

    // Opens path for appending, creating it when absent, and holds it exclusively.
    static std::unique_ptr<ExclusiveFile> openForAppend(const std::filesystem::path& path, SpoolOpenError& error);
    // Opens an existing path for reading and holds it exclusively (the manager's side).
    static std::unique_ptr<ExclusiveFile> openExisting(const std::filesystem::path& path, SpoolOpenError& error);

    bool write(std::string_view bytes);
    // Gives the held file another name in the same folder (the manager's rotation): the
    // records move in one step, so they stand in exactly one of the two files whatever
    // happens, and a writer that was waiting finds the old name gone and starts a new file.
    // Fails when newPath exists.
    bool renameWhileHeld(const std::filesystem::path& newPath);

private:
    ExclusiveFile() = default;
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Why the last open or write of this thread failed, as a person reads it ("No space left on
// device"); empty after a success.
std::string spoolFileErrorText();

// Appends one record in one exclusive open, write and close. When the file is busy, the
// open is retried until retryFor has passed. Returns None on success.
SpoolOpenError appendRecord(const std::filesystem::path& path, std::string_view bytes,
    std::chrono::milliseconds retryFor = std::chrono::milliseconds(1000));

} // namespace olm
