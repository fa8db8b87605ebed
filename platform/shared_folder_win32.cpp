#include "shared_folder.h"

#include <algorithm>
#include <windows.h>

namespace olm {

namespace {

// The callers name the file in their own messages; the reason is said here.
std::string named(const std::filesystem::path&, const std::string& why)
{
    return why;
}

std::string systemError(DWORD code = GetLastError())
{
    return "system error " + std::to_string(static_cast<unsigned long>(code));
}

// A reparse point (a symbolic link or a junction) is opened as itself and refused; a file
// of more than one name is a hard link made from elsewhere.
std::string notOurs(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION info {};
    if (!GetFileInformationByHandle(file, &info))
        return systemError();
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return "it is a link, which is not followed";
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return "it is not a regular file";
    if (info.nNumberOfLinks != 1)
        return "it has " + std::to_string(info.nNumberOfLinks) + " names (a hard link to a file elsewhere), not one";
    return {};
}

} // namespace

struct SharedFile::Handle {
    HANDLE file = INVALID_HANDLE_VALUE;
    bool append = false;
};

SharedFile::~SharedFile()
{
    if (m_handle && m_handle->file != INVALID_HANDLE_VALUE)
        CloseHandle(m_handle->file);
}

std::unique_ptr<SharedFile> SharedFile::open(
    const std::filesystem::path& path, SharedOpen mode, SharedOpenResult& result, std::string& error)
{
    const DWORD access = mode == SharedOpen::Read ? GENERIC_READ
        : mode == SharedOpen::Append              ? FILE_APPEND_DATA | SYNCHRONIZE
                                                  : GENERIC_READ | GENERIC_WRITE;
    const DWORD disposition = mode == SharedOpen::Read ? OPEN_EXISTING : OPEN_ALWAYS;
    HANDLE h = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        result = (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) && mode == SharedOpen::Read
            ? SharedOpenResult::Missing
            : SharedOpenResult::Failed;
        error = named(path, systemError(code));
        return nullptr;
    }
    if (const auto why = notOurs(h); !why.empty()) {
        CloseHandle(h);
        result = SharedOpenResult::Refused;
        error = named(path, why);
        return nullptr;
    }
    std::unique_ptr<SharedFile> file(new SharedFile);
    file->m_path = path;
    file->m_handle = std::make_unique<Handle>();
    file->m_handle->file = h;
    file->m_handle->append = mode != SharedOpen::Read && mode != SharedOpen::ReadWrite;
    result = SharedOpenResult::Ok;
    error.clear();
    return file;
}

std::uint64_t SharedFile::size() const
{
    LARGE_INTEGER size {};
    return GetFileSizeEx(m_handle->file, &size) ? static_cast<std::uint64_t>(size.QuadPart) : 0;
}

bool SharedFile::readAll(std::string& bytes, std::string& error)
{
    bytes.clear();
    LARGE_INTEGER start {};
    if (!SetFilePointerEx(m_handle->file, start, nullptr, FILE_BEGIN)) {
        error = named(m_path, systemError());
        return false;
    }
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(m_handle->file, buffer, sizeof buffer, &got, nullptr)) {
            error = named(m_path, systemError());
            return false;
        }
        if (got == 0)
            return true;
        bytes.append(buffer, got);
    }
}

bool SharedFile::append(std::string_view bytes, std::string& error)
{
    LARGE_INTEGER end {};
    if (!SetFilePointerEx(m_handle->file, end, nullptr, FILE_END)) {
        error = named(m_path, systemError());
        return false;
    }
    while (!bytes.empty()) {
        DWORD wrote = 0;
        const DWORD part = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
        if (!WriteFile(m_handle->file, bytes.data(), part, &wrote, nullptr) || wrote == 0) {
            error = named(m_path, systemError());
            return false;
        }
        bytes.remove_prefix(wrote);
    }
    return true;
}

bool SharedFile::resize(std::uint64_t size, std::string& error)
{
    LARGE_INTEGER at {};
    at.QuadPart = static_cast<LONGLONG>(size);
    if (SetFilePointerEx(m_handle->file, at, nullptr, FILE_BEGIN) && SetEndOfFile(m_handle->file))
        return true;
    error = named(m_path, systemError());
    return false;
}

bool SharedFile::sync(std::string& error)
{
    if (FlushFileBuffers(m_handle->file))
        return true;
    error = named(m_path, systemError());
    return false;
}

bool checkSharedName(const std::filesystem::path& path, bool mayBeMissing, std::string& error)
{
    HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (mayBeMissing && (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND))
            return true;
        error = named(path, systemError(code));
        return false;
    }
    const auto why = notOurs(h);
    CloseHandle(h);
    if (why.empty())
        return true;
    error = named(path, why);
    return false;
}

bool hardLinksProtected()
{
    // Creating a hard link needs write access to its target on NTFS.
    return true;
}

struct NewSharedFile::Handle {
    HANDLE file = INVALID_HANDLE_VALUE;
    std::filesystem::path privatePath;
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
    if (m_handle->file != INVALID_HANDLE_VALUE)
        CloseHandle(m_handle->file);
    if (!m_handle->committed && !m_handle->privatePath.empty())
        DeleteFileW(m_handle->privatePath.c_str());
    m_handle.reset();
}

bool NewSharedFile::open(const std::filesystem::path& path, std::string& error, Existing existing, unsigned mode)
{
    (void)mode; // the folder's access list applies
    cancel();
    m_path = path;
    m_handle = std::make_unique<Handle>();
    m_handle->replace = existing == Existing::Replace;
    if (!m_handle->replace && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        error = named(path, "it exists already, and is left as it is");
        return false;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = path;
        candidate.replace_filename(L"." + path.filename().wstring() + L"." + std::to_wstring(GetCurrentProcessId())
            + L"." + std::to_wstring(attempt) + L".tmp");
        m_handle->file = CreateFileW(
            candidate.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (m_handle->file != INVALID_HANDLE_VALUE) {
            m_handle->privatePath = candidate;
            return true;
        }
        if (GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    error = named(path, systemError());
    return false;
}

bool NewSharedFile::write(std::string_view bytes, std::string& error)
{
    while (!bytes.empty()) {
        DWORD wrote = 0;
        const DWORD part = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
        if (!WriteFile(m_handle->file, bytes.data(), part, &wrote, nullptr) || wrote == 0) {
            error = named(m_path, systemError());
            return false;
        }
        bytes.remove_prefix(wrote);
    }
    return true;
}

bool NewSharedFile::commit(std::string& error)
{
    if (!m_handle || m_handle->file == INVALID_HANDLE_VALUE || !FlushFileBuffers(m_handle->file)) {
        error = named(m_path, systemError());
        return false;
    }
    CloseHandle(m_handle->file);
    m_handle->file = INVALID_HANDLE_VALUE;
    // MoveFileEx without REPLACE_EXISTING refuses a name that exists; with it, the name
    // itself is replaced.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (m_handle->replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!MoveFileExW(m_handle->privatePath.c_str(), m_path.c_str(), flags)) {
        error = named(m_path, systemError());
        return false;
    }
    m_handle->committed = true;
    cancel();
    return true;
}

} // namespace olm
