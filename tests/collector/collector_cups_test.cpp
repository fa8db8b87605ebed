// The collector's poll logic on the CUPS spooler, against a private cupsd: every job that
// printed is recorded exactly once, whatever the signals do.

#include "collector.h"
#include "private_cupsd.h"
#include "spooler_cups.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using olm::test::PrintOptions;
using olm::test::PrivateCupsd;

namespace olm {
namespace {

using Clock = std::chrono::steady_clock;

std::string dataFile(const char* name)
{
    return std::string(OLM_CUPS_TEST_DATA) + "/" + name;
}

template <typename Pred> bool waitUntil(Pred pred, std::chrono::milliseconds timeout)
{
    for (auto end = Clock::now() + timeout; Clock::now() < end;) {
        if (pred())
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return pred();
}

CupsSpooler::Options spoolerOptions(const PrivateCupsd& cupsd)
{
    CupsSpooler::Options o;
    // Over the local socket, as root: the documents can be fetched to count their pages.
    o.server = cupsd.socketPath();
    o.busAddress = cupsd.busAddress();
    o.timeout = 5000ms;
    return o;
}

// A collector over a CUPS spooler, writing into a scratch jobs folder. run() drives it on a
// thread of its own until stopRunning(); pass() drives it by hand.
class CupsCollector {
public:
    CupsCollector(CupsSpooler::Options spoolerOptions, Collector::Options options = {})
        : m_spooler(std::move(spoolerOptions))
    {
        std::string pattern = (fs::temp_directory_path() / "olm-collector-cups-XXXXXX").string();
        m_dir = ::mkdtemp(pattern.data());
        fs::create_directories(m_dir / "jobs");
        m_collector
            = std::make_unique<Collector>(m_spooler, m_dir / "jobs" / "spoolcap.spq", m_console, localTimeNow, options);
        m_started = m_collector->start();
    }

    ~CupsCollector()
    {
        stopRunning();
        m_collector.reset();
        fs::remove_all(m_dir);
    }

    bool started() const { return m_started; }
    CupsSpooler& spooler() { return m_spooler; }
    Collector& collector() { return *m_collector; }

    void run()
    {
        m_thread = std::thread([this] { m_collector->run([this] { return m_stop.load(); }); });
    }
    void stopRunning()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    // Passes until count records are written (pages are counted in the background, so a
    // job may take a few looks) or the time runs out.
    void passUntil(std::size_t count, std::chrono::milliseconds timeout = 15s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        do {
            m_collector->pass();
            if (recordIds().size() >= count)
                return;
            m_spooler.waitForChange(50ms);
        } while (std::chrono::steady_clock::now() < deadline);
    }

    // Job ids of the records, in file order.
    std::vector<int> recordIds() const
    {
        std::vector<int> ids;
        for (const auto& line : records())
            ids.push_back(std::atoi(line.c_str()));
        return ids;
    }
    std::vector<std::string> records() const
    {
        std::vector<std::string> lines;
        std::ifstream in(m_dir / "jobs" / "spoolcap.spq", std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty())
                lines.push_back(line);
        }
        return lines;
    }

    // Only once it is not running.
    std::string console() const { return m_console.str(); }

private:
    CupsSpooler m_spooler;
    fs::path m_dir;
    std::ostringstream m_console;
    std::unique_ptr<Collector> m_collector;
    bool m_started = false;
    std::thread m_thread;
    std::atomic<bool> m_stop { false };
};

// Every submitted id is recorded, and each exactly once.
void expectEachRecordedOnce(const std::vector<int>& records, const std::vector<int>& submitted)
{
    std::multiset<int> seen(records.begin(), records.end());
    for (int id : submitted)
        EXPECT_EQ(seen.count(id), 1u) << "job " << id;
    EXPECT_EQ(records.size(), submitted.size());
}

Collector::Options quickKeys(std::chrono::milliseconds fallback)
{
    Collector::Options o;
    o.keyCheckInterval = 100ms;
    o.fallbackInterval = fallback;
    return o;
}

TEST(CollectorOnCups, JobsThatPrintBetweenTwoLooksWithoutAnySignalAreRecordedAtTheNextPass)
{
    PrivateCupsd cupsd;
    cupsd.addQueue("Fast", 0);
    // A bus where no notifier ever speaks: the subscription is there, the signals are not.
    PrivateCupsd silent;
    auto options = spoolerOptions(cupsd);
    options.busAddress = silent.busAddress();
    CupsCollector collector(options, quickKeys(3s));
    ASSERT_TRUE(collector.started());
    ASSERT_TRUE(collector.spooler().notificationsActive());
    collector.run();

    std::vector<int> ids;
    for (int i = 0; i < 5; ++i)
        ids.push_back(cupsd.submit("Fast", dataFile("three-pages.pdf"), PrintOptions().holdSeconds(0)));
    for (int id : ids)
        ASSERT_TRUE(cupsd.waitForJobState(id, "completed", 15s));
    EXPECT_TRUE(waitUntil([&] { return collector.recordIds().size() >= ids.size(); }, 15s));
    std::this_thread::sleep_for(500ms);
    collector.stopRunning();
    expectEachRecordedOnce(collector.recordIds(), ids);
}

TEST(CollectorOnCups, ASecondSubscriberComingAndGoingLosesNoJob)
{
    PrivateCupsd cupsd;
    cupsd.addQueue("Fast1", 0);
    cupsd.addQueue("Fast2", 0);
    CupsCollector collector(spoolerOptions(cupsd), quickKeys(5s));
    ASSERT_TRUE(collector.started());
    collector.run();

    // Another watcher (a live monitor) subscribes and cancels again and again: each cancel
    // can take cupsd's notifier lock away from under the collector's subscription.
    std::atomic<bool> done { false };
    std::thread other([&] {
        while (!done) {
            CupsSpooler watcher(spoolerOptions(cupsd));
            std::this_thread::sleep_for(30ms);
        }
    });
    std::vector<int> ids;
    for (int i = 0; i < 30; ++i)
        ids.push_back(cupsd.submit(i % 2 ? "Fast1" : "Fast2", dataFile("three-pages.pdf"),
            PrintOptions().holdSeconds(0).title("burst " + std::to_string(i))));
    done = true;
    other.join();
    for (int id : ids)
        ASSERT_TRUE(cupsd.waitForJobState(id, "completed", 15s));
    EXPECT_TRUE(waitUntil([&] { return collector.recordIds().size() >= ids.size(); }, 15s));
    std::this_thread::sleep_for(500ms);
    collector.stopRunning();
    expectEachRecordedOnce(collector.recordIds(), ids);
}

TEST(CollectorOnCups, CancelledJobsAreRecordedOnlyWhenTheyHadStartedPrinting)
{
    PrivateCupsd cupsd;
    cupsd.addQueue("Q", 0);
    CupsCollector collector(spoolerOptions(cupsd));
    ASSERT_TRUE(collector.started());

    cupsd.pauseQueue("Q");
    const int pendingCancel = cupsd.submit("Q", dataFile("three-pages.pdf"), PrintOptions().title("never printed"));
    cupsd.cancel(pendingCancel);
    ASSERT_TRUE(cupsd.waitForJobState(pendingCancel, "canceled", 10s));
    cupsd.resumeQueue("Q");
    const int printingCancel
        = cupsd.submit("Q", dataFile("three-pages.pdf"), PrintOptions().title("stopped halfway").holdSeconds(30));
    ASSERT_TRUE(cupsd.waitForJobState(printingCancel, "processing", 10s));
    cupsd.cancel(printingCancel);
    ASSERT_TRUE(cupsd.waitForJobState(printingCancel, "canceled", 10s));
    const int completed = cupsd.submit("Q", dataFile("three-pages.pdf"), PrintOptions().holdSeconds(0).copies(2));
    ASSERT_TRUE(cupsd.waitForJobState(completed, "completed", 10s));

    // All of it happened between two looks.
    collector.passUntil(2);
    EXPECT_EQ(collector.collector().pass(), Collector::PassResult::Continue);
    // In the order their counts end, which the background counting decides.
    auto recorded = collector.recordIds();
    std::sort(recorded.begin(), recorded.end());
    EXPECT_EQ(recorded, (std::vector<int> { printingCancel, completed }));
    // A finished job keeps its document for a while: the pages come from it, times copies.
    const auto console = collector.console();
    EXPECT_NE(console.find("TotalPages      : 6\n"), std::string::npos) << console;
}

TEST(CollectorOnCups, JobsPrintedAfterARestartOfCupsdAreAllRecordedNoneTwice)
{
    PrivateCupsd cupsd;
    cupsd.addQueue("Q1", 0);
    cupsd.addQueue("Q2", 0);
    CupsCollector collector(spoolerOptions(cupsd), quickKeys(2s));
    ASSERT_TRUE(collector.started());
    collector.run();

    std::vector<int> ids;
    for (int i = 0; i < 4; ++i)
        ids.push_back(cupsd.submit(i % 2 ? "Q1" : "Q2", dataFile("three-pages.pdf"), PrintOptions().holdSeconds(0)));
    EXPECT_TRUE(waitUntil([&] { return collector.recordIds().size() >= ids.size(); }, 15s));

    cupsd.restartCupsd();
    for (int i = 0; i < 6; ++i)
        ids.push_back(cupsd.submit(i % 2 ? "Q1" : "Q2", dataFile("three-pages.pdf"), PrintOptions().holdSeconds(0)));
    for (int id : ids)
        ASSERT_TRUE(cupsd.waitForJobState(id, "completed", 15s));
    EXPECT_TRUE(waitUntil([&] { return collector.recordIds().size() >= ids.size(); }, 20s));
    std::this_thread::sleep_for(2500ms); // a fallback pass more: nothing comes twice
    collector.stopRunning();
    expectEachRecordedOnce(collector.recordIds(), ids);
}

// cupsd stamps its jobs in whole seconds: one that comes back without its jobs within the
// second its last job was made hands that job's id to a job made in the same second. The
// job-uuid tells the two apart. Tried until a new job shares its second and id with the
// old one (a restart takes a fraction of a second); every job is recorded either way.
TEST(CollectorOnCups, AnIdHandedOutAgainWithinTheSameSecondIsRecorded)
{
    PrivateCupsd cupsd;
    cupsd.addQueue("Q", 0);
    CupsCollector collector(spoolerOptions(cupsd), quickKeys(200ms));
    ASSERT_TRUE(collector.started());
    std::vector<std::string> titles;
    int sameSecond = 0;
    for (int attempt = 0; attempt < 10 && sameSecond == 0; ++attempt) {
        if (attempt > 0)
            cupsd.restartCupsdWithoutJobs(); // each try from job 1
        // Early in a second, so that the job, its record and the restart fit in it.
        while (
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                    .count()
                % 1000
            > 20)
            std::this_thread::sleep_for(2ms);
        const std::string before = "before-" + std::to_string(attempt);
        const int old = cupsd.submit("Q", dataFile("three-pages.pdf"), PrintOptions().title(before).holdSeconds(0));
        titles.push_back(before);
        collector.passUntil(titles.size(), 5s);
        ASSERT_EQ(collector.records().size(), titles.size()) << before;
        std::int64_t oldCreated = 0;
        ASSERT_TRUE(collector.spooler().firstJobFrom(old, &oldCreated).ok());

        cupsd.restartCupsdWithoutJobs();
        const std::string after = "after-" + std::to_string(attempt);
        // Another document: the count of the lost job must not be taken for this one.
        const int reused = cupsd.submit("Q", dataFile("incremental.pdf"), PrintOptions().title(after).holdSeconds(0));
        titles.push_back(after);
        std::int64_t created = 0;
        ASSERT_TRUE(collector.spooler().firstJobFrom(reused, &created).ok());
        sameSecond += reused == old && created == oldCreated;
        ASSERT_TRUE(cupsd.waitForJobState(reused, "completed", 10s));
        collector.passUntil(titles.size(), 5s);
        ASSERT_EQ(collector.records().size(), titles.size())
            << after << (reused == old && created == oldCreated ? ": same id, same second" : "");
    }
    EXPECT_GT(sameSecond, 0) << "no restart came back within the second of the last job";
    const auto records = collector.records();
    for (std::size_t i = 0; i < titles.size(); ++i) {
        EXPECT_NE(records[i].find("|" + titles[i] + "|"), std::string::npos) << records[i];
        // Field 11: the pages, times the copies.
        std::vector<std::string> fields;
        std::size_t from = 0;
        for (std::size_t bar; (bar = records[i].find('|', from)) != std::string::npos; from = bar + 1)
            fields.push_back(records[i].substr(from, bar - from));
        ASSERT_GT(fields.size(), 10u) << records[i];
        EXPECT_EQ(fields[10], titles[i].rfind("after", 0) == 0 ? "2" : "3") << records[i];
    }
}

TEST(CollectorOnCups, JobsGoneFromAServerWithoutHistoryAreNamedOnTheConsole)
{
    PrivateCupsd cupsd(PrivateCupsd::Options { .keepJobHistory = false });
    cupsd.addQueue("Q", 0);
    CupsCollector collector(spoolerOptions(cupsd));
    ASSERT_TRUE(collector.started());

    const int gone = cupsd.submit("Q", dataFile("three-pages.pdf"), PrintOptions().holdSeconds(0));
    EXPECT_TRUE(waitUntil([&] { return cupsd.jobState(gone).empty(); }, 10s)) << "cupsd kept the finished job";
    const int later = cupsd.submit("Q", dataFile("three-pages.pdf"), PrintOptions().holdSeconds(5));
    ASSERT_TRUE(cupsd.waitForJobState(later, "processing", 10s));
    // The signals of the vanished job tell its queue.
    collector.spooler().waitForChange(1s);
    collector.passUntil(1);
    EXPECT_EQ(collector.recordIds(), std::vector<int> { later });
    EXPECT_NE(collector.console().find("\nJobs no longer in the spooler's history, not recorded, on printer Q: "
                  + std::to_string(gone) + "\n"),
        std::string::npos)
        << collector.console();
    cupsd.cancel(later);
}

// A document that cupsd deleted at the job's end, held from its spooling on: counted.
TEST(CollectorOnCups, ADocumentDeletedAtTheJobsEndIsCountedFromTheSpoolFolder)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the spool folder is root's";
    PrivateCupsd cupsd(PrivateCupsd::Options { .keepJobFiles = false });
    cupsd.addQueue("Q", 0);
    CupsCollector collector(spoolerOptions(cupsd));
    ASSERT_TRUE(collector.started());
    const int id = cupsd.submit("Q", dataFile("three-pages.pdf"), PrintOptions().holdSeconds(0).copies(2));
    ASSERT_TRUE(cupsd.waitForJobState(id, "completed", 10s));
    collector.passUntil(1);
    EXPECT_EQ(collector.recordIds(), std::vector<int> { id });
    const auto console = collector.console();
    EXPECT_NE(console.find("TotalPages      : 6\n"), std::string::npos) << console;
    EXPECT_EQ(console.find("the page count is not known"), std::string::npos) << console;
}

TEST(CollectorOnCups, AFinishedJobWhoseDocumentIsGoneCountsWhatCupsdCountedOrSaysItIsUnknown)
{
    PrivateCupsd cupsd(PrivateCupsd::Options { .keepJobFiles = false });
    cupsd.addQueue("Q", 0);
    auto options = spoolerOptions(cupsd);
    options.watchSpoolFolder = false; // the document is gone for good
    CupsCollector collector(options);
    ASSERT_TRUE(collector.started());

    // The printer reported 4 impressions for 2 copies; the other job reported nothing.
    const int counted = cupsd.submit(
        "Q", dataFile("three-pages.pdf"), PrintOptions().holdSeconds(0).copies(2).option("report-pages", "4"));
    const int uncounted = cupsd.submit("Q", dataFile("three-pages.pdf"), PrintOptions().holdSeconds(0));
    ASSERT_TRUE(cupsd.waitForJobState(counted, "completed", 10s));
    ASSERT_TRUE(cupsd.waitForJobState(uncounted, "completed", 10s));

    // Each is recorded when its own count is done, whichever that is first.
    collector.passUntil(2);
    auto recorded = collector.recordIds();
    std::sort(recorded.begin(), recorded.end());
    EXPECT_EQ(recorded, (std::vector<int> { counted, uncounted }));
    const auto console = collector.console();
    auto countedDump = console.find("JobId           : " + std::to_string(counted) + "\n");
    ASSERT_NE(countedDump, std::string::npos) << console;
    EXPECT_EQ(console.find("TotalPages      : 4\n", countedDump), console.find("TotalPages      : ", countedDump))
        << "2 pages per copy, times 2 copies: " << console;
    EXPECT_NE(console.find("\nJob " + std::to_string(uncounted)
                  + " on printer Q: the page count is not known (the document is gone and the spooler counted no "
                    "pages); recorded with 0 pages\n"),
        std::string::npos)
        << console;
    EXPECT_EQ(console.find("\nJob " + std::to_string(counted) + " on printer Q: the page count"), std::string::npos);
}

TEST(CollectorOnCups, PageRangesAreChargedAsPrinted)
{
    PrivateCupsd cupsd;
    cupsd.addQueue("Q", 0);
    cupsd.addDriverQueue("D");
    CupsCollector collector(spoolerOptions(cupsd));
    ASSERT_TRUE(collector.started());
    struct Case {
        const char* queue;
        const char* ranges;
        int copies;
        int pages; // of the three-page document, times copies
    };
    // The filters of a driver queue print the selected pages; a raw queue has no filter to
    // select them, and its printer gets the whole document.
    const Case cases[] = { { "D", "2-3", 1, 2 }, { "D", "2-3", 2, 4 }, { "D", "2-9", 1, 2 }, { "D", "1,3", 3, 6 },
        { "D", "1-3", 1, 3 }, { "Q", "1", 1, 3 }, { "Q", "2-3", 2, 6 } };
    std::vector<int> ids;
    for (const auto& c : cases) {
        ids.push_back(cupsd.submit(c.queue, dataFile("three-pages.pdf"),
            PrintOptions().holdSeconds(0).copies(c.copies).option("page-ranges", c.ranges)));
        ASSERT_TRUE(cupsd.waitForJobState(ids.back(), "completed", 20s));
    }
    collector.passUntil(ids.size());
    // Each job is recorded once its count is there, so not always in id order.
    auto recorded = collector.recordIds();
    std::sort(recorded.begin(), recorded.end());
    ASSERT_EQ(recorded, ids);
    const auto console = collector.console();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        auto dump = console.find("JobId           : " + std::to_string(ids[i]) + "\n");
        ASSERT_NE(dump, std::string::npos);
        auto pages = console.find("TotalPages      : ", dump);
        EXPECT_EQ(std::atoi(console.c_str() + pages + 18), cases[i].pages)
            << cases[i].queue << " page-ranges " << cases[i].ranges;
    }
}

} // namespace
} // namespace olm

