#include "profile_io.h"
#include "unique_fd.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace olm::profileio {

namespace {

// Closes a descriptor when it goes out of scope; closing also drops its lock.
using Fd = UniqueFd;

bool lock(int fd, int operation)
{
    while (::flock(fd, operation) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

std::optional<std::string> readAll(int fd)
{
    std::string bytes;
    char buffer[16384];
    off_t at = 0;
    for (;;) {
        ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (n == 0)
            return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
}

bool writeAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The file a path names once symbolic links are followed: the write goes there, so the
// link stays a link. A link to a missing file names the file to create.
std::optional<std::filesystem::path> followLinks(std::filesystem::path path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st { };
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        std::error_code ec;
        std::filesystem::path target = std::filesystem::read_symlink(path, ec);
        if (ec)
            return std::nullopt;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return std::nullopt; // a loop of links
}

// Opens and locks the file; checks after locking that the path still names the locked
// file, since the writer that held the lock before may have renamed a new file over it.
bool openLocked(const std::filesystem::path& path, Fd& fd, struct stat& held)
{
    for (int attempt = 0; attempt < 1000; ++attempt) {
        fd.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
        if (fd.get() < 0 || !lock(fd.get(), LOCK_EX) || ::fstat(fd.get(), &held) != 0)
            return false;
        struct stat named { };
        if (::stat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            return true;
    }
    return false;
}

void syncFolder(const std::filesystem::path& folder)
{
    Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
}

// Writes the new text to a file of its own in the same folder, gives it the old file's
// owner and mode, and renames it over the old file: a reader sees either the old text or
// the new one, and a crash leaves one of the two. False (and nothing changed) when that
// cannot be done as asked: no room in the folder, or an owner this process cannot give.
bool replaceByRename(const std::filesystem::path& path, const struct stat& held, const std::string& bytes)
{
    const std::filesystem::path folder = path.parent_path();
    std::string pattern = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    Fd temp(::mkstemp(pattern.data()));
    if (temp.get() < 0)
        return false;
    const std::filesystem::path tempPath = pattern;
    struct stat created { };
    bool ok = ::fstat(temp.get(), &created) == 0;
    if (ok && (created.st_uid != held.st_uid || created.st_gid != held.st_gid))
        ok = ::fchown(temp.get(), held.st_uid, held.st_gid) == 0;
    // After the owner: a change of owner may clear mode bits.
    ok = ok && ::fchmod(temp.get(), held.st_mode & 07777) == 0;
    ok = ok && writeAll(temp.get(), bytes) && ::fsync(temp.get()) == 0;
    temp.reset();
    ok = ok && ::rename(tempPath.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(tempPath.c_str());
        return false;
    }
    syncFolder(folder);
    return true;
}

// The new text over the old one in the same file, for when a rename cannot keep what it
// must (see replaceByRename) or the file has other hard links. Readers hold a shared lock
// while they read, so none of them sees the file half-written.
bool replaceInPlace(int fd, const std::string& old, const std::string& bytes)
{
    if (writeAll(fd, bytes) && ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 && ::fsync(fd) == 0)
        return true;
    // A full disk: the old text fits where it was.
    if (writeAll(fd, old) && ::ftruncate(fd, static_cast<off_t>(old.size())) == 0)
        ::fsync(fd);
    return false;
}

} // namespace

std::optional<std::string> readFile(const std::filesystem::path& file)
{
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return std::nullopt;
    // Without locks (some network file systems) the file is read as it is.
    lock(fd.get(), LOCK_SH);
    return readAll(fd.get());
}

bool rewriteFile(const std::filesystem::path& file, const std::function<std::string(const std::string&)>& edit)
{
    auto path = followLinks(file);
    if (!path)
        return false;
    Fd fd;
    struct stat held { };
    if (!openLocked(*path, fd, held))
        return false;
    auto old = readAll(fd.get());
    if (!old)
        return false;
    std::string bytes = edit(*old);
    if (bytes == *old)
        return true;
    if (held.st_nlink <= 1 && replaceByRename(*path, held, bytes))
        return true;
    return replaceInPlace(fd.get(), *old, bytes);
}

} // namespace olm::profileio
