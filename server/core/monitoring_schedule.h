#pragma once

// When the window's monitoring cycle runs: the period (20 to 120 seconds), the on/off
// switch and the countdown the clock shows. Plain logic; the window's two timers follow it.
//
// The switch decides whether cycles run. Changing the period restarts the wait with the
// new period but never turns the cycles on while the switch is off, so that the switch
// never shows off while cycles run.

#include <optional>

namespace olm {

class MonitoringSchedule {
public:
    static constexpr int MinPeriod = 20;
    static constexpr int MaxPeriod = 120;
    static constexpr int DefaultPeriod = 50;

    int period() const { return m_period; }
    int countdown() const { return m_countdown; }
    bool switchOn() const { return m_switchOn; }
    // Whether the cycle timer runs.
    bool cyclesRun() const { return m_switchOn; }

    // The clock's second: the countdown to show, then one less; nullopt once it is below 0
    // (the label keeps what it shows until the countdown is set again).
    std::optional<int> tick();

    // The switch was turned; the countdown starts again.
    void setSwitch(bool on);
    // The up/down control changed the period (clamped to 20..120); the countdown starts
    // again with it.
    void setPeriod(int seconds);
    // A cycle ended: the countdown starts again.
    void cycleEnded() { m_countdown = m_period; }
    // When the window is shown.
    void start() { m_countdown = DefaultPeriod; }

private:
    int m_period = DefaultPeriod;
    int m_countdown = DefaultPeriod;
    bool m_switchOn = true;
};

} // namespace olm
