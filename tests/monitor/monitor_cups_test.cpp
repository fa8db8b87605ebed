// The monitor's engine over a private cupsd: every job that ends is reported once, with
// cupsd's record of it, whatever happens to the signals, the queues or cupsd itself.

#include "live_monitor.h"
#include "spooler_cups.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <thread>
#include <unistd.h>

namespace olm {
namespace {

using namespace std::chrono_literals;
using test::LiveMonitor;
using test::PrintOptions;
using test::PrivateCupsd;

std::string dataFile(const char* name)
{
    return std::string(OLM_CUPS_TEST_DATA) + "/" + name;
}

std::string hostName()
{
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

bool hasPrinters(LiveMonitor& live, std::vector<std::string> names)
{
    auto now = live.monitor->MonitoredPrinters();
    std::sort(now.begin(), now.end());
    std::sort(names.begin(), names.end());
    return now == names;
}

TEST(MonitorCups, EachQueueReportsItsJobsInOrder)
{
    PrivateCupsd cupsd;
    for (const char* q : { "Front", "Back", "Lab" })
        cupsd.addQueue(q, 0);
    LiveMonitor live(cupsd);
    live.monitor->SetActive(true);
    ASSERT_TRUE(live.pumpUntil([&] { return hasPrinters(live, { "Front", "Back", "Lab" }); }));

    std::map<std::uint32_t, std::string> queueOf;
    for (int round = 0; round < 3; ++round) {
        for (const char* q : { "Front", "Back", "Lab" }) {
            int id = cupsd.submit(q, dataFile("three-pages.pdf"), PrintOptions().holdSeconds(round == 1 ? 1 : 0));
            queueOf[static_cast<std::uint32_t>(id)] = q;
        }
    }
    ASSERT_TRUE(live.pumpUntil([&] { return live.completions().size() >= queueOf.size(); }))
        << live.completions().size();

    // Per job: its arrival before anything else, its end once and last; per printer: the
    // ends in the order the jobs were queued there (one job prints at a time per queue).
    std::map<std::uint32_t, std::vector<std::string>> perJob;
    std::map<std::string, std::vector<std::uint32_t>> endsPerPrinter;
    for (const auto& s : live.seen) {
        ASSERT_EQ(s.info.PrinterName(), queueOf[s.info.JobID()]) << s.info.JobID();
        perJob[s.info.JobID()].push_back(s.event);
        if (s.event == "complete")
            endsPerPrinter[s.info.PrinterName()].push_back(s.info.JobID());
    }
    for (const auto& [id, events] : perJob) {
        EXPECT_EQ(events.front(), "new") << id;
        EXPECT_EQ(events.back(), "complete") << id;
        EXPECT_EQ(std::count(events.begin(), events.end(), "complete"), 1) << id;
    }
    for (const auto& [printer, ends] : endsPerPrinter) {
        EXPECT_EQ(ends.size(), 3u) << printer;
        EXPECT_TRUE(std::is_sorted(ends.begin(), ends.end())) << printer;
    }
}

TEST(MonitorCups, ACompletedJobCarriesCupsdsRecordAndACancelledOneIsAborted)
{
    PrivateCupsd cupsd;
    cupsd.addQueue("Office", 0);
    cupsd.addQueue("Slow", 30);
    cupsd.lpadmin({ "-p", "Office", "-o", "printer-is-shared=true" });
    LiveMonitor live(cupsd);
    live.monitor->SetActive(true);
    ASSERT_TRUE(live.pumpUntil([&] { return hasPrinters(live, { "Office", "Slow" }); }));

    const int id = cupsd.submit("Office", dataFile("three-pages.pdf"),
        PrintOptions()
            .title("Budget 2027")
            .user("alice")
            .copies(2)
            .media("A4")
            .sides("two-sided-long-edge")
            .colorMode("color")
            .option("orientation-requested", "4"));
    const int cancelled = cupsd.submit("Slow", dataFile("three-pages.pdf"), PrintOptions().user("bob"));
    ASSERT_TRUE(cupsd.waitForJobState(cancelled, "processing", 20s));
    cupsd.cancel(cancelled);
    ASSERT_TRUE(live.pumpUntil([&] { return live.completions().size() >= 2; }));

    const auto done = live.completions();
    ASSERT_EQ(done.size(), 2u);
    const TJobInformation* job = nullptr;
    const TJobInformation* aborted = nullptr;
    for (const auto& s : done)
        (s.info.JobID() == static_cast<std::uint32_t>(id) ? job : aborted) = &s.info;
    ASSERT_TRUE(job && aborted);
    EXPECT_EQ(job->Status(), jsCompleted);
    EXPECT_EQ(job->PrinterName(), "Office");
    EXPECT_EQ(job->PrinterShare(), "Office");
    EXPECT_EQ(job->PrinterPort(), "holdsink:/0");
    EXPECT_EQ(job->PrinterServer(), "");
    EXPECT_EQ(job->User(), "alice");
    EXPECT_EQ(job->Computer(), "\\\\" + hostName());
    EXPECT_EQ(job->Document(), "Budget 2027");
    EXPECT_EQ(job->Copies(), 2u);
    EXPECT_EQ(job->Orientation(), poLandscape);
    EXPECT_EQ(job->PaperSize(), 9u);
    EXPECT_EQ(job->PaperLength(), 2970u);
    EXPECT_EQ(job->PaperWidth(), 2100u);
    EXPECT_EQ(job->Duplex(), 2u);
    EXPECT_EQ(job->Color(), 2u);
    EXPECT_EQ(job->TotalPages(), 3); // the document's pages, not times the copies
    EXPECT_EQ(job->Pages(), 0); // a raw queue reports no printed pages
    EXPECT_GT(job->TotalBytes(), 0u);
    EXPECT_EQ(job->BytesPrinted(), job->TotalBytes());

    EXPECT_EQ(aborted->Status(), jsAborted);
    EXPECT_EQ(aborted->User(), "bob");
    EXPECT_EQ(aborted->PrinterName(), "Slow");
}

// Pages reach the monitor while the job prints, each look's count as a change of the job,
// and the end carries the final count. The backend reports a page a second, so the looks
// that cupsd's job-progress signals cause see the count grow.
TEST(MonitorCups, PagesPrintedAreReportedWhileTheJobPrints)
{
    PrivateCupsd cupsd;
    cupsd.addQueue("Pager", 0);
    LiveMonitor live(cupsd);
    live.monitor->SetActive(true);
    ASSERT_TRUE(live.pumpUntil([&] { return hasPrinters(live, { "Pager" }); }));

    const int id = cupsd.submit("Pager", dataFile("three-pages.pdf"),
        PrintOptions().holdSeconds(30).option("report-pages", "3").option("page-seconds", "1"));
    auto pagesSeen = [&](int pages) {
        for (const auto& s : live.seen)
            if (s.event == "change" && s.info.Pages() == pages)
                return true;
        return false;
    };
    ASSERT_TRUE(live.pumpUntil([&] { return pagesSeen(3); }));
    // Still printing (30 s of hold follow the pages): the count came from its progress.
    EXPECT_EQ(cupsd.jobState(id), "processing");
    EXPECT_EQ(live.completionsOf(static_cast<std::uint32_t>(id)), 0);

    std::vector<int> counts;
    for (const auto& s : live.seen) {
        ASSERT_EQ(s.info.JobID(), static_cast<std::uint32_t>(id));
        if (s.event == "change") {
            EXPECT_EQ(s.info.Status(), jsProcessing);
            counts.push_back(s.info.Pages());
        }
    }
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end())) << ::testing::PrintToString(counts);
    // Not only the last count: a page printed while an earlier one was shown was told.
    EXPECT_GE(std::set<int>(counts.begin(), counts.end()).size(), 2u) << ::testing::PrintToString(counts);
    for (const auto& s : live.seen)
        EXPECT_EQ(s.info.TotalPages(), 3) << s.event; // the document's pages, throughout

