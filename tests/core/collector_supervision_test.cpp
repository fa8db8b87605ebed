// The collector supervision's memory between looks, on a clock of the test's own: an end
// nobody asked for is said once, a start that keeps failing is said once, and a collector
// that keeps ending right after its start is started again after a growing wait.

#include "collector_control.h"
#include "core_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using olm::test::CountedCollectors;

struct FailingStart : CountedCollectors {
    bool works = true;
    bool start() override { return works && CountedCollectors::start(); }
};

TEST(CollectorSupervisor, SaysEachStartAndUnexpectedEndOnceAndWaitsOutAStartThatKeepsEnding)
{
    FailingStart collectors;
    auto clock = std::chrono::steady_clock::time_point {};
    olm::CollectorSupervisor supervisor(collectors, [&] { return clock; });
    struct Look {
        std::chrono::seconds later; // since the previous look
        int running; // before the look
        bool startWorks;
        bool started;
        const char* event; // empty: nothing said
    };
    const Look looks[] = {
        { 0s, 0, true, true, "collector started" },
        { 40s, 1, true, false, "" },
        // Killed after a while: started again at once.
        { 3s, 0, true, true, "the collector had ended unexpectedly; collector started" },
        { 40s, 1, true, false, "" },
        // The file went missing: said once, tried at every look.
        { 3s, 0, false, false, "the collector had ended unexpectedly; the collector could not be started" },
        { 3s, 0, false, false, "" },
        { 3s, 0, true, true, "collector started" },
        // It ends right after its start, again and again: waits of 5, 10, 20 s.
        { 1s, 0, true, false, "the collector had ended unexpectedly, 1 s after its start; started again in 5 s" },
        { 3s, 0, true, false, "" },
        { 3s, 0, true, true, "collector started" },
        { 2s, 0, true, false, "the collector had ended unexpectedly, 2 s after its start; started again in 10 s" },
        { 10s, 0, true, true, "collector started" },
        { 1s, 0, true, false, "the collector had ended unexpectedly, 1 s after its start; started again in 20 s" },
        { 20s, 0, true, true, "collector started" },
        // Once it runs for a while, a later end is started again at once.
        { 40s, 1, true, false, "" },
        { 3s, 0, true, true, "the collector had ended unexpectedly; collector started" },
        { 40s, 3, true, true, "3 collectors ran: ended; collector started" },
    };
    int n = 0;
    for (const auto& look : looks) {
        SCOPED_TRACE(n++);
        clock += look.later;
        collectors.setRunning(look.running);
        collectors.works = look.startWorks;
        const auto report = supervisor.supervise();
        EXPECT_EQ(report.started, look.started);
        EXPECT_EQ(report.event().toStdString(), look.event);
    }
    // The manager's own end is no unexpected one, and waits for nothing.
    supervisor.stopping();
    clock += 1s;
    collectors.setRunning(0);
    const auto report = supervisor.supervise();
    EXPECT_FALSE(report.endedUnexpectedly);
    EXPECT_TRUE(report.started);
}

} // namespace
