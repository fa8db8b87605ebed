#include "monitoring_schedule.h"

#include <algorithm>

namespace olm {

std::optional<int> MonitoringSchedule::tick()
{
    if (m_countdown < 0)
        return std::nullopt;
    return m_countdown--;
}

void MonitoringSchedule::setSwitch(bool on)
{
    m_switchOn = on;
    m_countdown = m_period;
}

void MonitoringSchedule::setPeriod(int seconds)
{
    m_period = std::clamp(seconds, MinPeriod, MaxPeriod);
    m_countdown = m_period;
}

} // namespace olm