    cupsd.cancel(id);
    ASSERT_TRUE(live.pumpUntil([&] { return live.completionsOf(static_cast<std::uint32_t>(id)) == 1; }));
    EXPECT_EQ(live.completions().back().info.Pages(), 3); // what was printed before the cancel
    EXPECT_EQ(live.completions().back().info.Status(), jsAborted);
}

// 100 jobs held 0 ms on 4 queues, with other subscriptions beside the monitor's: one that
// stays (a collector's), and one cancelled in the middle of the burst.
TEST(MonitorCups, ABurstOfJobsIsReportedExactlyOnceBesideOtherSubscriptions)
{
    PrivateCupsd cupsd;
    const std::vector<std::string> queues { "Q1", "Q2", "Q3", "Q4" };
    for (const auto& q : queues)
        cupsd.addQueue(q, 0);
    CupsSpooler::Options other;
    other.server = cupsd.server();
    other.busAddress = cupsd.busAddress();
    CupsSpooler collector(other);
    auto passing = std::make_unique<CupsSpooler>(other);
    ASSERT_TRUE(collector.notificationsActive()); // a second subscription beside the monitor's

    LiveMonitor live(cupsd);
    live.monitor->SetActive(true);
    ASSERT_TRUE(live.pumpUntil([&] { return hasPrinters(live, queues); }));

    std::set<std::uint32_t> submitted;
    for (int i = 0; i < 100; ++i) {
        submitted.insert(static_cast<std::uint32_t>(cupsd.submit(queues[i % 4], dataFile("three-pages.pdf"))));
        if (i == 50)
            passing.reset(); // its subscription is cancelled mid-burst
    }
    ASSERT_TRUE(live.pumpUntil([&] { return live.completions().size() >= 100; }, 120s)) << live.completions().size();
    // A little longer: nothing may come twice.
    live.pumpUntil([] { return false; }, 3s);
    std::multiset<std::uint32_t> reported;
    for (const auto& s : live.completions())
        reported.insert(s.info.JobID());
    EXPECT_EQ(reported.size(), 100u);
    EXPECT_EQ(std::set<std::uint32_t>(reported.begin(), reported.end()), submitted);
}

TEST(MonitorCups, WithoutABusNothingIsMissed)
{
    PrivateCupsd cupsd;
    cupsd.addQueue("Q1", 0);
    cupsd.addQueue("Q2", 0);
    LiveMonitor live(cupsd, "unix:path=/nonexistent/olm-no-bus");
    live.monitor->SetActive(true);
    ASSERT_TRUE(live.pumpUntil([&] { return hasPrinters(live, { "Q1", "Q2" }); }));
    std::set<std::uint32_t> submitted;
    for (int i = 0; i < 10; ++i)
        submitted.insert(static_cast<std::uint32_t>(cupsd.submit(i % 2 ? "Q1" : "Q2", dataFile("three-pages.pdf"))));
    ASSERT_TRUE(live.pumpUntil([&] { return live.completions().size() >= 10; }));
    std::set<std::uint32_t> reported;
    for (const auto& s : live.completions())
        reported.insert(s.info.JobID());
    EXPECT_EQ(reported, submitted);
    ASSERT_FALSE(live.health.empty());
    EXPECT_EQ(live.health.back().first, SourceHealth::Degraded);
    EXPECT_NE(live.health.back().second.find("D-Bus"), std::string::npos) << live.health.back().second;
}

// A cupsd that forgets ended jobs also forgets the newest job the monitor saw: that is no
// sign that it numbers jobs afresh. A job still open below it is followed, not announced again.
TEST(MonitorCups, ACupsdThatKeepsNoHistoryIsNotTakenForOneThatStartedOver)
{
    PrivateCupsd::Options options;
    options.keepJobHistory = false;
    PrivateCupsd cupsd(options);
    cupsd.addQueue("Q1", 0);
    LiveMonitor live(cupsd, {}, [](CupsChangeSourceOptions& o) {
        o.lookInterval = std::chrono::milliseconds(300);
        o.noticeFor = std::chrono::milliseconds(500);
    });
    live.monitor->SetActive(true);
    ASSERT_TRUE(live.pumpUntil([&] { return hasPrinters(live, { "Q1" }); }));
    const int held = cupsd.submit("Q1", dataFile("three-pages.pdf"), PrintOptions().held());
    const int printed = cupsd.submit("Q1", dataFile("three-pages.pdf"));
    ASSERT_TRUE(live.pumpUntil([&] { return live.completionsOf(printed) == 1; }));
    // Several looks while the newest job is gone from cupsd and the held one waits below it.
    ASSERT_TRUE(live.pumpUntil([&] { return cupsd.jobState(printed).empty(); }));
    live.pumpUntil([] { return false; }, 2s);
    cupsd.release(held);
    ASSERT_TRUE(live.pumpUntil([&] { return live.completionsOf(held) == 1; }));
    const int later = cupsd.submit("Q1", dataFile("three-pages.pdf"));
    ASSERT_TRUE(live.pumpUntil([&] { return live.completionsOf(later) == 1; }));
    live.pumpUntil([] { return false; }, 1s);
    for (int id : { held, printed, later }) {
        EXPECT_EQ(live.count("new", id), 1) << id;
        EXPECT_EQ(live.completionsOf(id), 1) << id;
    }
    EXPECT_FALSE(live.told("afresh"));
    // Passing remarks (a job cupsd gave no details of) leave the strip again.
    EXPECT_TRUE(live.pumpUntil([&] { return live.healthIs(SourceHealth::Ok); }, 10s)) << live.health.back().second;
}

// cupsd comes back without its jobs and gives ids from 1 again: the monitor takes a new
// baseline, says so, and reports each new job once beside the old ones of the same ids.
TEST(MonitorCups, ACupsdThatLostItsJobsIsFollowedFromItsNewFirstJob)
{
    PrivateCupsd cupsd;
    cupsd.addQueue("Q1", 0);
    LiveMonitor live(cupsd);
    live.monitor->SetActive(true);
    ASSERT_TRUE(live.pumpUntil([&] { return hasPrinters(live, { "Q1" }); }));
    std::vector<int> before;
    for (int i = 0; i < 4; ++i)
        before.push_back(cupsd.submit("Q1", dataFile("three-pages.pdf")));
    ASSERT_TRUE(live.pumpUntil([&] { return live.completions().size() >= 4; }));

    cupsd.restartCupsdWithoutJobs();
    // cupsd stamps jobs in whole seconds: the new ones are made in a later second than the
    // old ones, which is what tells them apart.
    std::this_thread::sleep_for(1100ms);
    std::vector<int> after;
    for (int i = 0; i < 2; ++i)
        after.push_back(cupsd.submit("Q1", dataFile("three-pages.pdf")));
    ASSERT_LT(after.back(), before.back()); // numbered afresh
    ASSERT_TRUE(live.pumpUntil([&] {
        for (int id : after)
            if (live.completionsOf(id) < 2)
                return false;
        return true;
    })) << live.completions().size();
    live.pumpUntil([] { return false; }, 2s);
    for (int id : before) {
        const bool reused = std::count(after.begin(), after.end(), id) > 0;
        EXPECT_EQ(live.completionsOf(id), reused ? 2 : 1) << id;
        EXPECT_EQ(live.count("new", id), reused ? 2 : 1) << id;
    }
    EXPECT_TRUE(live.told("numbers its jobs afresh"));
}

// As the collector: a cupsd back without its jobs within the second its last job was made
// hands that job's id to a new job of the same second; its job-uuid tells it, and its end
// is reported. Tried until a restart fits in the second.
TEST(MonitorCups, AnIdHandedOutAgainWithinTheSameSecondIsReported)
{
    PrivateCupsd cupsd;
    cupsd.addQueue("Q1", 0);
    LiveMonitor live(cupsd);
    live.monitor->SetActive(true);
    ASSERT_TRUE(live.pumpUntil([&] { return hasPrinters(live, { "Q1" }); }));
    CupsSpooler::Options ask;
    ask.server = cupsd.server();
    CupsSpooler spooler(ask);
    int sameSecond = 0;
    std::size_t ends = 0;
    for (int attempt = 0; attempt < 10 && sameSecond == 0; ++attempt) {
        if (attempt > 0)
            cupsd.restartCupsdWithoutJobs();
        while (
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                    .count()
                % 1000
            > 20)
            std::this_thread::sleep_for(2ms);
        const int old = cupsd.submit("Q1", dataFile("three-pages.pdf"), PrintOptions().holdSeconds(0));
        ++ends;
        ASSERT_TRUE(live.pumpUntil([&] { return live.completions().size() >= ends; }, 10s));
        std::int64_t oldCreated = 0;
        ASSERT_TRUE(spooler.firstJobFrom(old, &oldCreated).ok());

        cupsd.restartCupsdWithoutJobs();
        const int reused = cupsd.submit("Q1", dataFile("three-pages.pdf"), PrintOptions().holdSeconds(0));
        ++ends;
        std::int64_t created = 0;
        ASSERT_TRUE(spooler.firstJobFrom(reused, &created).ok());
        const bool same = reused == old && created == oldCreated;
        sameSecond += same;
        ASSERT_TRUE(live.pumpUntil([&] { return live.completions().size() >= ends; }, 15s))
            << "job " << reused << (same ? ": same id, same second" : "");
    }
    EXPECT_GT(sameSecond, 0) << "no restart came back within the second of the last job";
    live.pumpUntil([] { return false; }, 2s);
    EXPECT_EQ(live.completions().size(), ends) << "each end reported once";
}

TEST(MonitorCups, ACupsdThatKeepsNoHistoryStillHasEveryEndReported)
{
    PrivateCupsd::Options options;
    options.keepJobHistory = false;
    PrivateCupsd cupsd(options);
    cupsd.addQueue("Q1", 1);
    LiveMonitor live(cupsd);
    live.monitor->SetActive(true);
    ASSERT_TRUE(live.pumpUntil([&] { return hasPrinters(live, { "Q1" }); }));
    std::set<std::uint32_t> submitted;
    for (int i = 0; i < 3; ++i)
        submitted.insert(
            static_cast<std::uint32_t>(cupsd.submit("Q1", dataFile("three-pages.pdf"), PrintOptions().user("dave"))));
    ASSERT_TRUE(live.pumpUntil([&] { return live.completions().size() >= 3; }));
    live.pumpUntil([] { return false; }, 1s);
    std::multiset<std::uint32_t> reported;
    for (const auto& s : live.completions()) {
        reported.insert(s.info.JobID());
        EXPECT_EQ(s.info.PrinterName(), "Q1");
        // What cupsd told while the job was open is kept; what it never told stays empty.
        EXPECT_EQ(s.info.User(), "dave");
    }
    EXPECT_EQ(std::set<std::uint32_t>(reported.begin(), reported.end()), submitted);
    EXPECT_EQ(reported.size(), 3u);
}

TEST(MonitorCups, WhatCupsdHidesStaysEmptyAndIsExplained)
{
    PrivateCupsd::Options options;
    options.stockPrivacy = true;
    PrivateCupsd cupsd(options);
    cupsd.addQueue("Q1", 0);
    // The monitor asks as a user who neither owns the jobs nor administers cupsd.
    const char* before = std::getenv("CUPS_USER");
    const std::string saved = before ? before : "";
    setenv("CUPS_USER", "nobody", 1);
    LiveMonitor live(cupsd);
    live.monitor->SetActive(true);
    const bool watching = live.pumpUntil([&] { return hasPrinters(live, { "Q1" }); });
    const int id = cupsd.submit("Q1", dataFile("three-pages.pdf"), PrintOptions().title("Salaries").user("erin"));
    const bool reported = watching && live.pumpUntil([&] { return live.completionsOf(id) == 1; });
    // The explanation follows the look that found the hidden cells; it may come in a later
    // delivery than the job's end.
    const bool explained = reported
        && live.pumpUntil([&] { return !live.health.empty() && live.health.back().first != SourceHealth::Ok; });
    live.monitor.reset();
    if (before)
        setenv("CUPS_USER", saved.c_str(), 1);
    else
        unsetenv("CUPS_USER");
    ASSERT_TRUE(reported);

    const TJobInformation& job = live.completions().front().info;
    EXPECT_EQ(job.User(), "");
    EXPECT_EQ(job.Document(), "");
    EXPECT_EQ(job.Computer(), "");
    EXPECT_EQ(job.PrinterName(), "Q1");
    ASSERT_TRUE(explained);
    EXPECT_EQ(live.health.back().first, SourceHealth::Degraded);
    EXPECT_NE(live.health.back().second.find("JobPrivateValues none"), std::string::npos) << live.health.back().second;
}

TEST(MonitorCups, JobsEndedBeforeTheStartAreNotReportedAndAPauseLosesNothing)
{
    PrivateCupsd cupsd;
    cupsd.addQueue("Q1", 0);
    const int before = cupsd.submit("Q1", dataFile("three-pages.pdf"));
    ASSERT_TRUE(cupsd.waitForJobState(before, "completed", 20s));
    const int open = cupsd.submit("Q1", dataFile("three-pages.pdf"), PrintOptions().held());

    LiveMonitor live(cupsd);
    live.monitor->SetActive(true);
    ASSERT_TRUE(live.pumpUntil([&] { return !live.seen.empty(); })); // the open job is announced
    live.monitor->SetActive(false);
    cupsd.release(open);
    const int during = cupsd.submit("Q1", dataFile("three-pages.pdf"));
    ASSERT_TRUE(cupsd.waitForJobState(during, "completed", 20s));
    ASSERT_TRUE(cupsd.waitForJobState(open, "completed", 20s));
    live.pumpUntil([] { return false; }, 1s);
    EXPECT_TRUE(live.completions().empty()); // paused: nothing is fetched

    live.monitor->SetActive(true);
    ASSERT_TRUE(live.pumpUntil([&] { return live.completions().size() >= 2; }));
    live.pumpUntil([] { return false; }, 1s);
    EXPECT_EQ(live.completionsOf(before), 0);
    EXPECT_EQ(live.completionsOf(open), 1);
    EXPECT_EQ(live.completionsOf(during), 1);
}

TEST(MonitorCups, ARestartWhileAJobPrintsLosesNothingAndDoublesNothing)
{
    PrivateCupsd cupsd;
    cupsd.addQueue("Q1", 0);
    LiveMonitor live(cupsd);
    live.monitor->SetActive(true);
    ASSERT_TRUE(live.pumpUntil([&] { return hasPrinters(live, { "Q1" }); }));
    const int printing = cupsd.submit("Q1", dataFile("three-pages.pdf"), PrintOptions().holdSeconds(3));
    ASSERT_TRUE(cupsd.waitForJobState(printing, "processing", 20s));
    cupsd.restartCupsd();
    const double cameBack = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::set<std::uint32_t> after;
    for (int i = 0; i < 5; ++i)
        after.insert(static_cast<std::uint32_t>(cupsd.submit("Q1", dataFile("three-pages.pdf"))));
    ASSERT_TRUE(cupsd.waitForJobState(printing, "completed", 60s));
    ASSERT_TRUE(live.pumpUntil([&] {
        for (auto id : after)
            if (live.completionsOf(id) == 0)
                return false;
        return live.completionsOf(printing) > 0;
    }));
    live.pumpUntil([] { return false; }, 2s);
    EXPECT_EQ(live.completionsOf(printing), 1);
    for (auto id : after)
        EXPECT_EQ(live.completionsOf(id), 1) << id;
    // Every job the backend ended after cupsd came back is there, once.
    int endedAfter = 0;
    for (const auto& [id, when] : cupsd.backendEnds()) {
        if (when < cameBack)
            continue;
        ++endedAfter;
        EXPECT_EQ(live.completionsOf(static_cast<std::uint32_t>(id)), 1) << id;
    }
    EXPECT_EQ(endedAfter, 6);
}

TEST(MonitorCups, AFrozenOrStoppedCupsdIsExplainedAndTheMonitorRecovers)
{
    PrivateCupsd cupsd;
    cupsd.addQueue("Q1", 0);
    LiveMonitor live(cupsd);
    live.monitor->SetActive(true);
    ASSERT_TRUE(live.pumpUntil([&] { return hasPrinters(live, { "Q1" }); }));
    const int first = cupsd.submit("Q1", dataFile("three-pages.pdf"));
    ASSERT_TRUE(live.pumpUntil([&] { return live.completionsOf(first) == 1; }));

    auto failing = [&] { return !live.health.empty() && live.health.back().first == SourceHealth::Failing; };
    cupsd.freeze();
    ASSERT_TRUE(live.pumpUntil(failing)) << "a frozen cupsd must be reported";
    cupsd.thaw();
    const int second = cupsd.submit("Q1", dataFile("three-pages.pdf"));
    ASSERT_TRUE(live.pumpUntil([&] { return live.completionsOf(second) == 1 && !failing(); }));
    EXPECT_NE(live.health.back().first, SourceHealth::Failing);

    // Destroyed while cupsd is frozen: the request in flight is cut short, not waited out.
    // This monitor's requests would wait two minutes for an answer; it is destroyed on
    // another thread, and the bound only keeps a destruction that waits from hanging the
    // test, far below that time-out.
    cupsd.freeze();
    LiveMonitor patient(cupsd, {}, [](CupsChangeSourceOptions& o) { o.requestTimeout = 120s; });
    patient.monitor->SetActive(true);
    patient.pumpUntil([] { return false; }, 2s); // its first requests are sent and wait
    std::promise<void> destroyed;
    std::future<void> returned = destroyed.get_future();
    std::thread destroyer([&] {
        patient.monitor.reset();
        destroyed.set_value();
    });
    const bool cutShort = returned.wait_for(60s) == std::future_status::ready;
    cupsd.thaw(); // frees a destruction that waits for cupsd
    destroyer.join();
    EXPECT_TRUE(cutShort) << "destroying the monitor waited for the frozen cupsd";
    EXPECT_EQ(live.completionsOf(first), 1);
}

// A held job reads as paused and one waiting on a stopped queue as in error, each raised
// as a change of the job; both go on to their end when freed.
TEST(MonitorCups, AHeldJobIsPausedAndOneOnAStoppedQueueIsInError)
{
    PrivateCupsd cupsd;
    cupsd.addQueue("Front", 0);
    cupsd.addQueue("Back", 0);
    LiveMonitor live(cupsd);
    live.monitor->SetActive(true);
    ASSERT_TRUE(live.pumpUntil([&] { return hasPrinters(live, { "Front", "Back" }); }));
    auto changedTo = [&](int id, TJobStatus status) {
        for (const auto& s : live.seen)
            if (s.event == "change" && s.info.JobID() == static_cast<std::uint32_t>(id) && s.info.Status() == status)
                return true;
        return false;
    };
    const int held = cupsd.submit("Front", dataFile("three-pages.pdf"), PrintOptions().held());
    cupsd.pauseQueue("Back");
    const int waiting = cupsd.submit("Back", dataFile("three-pages.pdf"));
    ASSERT_TRUE(live.pumpUntil([&] { return changedTo(held, jsPaused) && changedTo(waiting, jsError); }));
    EXPECT_EQ(live.completions().size(), 0u);

    cupsd.release(held);
    cupsd.resumeQueue("Back");
    ASSERT_TRUE(live.pumpUntil([&] { return live.completionsOf(held) == 1 && live.completionsOf(waiting) == 1; }));
    for (const int id : { held, waiting }) {
        std::vector<TJobStatus> statuses;
        for (const auto& s : live.seen)
            if (s.info.JobID() == static_cast<std::uint32_t>(id))
                statuses.push_back(s.info.Status());
        EXPECT_EQ(statuses.front(), jsNew) << id;
        EXPECT_EQ(statuses.back(), jsCompleted) << id;
    }
}

// A look reads the jobs past the newest seen and the open ones, never the whole history:
// with 200 ended jobs in it, a few seconds of looks read fewer jobs than one full read would.
TEST(MonitorCups, ALookCostsTheSameHoweverLongTheHistory)
{
    PrivateCupsd cupsd;
    cupsd.addQueue("Q1", 0);
    constexpr int History = 200;
    int last = 0;
    for (int i = 0; i < History; ++i)
        last = cupsd.submit("Q1", dataFile("three-pages.pdf"));
    ASSERT_TRUE(cupsd.waitForJobState(last, "completed", 120s));

    // No bus: every look is one of the periodic ones, all alike.
    LiveMonitor live(cupsd, "unix:path=/nonexistent/olm-no-bus",
        [](CupsChangeSourceOptions& o) { o.lookInterval = std::chrono::milliseconds(100); });
    live.monitor->SetActive(true);
    ASSERT_TRUE(live.pumpUntil([&] { return hasPrinters(live, { "Q1" }); }));
    live.pumpUntil([] { return false; }, 1s);
    const std::uint64_t before = CupsSpooler::jobsReceived();
    live.pumpUntil([] { return false; }, 3s);
    const std::uint64_t read = CupsSpooler::jobsReceived() - before;
    EXPECT_GT(read, 0u); // it did look
    EXPECT_LT(read, static_cast<std::uint64_t>(History)) << read << " jobs read in 3 s of looks";

    // And a new job is still found.
    const int id = cupsd.submit("Q1", dataFile("three-pages.pdf"));
    EXPECT_TRUE(live.pumpUntil([&] { return live.completionsOf(id) == 1; }));
    EXPECT_EQ(live.completions().size(), 1u);
}

// A stopped cupsd is told on the strip, and once it is back the strip says nothing more.
TEST(MonitorCups, TheStripClearsWhenCupsdIsBack)
{
    PrivateCupsd cupsd;
    cupsd.addQueue("Q1", 0);
    LiveMonitor live(cupsd);
    live.monitor->SetActive(true);
    ASSERT_TRUE(live.pumpUntil([&] { return hasPrinters(live, { "Q1" }); }));
    cupsd.stopCupsd();
    ASSERT_TRUE(live.pumpUntil([&] { return live.healthIs(SourceHealth::Failing); }));
    cupsd.restartCupsd();
    const int id = cupsd.submit("Q1", dataFile("three-pages.pdf"));
    ASSERT_TRUE(live.pumpUntil([&] { return live.completionsOf(id) == 1 && live.healthIs(SourceHealth::Ok); }))
        << live.health.back().second;
}

TEST(MonitorCups, QueuesAddedWhileRunningAreWatchedAndRemovedOnesEndQuietly)
{
    PrivateCupsd cupsd;
    cupsd.addQueue("Old", 0);
    LiveMonitor live(cupsd);
    live.monitor->SetActive(true);
    ASSERT_TRUE(live.pumpUntil([&] { return hasPrinters(live, { "Old" }); }));
    cupsd.addQueue("New", 0);
    const int id = cupsd.submit("New", dataFile("three-pages.pdf"));
    ASSERT_TRUE(live.pumpUntil([&] { return live.completionsOf(id) == 1; }));
    EXPECT_TRUE(hasPrinters(live, { "Old", "New" }));
    cupsd.removeQueue("Old");
    ASSERT_TRUE(live.pumpUntil([&] { return hasPrinters(live, { "New" }); }));
    const int again = cupsd.submit("New", dataFile("three-pages.pdf"));
    ASSERT_TRUE(live.pumpUntil([&] { return live.completionsOf(again) == 1; }));
    // Nothing went wrong: nothing to explain.
    EXPECT_TRUE(live.health.empty() || live.health.back().first == SourceHealth::Ok) << live.health.back().second;
}

} // namespace
} // namespace olm
