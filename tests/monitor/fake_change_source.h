#pragma once

// A change source driven by the test: it hands out the batches the test pushes, one per
// next(), and records what the engine asked of it.

#include "printer_changes.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace olm::test {

class FakeChangeSource : public PrinterChangeSource {
public:
    struct Shared {
        std::mutex lock;
        std::condition_variable changed;
        std::deque<std::vector<SourceEvent>> batches;
        std::vector<WatchedPrinter> printers;
        bool woken = false;
        bool stopped = false;
        bool inNext = false;
        bool endAfterBatches = false; // next() returns false once the batches are out
        int nextCalls = 0;
        int resumedCalls = 0;
        int wakeCalls = 0;
    };

    explicit FakeChangeSource(std::shared_ptr<Shared> shared)
        : m_shared(std::move(shared))
    {
    }

    std::vector<WatchedPrinter> printers() override
    {
        std::lock_guard lock(m_shared->lock);
        return m_shared->printers;
    }

    bool next(std::vector<SourceEvent>& out) override
    {
        std::unique_lock lock(m_shared->lock);
        ++m_shared->nextCalls;
        m_shared->inNext = true;
        m_shared->changed.notify_all();
        m_shared->changed.wait(lock, [&] {
            return m_shared->stopped || m_shared->woken || !m_shared->batches.empty()
                || (m_shared->endAfterBatches && m_shared->batches.empty());
        });
        m_shared->inNext = false;
        m_shared->woken = false;
        m_shared->changed.notify_all();
        if (m_shared->stopped)
            return false;
        if (!m_shared->batches.empty()) {
            out = std::move(m_shared->batches.front());
            m_shared->batches.pop_front();
        }
        return !(m_shared->endAfterBatches && m_shared->batches.empty());
    }

    void wake() override
    {
        std::lock_guard lock(m_shared->lock);
        ++m_shared->wakeCalls;
        m_shared->woken = true;
        m_shared->changed.notify_all();
    }

    void resumed() override
    {
        std::lock_guard lock(m_shared->lock);
        ++m_shared->resumedCalls;
    }

    void stop() override
    {
        std::lock_guard lock(m_shared->lock);
        m_shared->stopped = true;
        m_shared->changed.notify_all();
    }

private:
    std::shared_ptr<Shared> m_shared;
};

inline void push(FakeChangeSource::Shared& shared, std::vector<SourceEvent> batch)
{
    std::lock_guard lock(shared.lock);
    shared.batches.push_back(std::move(batch));
    shared.changed.notify_all();
}

// Waits until the worker has taken every batch and waits again (or the source ended).
inline bool waitUntilDrained(FakeChangeSource::Shared& shared, std::chrono::seconds limit = std::chrono::seconds(20))
{
    std::unique_lock lock(shared.lock);
    return shared.changed.wait_for(
        lock, limit, [&] { return shared.batches.empty() && (shared.inNext || shared.stopped); });
}

} // namespace olm::test
