#pragma once

// The monitor's engine over a private cupsd, with the test's thread standing for the main
// thread: pump() runs the deliveries the workers ask for, and every snapshot is kept.

#include "printer_changes_cups.h"
#include "printersmonitoru.h"
#include "private_cupsd.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace olm::test {

struct Seen {
    std::string event; // "new", "change", "complete"
    TJobInformation info;
};

class LiveMonitor : public NotificationSync {
public:
    // tweak may change the source's options (its look interval, how long a remark shows).
    LiveMonitor(const PrivateCupsd& cupsd, std::string busAddress = {},
        const std::function<void(CupsChangeSourceOptions&)>& tweak = {})
    {
        CupsChangeSourceOptions options;
        options.server = cupsd.server();
        options.busAddress = busAddress.empty() ? cupsd.busAddress() : busAddress;
        options.requestTimeout = std::chrono::milliseconds(2000);
        if (tweak)
            tweak(options);
        std::vector<std::unique_ptr<PrinterChangeSource>> sources;
        sources.push_back(createCupsChangeSource(options));
        monitor = std::make_unique<TPrintersMonitor>(std::move(sources), *this);
        monitor->OnNewJob = [this](const TJobInformation& i) { seen.push_back({ "new", i }); };
        monitor->OnJobChange = [this](const TJobInformation& i) { seen.push_back({ "change", i }); };
        monitor->OnJobComplete = [this](const TJobInformation& i) { seen.push_back({ "complete", i }); };
        monitor->OnHealth = [this](SourceHealth h, const std::string& text) { health.push_back({ h, text }); };
    }

    ~LiveMonitor() override { monitor.reset(); } // before the lock its workers use

    void requestDelivery() override
    {
        std::lock_guard lock(m_lock);
        m_requested = true;
        m_wake.notify_all();
    }

    // Delivers what the workers queue until done() holds or the limit has passed (a guard
    // against a hang, not a measure).
    bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (done())
                return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            {
                std::unique_lock lock(m_lock);
                m_wake.wait_for(lock, std::chrono::milliseconds(100), [&] { return m_requested; });
                m_requested = false;
            }
            monitor->DeliverNotifications();
        }
    }

    std::vector<Seen> completions() const
    {
        std::vector<Seen> out;
        for (const Seen& s : seen)
            if (s.event == "complete")
                out.push_back(s);
        return out;
    }
    int completionsOf(std::uint32_t jobId) const { return count("complete", jobId); }
    int count(const std::string& event, std::uint32_t jobId) const
    {
        int n = 0;
        for (const Seen& s : seen)
            n += s.event == event && s.info.JobID() == jobId;
        return n;
    }
    // True when some health report so far holds the text.
    bool told(const std::string& text) const
    {
        for (const auto& [state, said] : health)
            if (said.find(text) != std::string::npos)
                return true;
        return false;
    }
    bool healthIs(SourceHealth state) const { return !health.empty() && health.back().first == state; }

    std::unique_ptr<TPrintersMonitor> monitor;
    std::vector<Seen> seen;
    std::vector<std::pair<SourceHealth, std::string>> health;

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_requested = false;
};

} // namespace olm::test
