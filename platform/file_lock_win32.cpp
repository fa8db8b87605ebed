#include "file_lock.h"

#include <thread>
#include <windows.h>

namespace olm {

struct FileLock::Handle {
    HANDLE file = INVALID_HANDLE_VALUE;
};

FileLock::FileLock(std::unique_ptr<Handle> handle)
    : m_handle(std::move(handle))
{
}

FileLock::~FileLock()
{
    // Closing the handle releases the lock.
    if (m_handle && m_handle->file != INVALID_HANDLE_VALUE)
        CloseHandle(m_handle->file);
}

std::unique_ptr<FileLock> FileLock::acquire(
    const std::filesystem::path& file, std::chrono::milliseconds wait, std::string* error)
{
    const auto fail = [&](const std::string& why) -> std::unique_ptr<FileLock> {
        if (error)
            *error = file.string() + ": " + why;
        return nullptr;
    };
    // FILE_FLAG_OPEN_REPARSE_POINT: a link put in its place is opened as itself, and then
    // refused as not a plain file.
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return fail("cannot be opened (error " + std::to_string(GetLastError()) + ")");
    auto held = std::make_unique<Handle>();
    held->file = handle;
    std::unique_ptr<FileLock> lock(new FileLock(std::move(held)));
    BY_HANDLE_FILE_INFORMATION info {};
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info)
        || (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0)
        return fail("not a regular file");
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        OVERLAPPED at {};
        if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
            return lock;
        if (GetLastError() != ERROR_LOCK_VIOLATION)
            return fail("cannot be locked (error " + std::to_string(GetLastError()) + ")");
        if (std::chrono::steady_clock::now() >= deadline)
            return fail("held by another process");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace olm
