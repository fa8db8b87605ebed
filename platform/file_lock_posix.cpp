#include "file_lock.h"
#include "shared_folder_posix.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace olm {

struct FileLock::Handle {
    int fd = -1;
};

FileLock::FileLock(std::unique_ptr<Handle> handle)
    : m_handle(std::move(handle))
{
}

FileLock::~FileLock()
{
    // Closing the descriptor drops the lock.
    if (m_handle && m_handle->fd >= 0)
        ::close(m_handle->fd);
}

std::unique_ptr<FileLock> FileLock::acquire(
    const std::filesystem::path& file, std::chrono::milliseconds wait, std::string* error)
{
    const auto fail = [&](const std::string& why) -> std::unique_ptr<FileLock> {
        if (error)
            *error = file.string() + ": " + why;
        return nullptr;
    };
    // A pipe, a link or a hard link to a file elsewhere put in its place is refused, never
    // opened for blocking, followed or locked.
    SharedOpenResult opened = SharedOpenResult::Ok;
    std::string why;
    const int fd = openShared(file, O_RDWR | O_CREAT, 0660, opened, why);
    if (fd < 0)
        return fail(why);
    auto handle = std::make_unique<Handle>();
    handle->fd = fd;
    std::unique_ptr<FileLock> lock(new FileLock(std::move(handle)));
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return lock;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return fail(std::strerror(errno));
        if (std::chrono::steady_clock::now() >= deadline)
            return fail("held by another process");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace olm
