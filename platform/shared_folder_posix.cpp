/*
 * Opens, checks and creates files relative to a descriptor of their folder, so that the check and
 * the use concern the same file. Existing files go through openShared, which hands SharedFile a
 * descriptor only after notOurs has passed it; checkSharedName applies the same test to a name
 * alone. New files go through open, write and commit in that order: the bytes are synced before
 * the final name appears, and cancel, also run by the destructor, drops what was not committed.
 */
#include "shared_folder_posix.h"

#include "unique_fd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace olm {

namespace {

using Fd = UniqueFd;

// A bare name such as "state.json" has an empty parent, which open() would reject, so the current
// folder stands in for it.
std::filesystem::path folderOf(const std::filesystem::path& path)
{
    return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

// The callers name the file in their own messages; the reason is said here.
std::string named(const std::filesystem::path&, const std::string& why)
{
    return why;
}

// Writes all of bytes; false with the reason in error.
bool writeAll(int fd, const std::filesystem::path& path, std::string_view bytes, std::string& error)
{
    // A write may take only part of the bytes; the loop drops that part from the view and goes on
    // with the rest.
    while (!bytes.empty()) {
        const auto n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so a full disk is reported rather than a stale
            // code.
            error = named(path, std::strerror(n < 0 ? errno : ENOSPC));
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Why a file that was opened (or stat'ed without following) is not one of ours; empty when
// it is.
std::string notOurs(const struct stat& file, const struct stat& folder)
{
    // Reached from checkSharedName, which looks at the name itself; in openShared a link already
    // fails the open with ELOOP.
    if (S_ISLNK(file.st_mode))
        return "it is a symbolic link, which is not followed";
    if (!S_ISREG(file.st_mode))
        return "it is not a regular file";
    // A count of 0 is refused too: the file was unlinked after it was opened.
    if (file.st_nlink != 1)
        return "it has " + std::to_string(file.st_nlink) + " names (a hard link to a file elsewhere), not one";
    // One match is enough: a root-owned file passes with a foreign group, and a file of user 1001
    // passes when it carries the folder's group.
    if (file.st_uid != 0 && file.st_uid != ::geteuid() && file.st_gid != folder.st_gid)
        return "it belongs to user " + std::to_string(file.st_uid) + " and group " + std::to_string(file.st_gid)
            + ", neither root nor the group of its folder";
    return {};
}

int openFolder(const std::filesystem::path& path, std::string& error)
{
    // O_DIRECTORY makes the open fail when the path is something other than a folder. The caller
    // owns the descriptor and must close it.
    const int fd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        error = named(path, std::strerror(errno)); // as an open of the file itself says it
    return fd;
}

} // namespace

int openShared(const std::filesystem::path& path, int flags, mode_t mode, SharedOpenResult& result, std::string& error,
    struct stat* opened)
{
    Fd folder(openFolder(path, error));
    if (folder.get() < 0) {
        result = SharedOpenResult::Failed;
        return -1;
    }
    const auto name = path.filename();
    // A path ending in a slash has an empty filename, and "." or ".." would name a folder.
    if (name.empty() || name == "." || name == "..") {
        result = SharedOpenResult::Failed;
        error = named(path, "it names no file");
        return -1;
    }
    // O_NONBLOCK: a pipe or a device under the name must not hold the open; it is refused
    // below. O_NOCTTY: a terminal under it must not become ours.
    Fd fd(::openat(folder.get(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode));
    if (fd.get() < 0) {
        // Saved at once, because later calls may overwrite errno.
        const int code = errno;
        // With O_CREAT a missing file would have been created, so ENOENT then has another cause
        // and counts as Failed.
        if (code == ENOENT && !(flags & O_CREAT)) {
            result = SharedOpenResult::Missing;
            error = named(path, "it does not exist");
        } else if (code == ELOOP) {
            result = SharedOpenResult::Refused;
            error = named(path, "it is a symbolic link, which is not followed");
        } else {
            result = SharedOpenResult::Failed;
            error = named(path, std::strerror(code));
        }
        return -1;
    }
    struct stat file {
    }, dir {};
    // The folder is measured through the descriptor the file was opened from, so the groups
    // compared belong to that very folder.
    if (::fstat(fd.get(), &file) != 0 || ::fstat(folder.get(), &dir) != 0) {
        result = SharedOpenResult::Failed;
        error = named(path, std::strerror(errno));
        return -1;
    }
    if (const auto why = notOurs(file, dir); !why.empty()) {
        result = SharedOpenResult::Refused;
        error = named(path, why);
        return -1;
    }
    // Reads and writes after the open may block as on any file.
    const int status = ::fcntl(fd.get(), F_GETFL);
    if (status >= 0)
        ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK);
    if (opened)
        *opened = file;
    result = SharedOpenResult::Ok;
    error.clear();
    // Ownership passes to the caller here; on the earlier returns Fd closes the descriptor.
    return fd.release();
}

struct SharedFile::Handle {
    int fd = -1;
};

SharedFile::~SharedFile()
{
    if (m_handle && m_handle->fd >= 0)
        ::close(m_handle->fd);
}

std::unique_ptr<SharedFile> SharedFile::open(
    const std::filesystem::path& path, SharedOpen mode, SharedOpenResult& result, std::string& error)
{
    int flags = 0;
    switch (mode) {
    case SharedOpen::Read:
        flags = O_RDONLY;
        break;
    case SharedOpen::Append:
        // O_APPEND moves to the end at each write, which append() relies on, as it never seeks.
        flags = O_WRONLY | O_APPEND | O_CREAT;
        break;
    case SharedOpen::ReadAppend:
        flags = O_RDWR | O_APPEND | O_CREAT;
        break;
    case SharedOpen::ReadWrite:
        flags = O_RDWR | O_CREAT;
        break;
    }
    // Group-readable like the folder's other files; nothing for others.
    const int fd = openShared(path, flags, 0660, result, error);
    if (fd < 0)
        return nullptr;
    // The constructor is private, so make_unique cannot call it.
    std::unique_ptr<SharedFile> file(new SharedFile);
    file->m_path = path;
    file->m_handle = std::make_unique<Handle>();
    file->m_handle->fd = fd;
    return file;
}

std::uint64_t SharedFile::size() const
{
    struct stat st { };
    // A failed fstat also gives 0, so a caller cannot tell it from an empty file.
    return ::fstat(m_handle->fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

bool SharedFile::readAll(std::string& bytes, std::string& error)
{
    bytes.clear();
    char buffer[65536];
    // pread keeps its own offset, so the read starts at 0 whatever was written before and leaves
    // the descriptor's position alone. After an error, bytes holds the part read so far.
    for (off_t at = 0;;) {
        const auto n = ::pread(m_handle->fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = named(m_path, std::strerror(errno));
            return false;
        }
        if (n == 0)
            return true;
        bytes.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
}

bool SharedFile::append(std::string_view bytes, std::string& error)
{
    return writeAll(m_handle->fd, m_path, bytes, error);
}

bool SharedFile::resize(std::uint64_t size, std::string& error)
{
    // A size beyond the present end lengthens the file with zero bytes.
    if (::ftruncate(m_handle->fd, static_cast<off_t>(size)) == 0)
        return true;
    error = named(m_path, std::strerror(errno));
    return false;
}

bool SharedFile::sync(std::string& error)
{
    if (::fsync(m_handle->fd) == 0)
        return true;
    error = named(m_path, std::strerror(errno));
    return false;
}

bool checkSharedName(const std::filesystem::path& path, bool mayBeMissing, std::string& error)
{
    Fd folder(openFolder(path, error));
    if (folder.get() < 0)
        return false;
    struct stat file {
    }, dir {};
    // AT_SYMLINK_NOFOLLOW reports a link as itself, so that notOurs can refuse it.
    if (::fstatat(folder.get(), path.filename().c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0) {
        const int code = errno;
        if (code == ENOENT && mayBeMissing)
            return true;
        error = named(path, code == ENOENT ? std::string("it does not exist") : std::strerror(code));
        return false;
    }
    if (::fstat(folder.get(), &dir) != 0) {
        error = named(path, std::strerror(errno));
        return false;
    }
    if (const auto why = notOurs(file, dir); !why.empty()) {
        error = named(path, why);
        return false;
    }
    return true;
}

bool hardLinksProtected()
{
    Fd fd(::open("/proc/sys/fs/protected_hardlinks", O_RDONLY | O_CLOEXEC));
    char value = 0;
    // Only the first character counts: "0" means off and another value on. A setting that cannot
    // be read counts as not protected.
    return fd.get() >= 0 && ::read(fd.get(), &value, 1) == 1 && value != '0';
}

struct NewSharedFile::Handle {
    int folder = -1;
    int fd = -1;
    std::string privateName; // where O_TMPFILE is not available: a name only we know
    bool replace = false;
    bool committed = false;
};

NewSharedFile::NewSharedFile() = default;

NewSharedFile::~NewSharedFile()
{
    cancel();
}

void NewSharedFile::cancel()
{
    if (!m_handle)
        return;
    // The unlink is relative to the folder, so it must come before that descriptor is closed. A
    // file without a name needs no unlink: it vanishes when its descriptor closes.
    if (!m_handle->committed && !m_handle->privateName.empty())
        ::unlinkat(m_handle->folder, m_handle->privateName.c_str(), 0);
    if (m_handle->fd >= 0)
        ::close(m_handle->fd);
    if (m_handle->folder >= 0)
        ::close(m_handle->folder);
    m_handle.reset();
}

bool NewSharedFile::open(const std::filesystem::path& path, std::string& error, Existing existing, unsigned mode)
{
    // Opening again abandons an earlier file that was not committed.
    cancel();
    m_path = path;
    m_handle = std::make_unique<Handle>();
    m_handle->replace = existing == Existing::Replace;
    m_handle->folder = openFolder(path, error);
    if (m_handle->folder < 0)
        return false;
    struct stat standing { };
    // Refuses early, before any bytes are written. The name may still appear later, so commit
    // relies on linkat or RENAME_NOREPLACE to refuse it then.
    if (!m_handle->replace
        && ::fstatat(m_handle->folder, path.filename().c_str(), &standing, AT_SYMLINK_NOFOLLOW) == 0) {
        error = named(path, "it exists already, and is left as it is");
        return false;
    }
    // A file without a name: nobody can open it, swap it or link to it while it is written.
    m_handle->fd = ::openat(m_handle->folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, static_cast<mode_t>(mode));
    if (m_handle->fd >= 0)
        return true;
    // These codes mean that O_TMPFILE is not supported here, and lead to the named fallback;
    // others are real failures.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        error = named(path, std::strerror(errno));
        return false;
    }
    // A file system without unnamed files: a fresh hidden name, made exclusively (O_EXCL never
    // follows a link).
    for (int attempt = 0; attempt < 100 && m_handle->fd < 0; ++attempt) {
        // For "list.txt" in process 4242 the first try is ".list.txt.4242.0.tmp"; only a name
        // already taken leads to the next number.
        m_handle->privateName = "." + path.filename().string() + "." + std::to_string(::getpid()) + "."
            + std::to_string(attempt) + ".tmp";
        m_handle->fd = ::openat(m_handle->folder, m_handle->privateName.c_str(),
            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
        if (m_handle->fd < 0 && errno != EEXIST)
            break;
    }
    if (m_handle->fd < 0) {
        error = named(path, std::strerror(errno));
        // No file was made under this name, so cancel() must not unlink what another process may
        // have there.
        m_handle->privateName.clear();
        return false;
    }
    return true;
}

bool NewSharedFile::write(std::string_view bytes, std::string& error)
{
    return writeAll(m_handle->fd, m_path, bytes, error);
}

bool NewSharedFile::commit(std::string& error)
{
    if (!m_handle || m_handle->fd < 0) {
        error = named(m_path, "it was not opened");
        return false;
    }
    // Synced before naming, so that a crash cannot leave the final name on half-written bytes.
    if (::fsync(m_handle->fd) != 0) {
        error = named(m_path, std::strerror(errno));
        return false;
    }
    const auto name = m_path.filename();
    if (m_handle->privateName.empty()) {
        // The descriptor gets a name: the final one, which linkat never replaces, or, to
        // replace what stands there, a private one first that rename then moves over it.
        const std::string self = "/proc/self/fd/" + std::to_string(m_handle->fd);
        if (!m_handle->replace) {
            // The /proc entry is itself a symbolic link; AT_SYMLINK_FOLLOW makes linkat name the
            // open file behind it.
            if (::linkat(AT_FDCWD, self.c_str(), m_handle->folder, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
                error = named(m_path,
                    errno == EEXIST ? std::string("it exists already, and is left as it is") : std::strerror(errno));
                return false;
            }
            m_handle->committed = true;
        } else {
            // privateName is set only once the link exists, so cancel() removes only a name made
            // here.
            for (int attempt = 0; attempt < 100 && m_handle->privateName.empty(); ++attempt) {
                const std::string candidate
                    = "." + name.string() + "." + std::to_string(::getpid()) + "." + std::to_string(attempt) + ".tmp";
                if (::linkat(AT_FDCWD, self.c_str(), m_handle->folder, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0)
                    m_handle->privateName = candidate;
                else if (errno != EEXIST)
                    break;
            }
            if (m_handle->privateName.empty()) {
                error = named(m_path, std::strerror(errno));
                return false;
            }
        }
    }
    // Left for this step are the files with a private name: those of the fallback, and the unnamed
    // ones that are to replace something.
    if (!m_handle->committed) {
        // rename() replaces the name itself; RENAME_NOREPLACE keeps one that appeared meanwhile.
        const int renamed = m_handle->replace
            ? ::renameat(m_handle->folder, m_handle->privateName.c_str(), m_handle->folder, name.c_str())
            : ::renameat2(
                m_handle->folder, m_handle->privateName.c_str(), m_handle->folder, name.c_str(), RENAME_NOREPLACE);
        if (renamed != 0) {
            // On failure the handle stays, and cancel() or the destructor removes the private
            // name.
            error = named(m_path,
                errno == EEXIST ? std::string("it exists already, and is left as it is") : std::strerror(errno));
            return false;
        }
    }
    // Set before cancel(), which then closes the descriptors without unlinking. The folder's sync
    // makes the new name durable; its result is not checked, so commit still succeeds.
    m_handle->committed = true;
    ::fsync(m_handle->folder);
    // This also resets the handle, so a second commit reports that nothing was opened.
    cancel();
    return true;
}

} // namespace olm
