#include "spoolfile.h"

#include <cstring>
#include <vector>
#include <windows.h>

namespace olm {

struct ExclusiveFile::Impl {
    HANDLE handle = INVALID_HANDLE_VALUE;
    ~Impl()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};

namespace {

thread_local std::string lastError;

// Share mode 0: while one side holds the file, the other side's open fails.
HANDLE openShared0(const std::filesystem::path& path, DWORD access, DWORD disposition, SpoolOpenError& error)
{
    HANDLE h = CreateFileW(path.c_str(), access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        lastError = (e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION)
            ? std::string("another process holds it")
            : "system error " + std::to_string(static_cast<unsigned long>(e));
        error = (e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION) ? SpoolOpenError::Busy
                                                                            : SpoolOpenError::Failed;
    } else {
        lastError.clear();
        error = SpoolOpenError::None;
    }
    return h;
}

} // namespace

std::string spoolFileErrorText()
{
    return lastError;
}

ExclusiveFile::~ExclusiveFile() = default;

std::unique_ptr<ExclusiveFile> ExclusiveFile::openForAppend(const std::filesystem::path& path, SpoolOpenError& error)
{
    // Write access rather than append-only, so that a failed write can be cut back.
    HANDLE h = openShared0(path, GENERIC_WRITE, OPEN_ALWAYS, error);
    if (h == INVALID_HANDLE_VALUE)
        return nullptr;
    std::unique_ptr<ExclusiveFile> file(new ExclusiveFile);
    file->m_impl = std::make_unique<Impl>();
    file->m_impl->handle = h;
    return file;
}

std::unique_ptr<ExclusiveFile> ExclusiveFile::openExisting(const std::filesystem::path& path, SpoolOpenError& error)
{
    HANDLE h = openShared0(path, GENERIC_READ | DELETE, OPEN_EXISTING, error);
    if (h == INVALID_HANDLE_VALUE)
        return nullptr;
    std::unique_ptr<ExclusiveFile> file(new ExclusiveFile);
    file->m_impl = std::make_unique<Impl>();
    file->m_impl->handle = h;
    return file;
}

bool ExclusiveFile::write(std::string_view bytes)
{
    // Nobody else has the file open (share mode 0), so its end stays where it is: the
    // record goes there, and a failed write can be cut back to it.
    LARGE_INTEGER before {};
    if (!GetFileSizeEx(m_impl->handle, &before) || !SetFilePointerEx(m_impl->handle, before, nullptr, FILE_BEGIN))
        return false;
    while (!bytes.empty()) {
        DWORD written = 0;
        DWORD chunk = bytes.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(bytes.size());
        if (!WriteFile(m_impl->handle, bytes.data(), chunk, &written, nullptr) || written == 0) {
            lastError = "system error " + std::to_string(static_cast<unsigned long>(GetLastError()));
            // Take back a partial record (a full disk), so that the next one starts on a line of its own.
            if (SetFilePointerEx(m_impl->handle, before, nullptr, FILE_BEGIN))
                SetEndOfFile(m_impl->handle);
            return false;
        }
        bytes.remove_prefix(written);
    }
    return FlushFileBuffers(m_impl->handle) != 0;
}

bool ExclusiveFile::renameWhileHeld(const std::filesystem::path& newPath)
{
    // Renamed through the handle that holds the file (opened with DELETE access), so nobody
    // can open it in between.
    const std::wstring target = newPath.wstring();
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, target.c_str(), target.size() * sizeof(wchar_t));
    return SetFileInformationByHandle(m_impl->handle, FileRenameInfo, info, static_cast<DWORD>(buffer.size())) != 0;
}

} // namespace olm
