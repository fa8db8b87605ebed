#pragma once

// How long a login check waits before it runs: nothing for the first three attempts, then
// one second doubling up to thirty for every further one, until a right login resets the
// count. Nobody is ever locked out; a guesser only gets slow. The count lives as long as the
// program, so closing and opening the dialog again does not reset it.
//
// The waiting itself goes through a LoginClock, so tests see and release each wait
// without sleeping.

#include <QObject>
#include <functional>

namespace olm {

class LoginThrottle {
public:
    static constexpr int kFreeAttempts = 3;
    static constexpr int kFirstDelayMs = 1000;
    static constexpr int kMaxDelayMs = 30000;

    // The wait before the next check, in milliseconds.
    int delayBeforeCheckMs() const;
    void failed() { ++m_failures; }
    void succeeded() { m_failures = 0; }
    int failures() const { return m_failures; }

private:
    int m_failures = 0;
};

class LoginClock {
public:
    virtual ~LoginClock() = default;
    // Runs then once ms milliseconds have passed, unless context is gone by then.
    virtual void wait(int ms, QObject* context, std::function<void()> then) = 0;
};

// The real clock: a single-shot timer on the GUI thread's event loop.
class TimerLoginClock : public LoginClock {
public:
    void wait(int ms, QObject* context, std::function<void()> then) override;
};

} // namespace olm