namespace olm {
namespace {

TEST(CollectorOnCups, AHeldJobDoesNotMakeEachLookFetchTheHistorySinceIt)
{
    PrivateCupsd cupsd;
    cupsd.addQueue("Q", 0);
    CupsCollector collector(spoolerOptions(cupsd));
    ASSERT_TRUE(collector.started());
    const int held = cupsd.submit("Q", dataFile("three-pages.pdf"), PrintOptions().held().title("held"));
    ASSERT_TRUE(cupsd.waitForJobState(held, "pending-held", 10s)) << cupsd.jobState(held);
    std::vector<int> ids;
    for (int i = 0; i < 15; ++i)
        ids.push_back(cupsd.submit("Q", dataFile("three-pages.pdf"), PrintOptions().holdSeconds(0)));
    for (int id : ids)
        ASSERT_TRUE(cupsd.waitForJobState(id, "completed", 15s));
    // Counts arrive in the background: records follow them, not always in id order.
    auto sortedRecords = [&] {
        auto recorded = collector.recordIds();
        std::sort(recorded.begin(), recorded.end());
        return recorded;
    };
    collector.passUntil(ids.size());
    ASSERT_EQ(sortedRecords(), ids);

    // An idle look: the held job and the newest id, not the fifteen jobs since the held one.
    const auto before = CupsSpooler::jobsReceived();
    collector.collector().pass();
    EXPECT_LE(CupsSpooler::jobsReceived() - before, 3u);

    cupsd.release(held);
    ASSERT_TRUE(cupsd.waitForJobState(held, "completed", 15s));
    collector.passUntil(ids.size() + 1);
    ids.insert(ids.begin(), held);
    EXPECT_EQ(sortedRecords(), ids);
}

} // namespace
} // namespace olm
