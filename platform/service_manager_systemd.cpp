/*
 * Turns service events into newline-separated sd_notify assignments, and finds out which standard
 * streams are the journal's. The notifying methods build their text and pass it through one
 * private send; free text goes through oneLine first. The watchdog interval is read once, at
 * construction, while the socket and stream variables are looked up at each call.
 */
#include "service_manager.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <sys/stat.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

namespace olm {

ServiceManager::ServiceManager()
{
    std::uint64_t usec = 0;
    // Unsets WATCHDOG_USEC and WATCHDOG_PID: they are this process's alone.
    if (sd_watchdog_enabled(1, &usec) > 0 && usec > 0)
        m_watchdog = std::chrono::microseconds(usec);
}

bool ServiceManager::notifying() const
{
    const char* socket = std::getenv("NOTIFY_SOCKET");
    return socket && *socket;
}

bool ServiceManager::send(const std::string& state)
{
    // The 0 leaves NOTIFY_SOCKET in the environment, so later calls can still send. sd_notify
    // returns 0 when no socket is set and a negative number on an error, so only a positive result
    // counts as sent.
    return sd_notify(0, state.c_str()) > 0;
}

namespace {

// A status line is one line of the notification: a job text in it must not add a field.
std::string oneLine(const std::string& text)
{
    std::string line;
    line.reserve(text.size());
    // One character replaces one, so "a\r\nb" gets two spaces and the length stays as reserved.
    for (const char c : text)
        line += (c == '\n' || c == '\r') ? ' ' : c;
    return line;
}

} // namespace

bool ServiceManager::ready(const std::string& status)
{
    return send("READY=1\nSTATUS=" + oneLine(status));
}

bool ServiceManager::watchdog()
{
    return send("WATCHDOG=1");
}

bool ServiceManager::status(const std::string& status)
{
    return send("STATUS=" + oneLine(status));
}

bool ServiceManager::stopping(const std::string& status)
{
    return send("STOPPING=1\nSTATUS=" + oneLine(status));
}

bool ServiceManager::extendTimeout(std::chrono::microseconds more)
{
    return send("EXTEND_TIMEOUT_USEC=" + std::to_string(more.count()));
}

namespace {

bool isStream(int fd, unsigned long long device, unsigned long long inode)
{
    // Both numbers must match, since an inode number is unique only within its device.
    struct stat st { };
    return ::fstat(fd, &st) == 0 && static_cast<unsigned long long>(st.st_dev) == device
        && static_cast<unsigned long long>(st.st_ino) == inode;
}

} // namespace

LogStreams serviceLogStreams()
{
    LogStreams streams;
    const char* named = std::getenv("JOURNAL_STREAM");
    if (!named)
        return streams;
    unsigned long long device = 0, inode = 0;
    char rest = 0;
    // The trailing %c catches leftovers: "8:123" converts two fields and passes, "8:123x" converts
    // three and "8" one, and both leave the streams false.
    if (std::sscanf(named, "%llu:%llu%c", &device, &inode, &rest) != 2)
        return streams;
    streams.output = isStream(STDOUT_FILENO, device, inode);
    streams.error = isStream(STDERR_FILENO, device, inode);
    return streams;
}

} // namespace olm
