#include "profile_io.h"

#include <cstdint>
#include <windows.h>

namespace olm::profileio {

namespace {

// Readers and writers lock one byte far past the end of any profile file: Windows locks
// are mandatory, and a lock on the text itself would make plain reads of it fail.
constexpr DWORD LockOffset = 0xFFFFFFFE;

class Handle {
public:
    explicit Handle(HANDLE h)
        : m_h(h)
    {
    }
    ~Handle()
    {
        if (m_h != INVALID_HANDLE_VALUE)
            CloseHandle(m_h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return m_h; }
    bool valid() const { return m_h != INVALID_HANDLE_VALUE; }

private:
    HANDLE m_h;
};

bool lock(HANDLE h, bool exclusive)
{
    OVERLAPPED at {};
    at.Offset = LockOffset;
    return LockFileEx(h, exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0, 0, 1, 0, &at) != 0;
}

void unlock(HANDLE h)
{
    OVERLAPPED at {};
    at.Offset = LockOffset;
    UnlockFileEx(h, 0, 1, 0, &at);
}

bool seek(HANDLE h, std::uint64_t to)
{
    LARGE_INTEGER position {};
    position.QuadPart = static_cast<LONGLONG>(to);
    return SetFilePointerEx(h, position, nullptr, FILE_BEGIN) != 0;
}

std::optional<std::string> readAll(HANDLE h)
{
    if (!seek(h, 0))
        return std::nullopt;
    std::string bytes;
    char buffer[16384];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(h, buffer, sizeof buffer, &n, nullptr))
            return std::nullopt;
        if (n == 0)
            return bytes;
        bytes.append(buffer, n);
    }
}

bool writeAll(HANDLE h, const std::string& bytes)
{
    if (!seek(h, 0))
        return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD n = 0;
        const std::size_t left = bytes.size() - done;
        const DWORD chunk = left > 0x10000000 ? 0x10000000 : static_cast<DWORD>(left);
        if (!WriteFile(h, bytes.data() + done, chunk, &n, nullptr) || n == 0)
            return false;
        done += n;
    }
    return SetEndOfFile(h) && FlushFileBuffers(h);
}

} // namespace

std::optional<std::string> readFile(const std::filesystem::path& file)
{
    Handle h(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid())
        return std::nullopt;
    const bool locked = lock(h.get(), false);
    auto bytes = readAll(h.get());
    if (locked)
        unlock(h.get());
    return bytes;
}

// The file is rewritten in place, through the handle that holds the lock: the open
// follows a symbolic link to its target, and the file keeps its security descriptor
// (owner and access rights), its attributes and its other names. Readers wait on the lock,
// so none of them sees the file half-written.
bool rewriteFile(const std::filesystem::path& file, const std::function<std::string(const std::string&)>& edit)
{
    Handle h(CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid() || !lock(h.get(), true))
        return false;
    bool ok = false;
    if (auto old = readAll(h.get())) {
        std::string bytes = edit(*old);
        ok = bytes == *old || writeAll(h.get(), bytes);
        if (!ok)
            writeAll(h.get(), *old); // a full disk: the old text fits where it was
    }
    unlock(h.get());
    return ok;
}

} // namespace olm::profileio
