#include "service_manager.h"

// No service manager to notify: the Windows manager runs as a scheduled task, which watches
// only whether the program ends.

namespace olm {

ServiceManager::ServiceManager() = default;

bool ServiceManager::notifying() const
{
    return false;
}

bool ServiceManager::send(const std::string&)
{
    return false;
}

bool ServiceManager::ready(const std::string&)
{
    return false;
}

bool ServiceManager::watchdog()
{
    return false;
}

bool ServiceManager::status(const std::string&)
{
    return false;
}

bool ServiceManager::stopping(const std::string&)
{
    return false;
}

bool ServiceManager::extendTimeout(std::chrono::microseconds)
{
    return false;
}

LogStreams serviceLogStreams()
{
    return {};
}

} // namespace olm
