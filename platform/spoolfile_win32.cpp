#include "spoolfile.h"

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

// Share mode 0: while one side holds the file, the other side's open fails.
HANDLE openShared0(const std::filesystem::path& path, DWORD access, DWORD disposition, SpoolOpenError& error)
{
    HANDLE h = CreateFileW(path.c_str(), access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        error = (e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION) ? SpoolOpenError::Busy
                                                                            : SpoolOpenError::Failed;
    } else {
        error = SpoolOpenError::None;
    }
    return h;
}

} // namespace

ExclusiveFile::~ExclusiveFile() = default;

std::unique_ptr<ExclusiveFile> ExclusiveFile::openForAppend(const std::filesystem::path& path, SpoolOpenError& error)
{
    HANDLE h = openShared0(path, FILE_APPEND_DATA, OPEN_ALWAYS, error);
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
    while (!bytes.empty()) {
        DWORD written = 0;
        DWORD chunk = bytes.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(bytes.size());
        if (!WriteFile(m_impl->handle, bytes.data(), chunk, &written, nullptr))
            return false;
        bytes.remove_prefix(written);
    }
    return FlushFileBuffers(m_impl->handle) != 0;
}

bool ExclusiveFile::readAll(std::string& out)
{
    out.clear();
    LARGE_INTEGER zero {};
    if (!SetFilePointerEx(m_impl->handle, zero, nullptr, FILE_BEGIN))
        return false;
    char buffer[65536];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(m_impl->handle, buffer, sizeof buffer, &n, nullptr))
            return false;
        if (n == 0)
            return true;
        out.append(buffer, n);
    }
}

bool ExclusiveFile::removeWhileHeld()
{
    // The file disappears when this handle closes; until then nobody else can open it.
    FILE_DISPOSITION_INFO info {};
    info.DeleteFile = TRUE;
    return SetFileInformationByHandle(m_impl->handle, FileDispositionInfo, &info, sizeof info) != 0;
}

} // namespace olm
