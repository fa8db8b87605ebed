#include "durable_file.h"
#include "shared_folder_posix.h"
#include "unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace olm {

namespace {

std::string reason(int error)
{
    return std::strerror(error);
}

using Fd = UniqueFd;

bool writeAll(int fd, std::string_view bytes, int& error)
{
    while (!bytes.empty()) {
        const auto n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        if (n == 0) {
            error = ENOSPC;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void syncFolderOf(const std::filesystem::path& path)
{
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid())
        ::fsync(fd.get());
}

// A file of ours: a regular file with one name. Another account of the folder's group may
// have made the name a hard link to a file it cannot write itself.
bool ours(const struct stat& st)
{
    return S_ISREG(st.st_mode) && st.st_nlink == 1;
}

// Creates path anew, exclusively: whatever stood under the name (a link another account
// placed there) is unlinked first, never followed or truncated.
int createFresh(const std::filesystem::path& path, int& error)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            error = errno;
            return -1;
        }
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0640);
        if (fd >= 0)
            return fd;
        error = errno;
        if (error != EEXIST)
            return -1;
    }
    return -1;
}

} // namespace

ReadResult readSmallFile(
    const std::filesystem::path& path, std::size_t maxBytes, std::string& bytes, std::string& error)
{
    bytes.clear();
    SharedOpenResult opened = SharedOpenResult::Ok;
    struct stat st { };
    std::string why;
    Fd fd(openShared(path, O_RDONLY, 0, opened, why, &st));
    if (!fd.valid()) {
        if (opened == SharedOpenResult::Missing)
            return ReadResult::Missing;
        error = why;
        return ReadResult::Failed;
    }
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        error = "it is larger than " + std::to_string(maxBytes) + " bytes";
        return ReadResult::Failed;
    }
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const auto n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = reason(errno);
            return ReadResult::Failed;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return ReadResult::Ok;
}

bool replaceFile(const std::filesystem::path& path, std::string_view bytes, std::string& error)
{
    const std::filesystem::path temporary = path.string() + ".new";
    int code = 0;
    Fd fd(createFresh(temporary, code));
    if (!fd.valid()) {
        error = reason(code);
        return false;
    }
    if (!writeAll(fd.get(), bytes, code) || (::fsync(fd.get()) != 0 && (code = errno) != 0)) {
        error = reason(code);
        ::unlink(temporary.c_str());
        return false;
    }
    // rename() replaces the name itself: a link standing under it is not followed.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        error = reason(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    syncFolderOf(path);
    return true;
}

bool forEachLine(const std::filesystem::path& path, const std::function<bool(std::string_view)>& line)
{
    SharedOpenResult opened = SharedOpenResult::Ok;
    std::string why;
    Fd fd(openShared(path, O_RDONLY, 0, opened, why));
    if (!fd.valid())
        return false;
    std::string pending;
    char buffer[65536];
    for (;;) {
        const auto n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (auto end = pending.find('\n', start); end != std::string::npos; end = pending.find('\n', start)) {
            std::string_view text(pending.data() + start, end - start);
            if (!text.empty() && text.back() == '\r')
                text.remove_suffix(1);
            if (!line(text))
                return false;
            start = end + 1;
        }
        pending.erase(0, start);
    }
    if (!pending.empty())
        return line(pending);
    return true;
}

bool appendToBoundedLog(
    const std::filesystem::path& path, std::string_view text, std::uint64_t maxBytes, std::string& error)
{
    Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0640));
    if (!fd.valid() && errno != ELOOP) {
        error = reason(errno);
        return false;
    }
    struct stat st { };
    const bool usable = fd.valid() && ::fstat(fd.get(), &st) == 0 && ours(st);
    const bool full = usable && static_cast<std::uint64_t>(st.st_size) + text.size() > maxBytes && st.st_size > 0;
    int code = 0;
    if (!usable || full) {
        // Full: the current file becomes the older generation. Not ours (a link placed there):
        // it is put aside the same way, never written to.
        const std::filesystem::path older = path.string() + ".1";
        if (::rename(path.c_str(), older.c_str()) != 0 && errno != ENOENT) {
            error = reason(errno);
            return false;
        }
        Fd fresh(createFresh(path, code));
        if (!fresh.valid()) {
            error = reason(code);
            return false;
        }
        if (!writeAll(fresh.get(), text, code)) {
            error = reason(code);
            return false;
        }
        return true;
    }
    if (!writeAll(fd.get(), text, code)) {
        // No half line stays behind (a full disk).
        [[maybe_unused]] const bool undone = ::ftruncate(fd.get(), st.st_size) == 0;
        error = reason(code);
        return false;
    }
    return true;
}

std::uint32_t checksum32(std::string_view bytes)
{
    uLong crc = ::crc32(0L, Z_NULL, 0);
    while (!bytes.empty()) {
        const auto part = static_cast<uInt>(std::min<std::size_t>(bytes.size(), 1u << 30));
        crc = ::crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), part);
        bytes.remove_prefix(part);
    }
    return static_cast<std::uint32_t>(crc);
}

} // namespace olm
