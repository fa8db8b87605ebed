#pragma once

// An exclusive lock on a file that several processes open to take turns at something (the
// claim of the monitoring). The lock lives as long as the object; a process that dies
// loses it at once.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace olm {

class FileLock {
public:
    // Opens (creating it when missing) and locks the file, waiting up to `wait` for another
    // holder. The file may stand in a folder that others can write: a symbolic link, a
    // device or a pipe in its place is refused rather than followed or opened for blocking.
    // Returns a held lock, or nullptr with the reason in error.
    static std::unique_ptr<FileLock> acquire(
        const std::filesystem::path& file, std::chrono::milliseconds wait, std::string* error = nullptr);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    struct Handle;

private:
    explicit FileLock(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> m_handle;
};

} // namespace olm
