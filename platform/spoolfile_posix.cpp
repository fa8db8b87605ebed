#include "shared_folder_posix.h"
#include "spoolfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace olm {

struct ExclusiveFile::Impl {
    int fd = -1;
    std::filesystem::path path;
    ~Impl()
    {
        if (fd >= 0)
            ::close(fd); // releases the lock
    }
};

namespace {

thread_local std::string lastError;

void failedWith(int code)
{
    lastError = std::strerror(code);
}

// Opens and locks path; checks after locking that the path still names the locked file,
// because the other side may have removed it while we waited for the lock.
int openLocked(const std::filesystem::path& path, int flags, SpoolOpenError& error)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The folder may be writable by others: a link under the name is never followed, and
        // a file that is not one of ours (a hard link to a file elsewhere) is never written.
        SharedOpenResult opened = SharedOpenResult::Ok;
        std::string why;
        int fd = openShared(path, flags, 0644, opened, why);
        if (fd < 0) {
            lastError = why;
            error = SpoolOpenError::Failed;
            return -1;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int e = errno;
            ::close(fd);
            if (e == EWOULDBLOCK)
                lastError = "another process holds it";
            else
                failedWith(e);
            error = (e == EWOULDBLOCK) ? SpoolOpenError::Busy : SpoolOpenError::Failed;
            return -1;
        }
        struct stat held {
        }, named {};
        if (::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev
            && held.st_ino == named.st_ino) {
            lastError.clear();
            error = SpoolOpenError::None;
            return fd;
        }
        ::close(fd);
        if (!(flags & O_CREAT)) {
            error = SpoolOpenError::Failed;
            return -1;
        }
    }
    lastError = "another process holds it";
    error = SpoolOpenError::Busy;
    return -1;
}

} // namespace

ExclusiveFile::~ExclusiveFile() = default;

std::unique_ptr<ExclusiveFile> ExclusiveFile::openForAppend(const std::filesystem::path& path, SpoolOpenError& error)
{
    int fd = openLocked(path, O_WRONLY | O_APPEND | O_CREAT, error);
    if (fd < 0)
        return nullptr;
    std::unique_ptr<ExclusiveFile> file(new ExclusiveFile);
    file->m_impl = std::make_unique<Impl>();
    file->m_impl->fd = fd;
    file->m_impl->path = path;
    return file;
}

std::unique_ptr<ExclusiveFile> ExclusiveFile::openExisting(const std::filesystem::path& path, SpoolOpenError& error)
{
    int fd = openLocked(path, O_RDONLY, error);
    if (fd < 0)
        return nullptr;
    std::unique_ptr<ExclusiveFile> file(new ExclusiveFile);
    file->m_impl = std::make_unique<Impl>();
    file->m_impl->fd = fd;
    file->m_impl->path = path;
    return file;
}

bool ExclusiveFile::write(std::string_view bytes)
{
    struct stat before { };
    if (::fstat(m_impl->fd, &before) != 0) {
        failedWith(errno);
        return false;
    }
    // Take back a partial record (a full disk), so that no half line stays and the next one
    // starts on a line of its own.
    auto undo = [&](int code) {
        failedWith(code);
        [[maybe_unused]] bool undone = ::ftruncate(m_impl->fd, before.st_size) == 0;
        return false;
    };
    while (!bytes.empty()) {
        auto n = ::write(m_impl->fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return undo(errno);
        }
        if (n == 0)
            return undo(ENOSPC);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::fsync(m_impl->fd) != 0)
        return undo(errno);
    return true;
}

std::string spoolFileErrorText()
{
    return lastError;
}

bool ExclusiveFile::renameWhileHeld(const std::filesystem::path& newPath)
{
    // One atomic step, so the records never stand under both names; it refuses an existing
    // target. File systems without RENAME_NOREPLACE get the check and the rename apart, which
    // is safe because only the manager makes the new name.
    if (::renameat2(AT_FDCWD, m_impl->path.c_str(), AT_FDCWD, newPath.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS)
            return false;
        struct stat existing { };
        if (::lstat(newPath.c_str(), &existing) == 0 || ::rename(m_impl->path.c_str(), newPath.c_str()) != 0)
            return false;
    }
    m_impl->path = newPath;
    // The new name survives a power failure only once the folder is on disk.
    const auto folder = newPath.has_parent_path() ? newPath.parent_path() : std::filesystem::path(".");
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return true;
}

} // namespace olm
