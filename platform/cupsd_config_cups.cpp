#include "cupsd_config.h"
#include "ipp_handle.h"
#include "unique_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cups/cups.h>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace olm {

namespace {

// Far more than any cupsd.conf; a bigger answer is not read whole.
constexpr std::size_t kMaxConfig = 1 << 20;

bool isLoopback(std::string host)
{
    if (!host.empty() && host.front() == '[') {
        host = host.substr(1, host.find(']') == std::string::npos ? std::string::npos : host.find(']') - 1);
    } else if (const auto colon = host.rfind(':'); colon != std::string::npos && host.find(':') == colon) {
        host.erase(colon); // host:port
    }
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

std::optional<std::string> readAll(int fd, std::string* why, const std::string& what)
{
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            *why = what + ": " + std::strerror(errno);
            return std::nullopt;
        }
        if (got == 0)
            break;
        text.append(buffer, std::size_t(got));
        if (text.size() > kMaxConfig) {
            *why = what + " is larger than 1 MiB";
            return std::nullopt;
        }
    }
    return text;
}

// Asks cupsd for its own configuration file, as its web interface does. A scheduler that
// wants a password for it is not given one: the caller then reads the stock file.
std::optional<std::string> askCupsd(const char* server, std::string* why)
{
    cupsSetPasswordCB2(
        [](const char*, http_t*, const char*, const char*, void*) -> const char* { return nullptr; }, nullptr);
    const ipp::Http http(
        httpConnect2(server, ippPort(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 5000, nullptr));
    if (!http) {
        *why = std::string("cupsd at ") + server + " does not answer";
        return std::nullopt;
    }
    const UniqueFile spool(std::tmpfile());
    if (!spool) {
        *why = std::string("no temporary file: ") + std::strerror(errno);
        return std::nullopt;
    }
    const int fd = ::fileno(spool.get());
    const http_status_t status = cupsGetFd(http.get(), "/admin/conf/cupsd.conf", fd);
    if (status != HTTP_STATUS_OK) {
        *why = std::string("cupsd at ") + server + " does not hand out its configuration (" + httpStatus(status) + ")";
        return std::nullopt;
    }
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        *why = std::string("temporary file: ") + std::strerror(errno);
        return std::nullopt;
    }
    return readAll(fd, why, "cupsd's configuration");
}

std::optional<std::string> readStockFile(std::string* why)
{
    const char* path = "/etc/cups/cupsd.conf";
    const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *why = std::string(path) + ": " + std::strerror(errno);
        return std::nullopt;
    }
    auto text = readAll(fd, why, path);
    ::close(fd);
    return text;
}

} // namespace

std::optional<std::string> readLocalCupsdConfig(std::string* why)
{
    std::string ignored;
    if (!why)
        why = &ignored;
    const char* server = cupsServer();
    const std::string name = server ? server : "";
    const bool socket = !name.empty() && name.front() == '/';
    if (!socket && !isLoopback(name)) {
        *why = "the scheduler runs on " + name + ", not on this machine";
        return std::nullopt;
    }
    std::string asked;
    if (auto text = askCupsd(server, &asked))
        return text;
    // The stock scheduler: its socket, or the default that names it.
    const bool stock = name == "/run/cups/cups.sock" || name == "/var/run/cups/cups.sock" || name == "localhost";
    if (!stock) {
        *why = asked;
        return std::nullopt;
    }
    std::string read;
    if (auto text = readStockFile(&read))
        return text;
    *why = asked + "; " + read;
    return std::nullopt;
}

} // namespace olm
