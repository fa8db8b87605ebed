#include "login_throttle.h"

#include <QTimer>
#include <algorithm>

namespace olm {

int LoginThrottle::delayBeforeCheckMs() const
{
    const int extra = m_failures - kFreeAttempts; // 0 for the fourth attempt
    if (extra < 0)
        return 0;
    // Past five doublings the cap holds anyway; the shift stays small.
    const int doublings = std::min(extra, 5);
    return std::min(kFirstDelayMs << doublings, kMaxDelayMs);
}

void TimerLoginClock::wait(int ms, QObject* context, std::function<void()> then)
{
    QTimer::singleShot(ms, context, std::move(then));
}

} // namespace olm
