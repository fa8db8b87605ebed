#pragma once

// Local endpoints (the manager's single-instance socket) that no other account can take
// first or speak through. On POSIX an endpoint is a socket file: it is placed in a folder
// that only this user may create files in, and a connection is believed only once the
// kernel has said which user is at the other end. On Windows an endpoint is a named pipe,
// which has no folder; the peer's token decides there.

#include <cstdint>
#include <string>

namespace olm {

// The full name to listen on or connect to for the endpoint called name, or empty with the
// reason in error when this user has no private place for it. POSIX: inside
// $XDG_RUNTIME_DIR when that is a folder of this user's own with no access for others,
// else inside ~/.cache/OlmPrintServer, created with mode 0700 and checked the same way
// (owner, mode, a real folder and not a link). Windows: the pipe name itself.
std::string privateEndpointPath(const std::string& name, std::string& error);

enum class LocalPeerSide {
    // descriptor is a connection the listening side accepted: the peer is the client.
    Client,
    // descriptor is a connection this side made: the peer is the listening side.
    Server,
};

// True only when the process at the other end of the connected local socket (POSIX) or pipe
// (Windows) with this native descriptor runs as the same user as this process. Anything
// that cannot be told is false.
bool localPeerIsThisUser(std::intptr_t descriptor, LocalPeerSide side);

} // namespace olm
