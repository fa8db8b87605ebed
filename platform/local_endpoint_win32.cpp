#include "local_endpoint.h"

#include <memory>
#include <windows.h>

namespace olm {

namespace {

struct HandleCloser {
    void operator()(HANDLE h) const
    {
        if (h && h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The user SID of a process's token, as bytes.
std::unique_ptr<char[]> tokenUser(HANDLE process)
{
    HANDLE raw = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &raw))
        return nullptr;
    Handle token(raw);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0)
        return nullptr;
    auto buffer = std::make_unique<char[]>(size);
    if (!GetTokenInformation(token.get(), TokenUser, buffer.get(), size, &size))
        return nullptr;
    return buffer;
}

} // namespace

// A pipe name is not a path: the pipe namespace is the machine's, and what keeps another
// account out is the pipe's access list (the manager asks Qt for one of this user only) and
// the peer check below, which tells a pipe someone else made first from our own.
std::string privateEndpointPath(const std::string& name, std::string&)
{
    return name;
}

bool localPeerIsThisUser(std::intptr_t descriptor, LocalPeerSide side)
{
    const auto pipe = reinterpret_cast<HANDLE>(descriptor);
    ULONG pid = 0;
    const BOOL known = side == LocalPeerSide::Client ? GetNamedPipeClientProcessId(pipe, &pid)
                                                     : GetNamedPipeServerProcessId(pipe, &pid);
    if (!known || pid == 0)
        return false;
    Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process)
        return false;
    const auto peer = tokenUser(process.get());
    const auto self = tokenUser(GetCurrentProcess());
    if (!peer || !self)
        return false;
    return EqualSid(
               reinterpret_cast<TOKEN_USER*>(peer.get())->User.Sid, reinterpret_cast<TOKEN_USER*>(self.get())->User.Sid)
        != FALSE;
}

} // namespace olm
