#include "local_endpoint.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace olm {

namespace {

std::string errnoText(const std::string& path, const char* what)
{
    return path + ": " + what + " (" + std::strerror(errno) + ")";
}

// A folder of this user's alone: a real folder (not a link to one), owned by this user,
// no access for group or others. An empty result means it is fit.
std::string unfitFolder(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errnoText(path, "not a folder of its own");
    struct stat st { };
    const int rc = ::fstat(fd, &st);
    ::close(fd);
    if (rc != 0)
        return errnoText(path, "cannot be examined");
    if (st.st_uid != ::geteuid())
        return path + ": belongs to user " + std::to_string(st.st_uid) + ", not to this user";
    if ((st.st_mode & 077) != 0)
        return path + ": others have access to it";
    return {};
}

// The home folder of this user: $HOME only when it is that user's own, so that a
// program started with another user's environment (sudo keeps HOME on some systems) never
// makes its folder inside that user's home.
std::string homeFolder()
{
    const char* home = std::getenv("HOME");
    struct stat st { };
    if (home && *home == '/' && ::lstat(home, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid())
        return home;
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}

std::string privateFolder(std::string& error)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string runtimeUnfit;
    if (runtime && *runtime == '/') {
        runtimeUnfit = unfitFolder(runtime);
        if (runtimeUnfit.empty())
            return runtime;
    }
    const std::string home = homeFolder();
    if (home.empty()) {
        error = "this user has no home folder";
        return {};
    }
    const std::string cache = home + "/.cache";
    const std::string folder = cache + "/OlmPrintServer";
    // Both are made for this user only; an existing ~/.cache keeps the modes it has.
    if (::mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST) {
        error = errnoText(cache, "cannot be created");
        return {};
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = errnoText(folder, "cannot be created");
        return {};
    }
    if (const std::string unfit = unfitFolder(folder); !unfit.empty()) {
        error = runtimeUnfit.empty() ? unfit : runtimeUnfit + "; " + unfit;
        return {};
    }
    return folder;
}

} // namespace

std::string privateEndpointPath(const std::string& name, std::string& error)
{
    const std::string folder = privateFolder(error);
    if (folder.empty())
        return {};
    std::string path = folder + "/" + name;
    // The limit of a socket address; a longer one would be cut short by whoever binds it.
    if (path.size() >= sizeof(sockaddr_un::sun_path)) {
        error = path + ": too long for a local socket";
        return {};
    }
    return path;
}

bool localPeerIsThisUser(std::intptr_t descriptor, LocalPeerSide)
{
    // Both ends of a connected socket: the kernel keeps the credentials of the peer as they
    // were when it connected (or listened).
    ucred peer {};
    socklen_t size = sizeof(peer);
    if (descriptor < 0 || ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0
        || size != sizeof(peer))
        return false;
    return peer.uid == ::geteuid();
}

} // namespace olm
