// The monitor's engine against a scripted change source: the rules that turn a spooler's
// notifications into job snapshots, and the hand-off from the workers to the main thread.

#include "fake_change_source.h"
#include "printersmonitoru.h"

#include <gtest/gtest.h>

namespace olm {
namespace {

using test::FakeChangeSource;

NotifyEntry text(std::uint16_t field, std::uint32_t job, std::string value)
{
    NotifyEntry e;
    e.field = field;
    e.jobId = job;
    e.text = std::move(value);
    return e;
}

NotifyEntry number(std::uint16_t field, std::uint32_t job, std::uint32_t value)
{
    NotifyEntry e;
    e.field = field;
    e.jobId = job;
    e.number = value;
    return e;
}

NotifyEntry devMode(std::uint32_t job, std::optional<DevMode> dm)
{
    NotifyEntry e;
    e.field = jobnotify::DevMode;
    e.jobId = job;
    e.devMode = std::move(dm);
    return e;
}

DevMode a4Landscape()
{
    DevMode dm;
    dm.dmCopies = 2;
    dm.dmOrientation = dmconst::Landscape;
    dm.dmPaperSize = 9;
    dm.dmPaperLength = 2970;
    dm.dmPaperWidth = 2100;
    dm.dmDuplex = dmconst::DuplexVertical;
    dm.dmColor = dmconst::Color;
    return dm;
}

// A printer's monitor whose snapshots land in a list, driven without threads.
struct DirectMonitor {
    std::vector<TJobInformation> seen;
    std::unique_ptr<TPrintMonitor> monitor;

    DirectMonitor()
    {
        std::vector<WatchedPrinter> printers { { "Office", "socket://10.0.0.5", "", "office" } };
        monitor = TPrintMonitor::CreateMonitor(printers, 0, [this](const TJobInformation& i) { seen.push_back(i); });
    }
    void notify(std::uint32_t flags, std::vector<NotifyEntry> entries)
    {
        monitor->ProcessNotification(PrinterNotification { flags, std::move(entries) });
    }
};

TEST(MonitorRules, StatusFromChangeFlagsAndStatusBits)
{
    struct Case {
        std::uint32_t flags;
        std::optional<std::uint32_t> bits;
        TJobStatus expected;
    };
    const Case cases[] = {
        { printerchange::AddJob | printerchange::SetJob, jobstatus::Printed, jsNew },
        { printerchange::DeleteJob, std::nullopt, jsCompleted }, // deleted without printed
        { printerchange::DeleteJob | printerchange::SetJob, jobstatus::Printed, jsCompleted },
        { printerchange::DeleteJob | printerchange::JobAborted, jobstatus::Deleted, jsAborted },
        { printerchange::SetJob, jobstatus::Printed | jobstatus::Deleting, jsCompleted },
        { printerchange::SetJob, jobstatus::Deleting, jsNone },
        { printerchange::SetJob, jobstatus::Deleting | jobstatus::Printing, jsNone },
        { printerchange::SetJob, jobstatus::Spooling, jsProcessing },
        { printerchange::SetJob, jobstatus::Printing | jobstatus::PaperOut, jsProcessing },
        { printerchange::SetJob, jobstatus::Offline, jsError },
        { printerchange::SetJob, jobstatus::PaperOut | jobstatus::Paused, jsError },
        { printerchange::SetJob, jobstatus::Paused, jsPaused }, { printerchange::SetJob, jobstatus::Retained, jsNone },
        { printerchange::SetJob, std::nullopt, jsNone }, // a set without a STATUS entry
        { printerchange::WriteJob, std::nullopt, jsProcessing },
        { printerchange::SetJob | printerchange::WriteJob, jobstatus::Paused, jsPaused },
        { 0x1, std::nullopt, jsNone }, // a printer change, not a job's
    };
    for (const Case& c : cases) {
        std::optional<NotifyEntry> entry;
        if (c.bits)
            entry = number(jobnotify::Status, 7, *c.bits);
        EXPECT_EQ(monitorrules::statusOf(c.flags, entry ? &*entry : nullptr), c.expected)
            << std::hex << "flags 0x" << c.flags << " bits 0x" << c.bits.value_or(0);
    }
}

TEST(MonitorRules, NotifyFieldsFillTheSnapshotWithSignWidening)
{
    DirectMonitor m;
    DevMode dm = a4Landscape();
    dm.dmPaperLength = -1; // a driver's odd value stays visible as the spooler's 16 bits
    dm.dmPaperWidth = -2100;
    m.notify(printerchange::SetJob,
        { text(jobnotify::MachineName, 12, "\\\\pc-7"), text(jobnotify::UserName, 12, "alice"),
            text(jobnotify::Document, 12, "Report.pdf"), number(jobnotify::TotalPages, 12, 9),
            number(jobnotify::TotalBytes, 12, 4096), number(jobnotify::BytesPrinted, 12, 1024),
            number(jobnotify::PagesPrinted, 12, 3), number(jobnotify::Status, 12, jobstatus::Printing), devMode(12, dm),
            text(jobnotify::DriverName, 12, "Generic PCL") });
    ASSERT_EQ(m.seen.size(), 1u);
    const TJobInformation& j = m.seen[0];
    EXPECT_EQ(j.PrinterIndex(), 0);
    EXPECT_EQ(j.PrinterName(), "Office");
    EXPECT_EQ(j.PrinterPort(), "socket://10.0.0.5");
    EXPECT_EQ(j.PrinterShare(), "office");
    EXPECT_EQ(j.JobID(), 12u);
    EXPECT_EQ(j.Status(), jsProcessing);
    EXPECT_EQ(j.Computer(), "\\\\pc-7");
    EXPECT_EQ(j.User(), "alice");
    EXPECT_EQ(j.Document(), "Report.pdf");
    EXPECT_EQ(j.TotalPages(), 9);
    EXPECT_EQ(j.Pages(), 3);
    EXPECT_EQ(j.TotalBytes(), 4096u);
    EXPECT_EQ(j.BytesPrinted(), 1024u);
    EXPECT_EQ(j.Copies(), 2u);
    EXPECT_EQ(j.Orientation(), poLandscape);
    EXPECT_EQ(j.PaperSize(), 9u);
    EXPECT_EQ(j.PaperLength(), 0xFFFFFFFFu);
    EXPECT_EQ(j.PaperWidth(), static_cast<std::uint32_t>(-2100));
    EXPECT_EQ(j.Duplex(), 2u);
    EXPECT_EQ(j.Color(), 2u);
    EXPECT_EQ(j.PrinterDriver(), "Generic PCL");

    // A DEVMODE without data keeps the job's device-mode values; an orientation the device
    // mode does not name reads as portrait and the change is still reported.
    m.notify(printerchange::SetJob, { number(jobnotify::Status, 12, jobstatus::Paused), devMode(12, std::nullopt) });
    ASSERT_EQ(m.seen.size(), 2u);
    EXPECT_EQ(m.seen[1].Status(), jsPaused);
    EXPECT_EQ(m.seen[1].Copies(), 2u);
    EXPECT_EQ(m.seen[1].Orientation(), poLandscape);
    dm.dmOrientation = 7;
    m.notify(printerchange::SetJob, { number(jobnotify::Status, 12, jobstatus::Printing), devMode(12, dm) });
    ASSERT_EQ(m.seen.size(), 3u);
    EXPECT_EQ(m.seen[2].Orientation(), poPortrait);
}

TEST(MonitorRules, EachSnapshotCarriesOnlyItsOwnJob)
{
    DirectMonitor m;
    m.notify(printerchange::AddJob,
        { text(jobnotify::UserName, 1, "alice"), text(jobnotify::Document, 1, "a.pdf"), devMode(1, a4Landscape()) });
    m.notify(printerchange::AddJob, { text(jobnotify::UserName, 2, "bob") });
    // One notification about two jobs: one snapshot per job, in the order named, each
    // completed from its own job's earlier values.
    m.notify(printerchange::SetJob,
        { number(jobnotify::Status, 2, jobstatus::Printing), number(jobnotify::PagesPrinted, 1, 4),
            number(jobnotify::Status, 1, jobstatus::Paused) });
    ASSERT_EQ(m.seen.size(), 4u);
    EXPECT_EQ(m.seen[2].JobID(), 2u);
    EXPECT_EQ(m.seen[2].Status(), jsProcessing);
    EXPECT_EQ(m.seen[2].User(), "bob");
    EXPECT_EQ(m.seen[2].Document(), "");
    EXPECT_EQ(m.seen[2].Copies(), 0u);
    EXPECT_EQ(m.seen[2].Pages(), 0);
    EXPECT_EQ(m.seen[3].JobID(), 1u);
    EXPECT_EQ(m.seen[3].Status(), jsPaused);
    EXPECT_EQ(m.seen[3].User(), "alice");
    EXPECT_EQ(m.seen[3].Document(), "a.pdf");
    EXPECT_EQ(m.seen[3].Pages(), 4);
    EXPECT_EQ(m.seen[3].Copies(), 2u);
}

TEST(MonitorRules, AJobEndsOnce)
{
    DirectMonitor m;
    m.notify(printerchange::AddJob, { text(jobnotify::Document, 5, "memo") });
    m.notify(printerchange::SetJob, { number(jobnotify::Status, 5, jobstatus::Printed) });
    m.notify(printerchange::DeleteJob, { number(jobnotify::Status, 5, jobstatus::Deleted | jobstatus::Printed) });
    m.notify(printerchange::AddJob, { text(jobnotify::Document, 6, "draft") });
    m.notify(
        printerchange::DeleteJob | printerchange::JobAborted, { number(jobnotify::Status, 6, jobstatus::Deleted) });
    m.notify(printerchange::DeleteJob, { number(jobnotify::Status, 6, jobstatus::Deleted) });
    std::vector<std::pair<std::uint32_t, TJobStatus>> got;
    for (const auto& j : m.seen)
        got.emplace_back(j.JobID(), j.Status());
    const std::vector<std::pair<std::uint32_t, TJobStatus>> expected { { 5, jsNew }, { 5, jsCompleted }, { 6, jsNew },
        { 6, jsAborted } };
    EXPECT_EQ(got, expected);
    EXPECT_EQ(m.seen[3].Document(), "draft");

    // A spooler that numbers its jobs afresh gives an id out again: that is a new job.
    m.notify(printerchange::AddJob, { text(jobnotify::Document, 5, "again") });
    m.notify(printerchange::DeleteJob, { number(jobnotify::Status, 5, jobstatus::Printed) });
    ASSERT_EQ(m.seen.size(), 6u);
    EXPECT_EQ(m.seen[5].Status(), jsCompleted);
    EXPECT_EQ(m.seen[5].Document(), "again");
}

TEST(MonitorErrors, ConstructorAndRangeTexts)
{
    try {
        TPrintMonitor misuse(true);
        FAIL() << "the plain constructor must not build a monitor";
    } catch (const EPrinterMonitorError& e) {
        EXPECT_STREQ(e.what(),
            "Do not use this constructor to create instances of TPrintMonitor, use the CreateMonitor method instead!");
    }
    const std::vector<WatchedPrinter> two { { "A", "", "", "" }, { "B", "", "", "" } };
    for (int index : { -1, 2 }) {
        try {
            TPrintMonitor::CreateMonitor(two, index, {});
            FAIL() << index;
        } catch (const EPrinterMonitorError& e) {
            EXPECT_EQ(std::string(e.what()),
                "TPrintMonitor.CreateMonitor: index " + std::to_string(index)
                    + " is out of range. Valid indices are 0..1.");
        }
    }
    EXPECT_NE(TPrintMonitor::CreateMonitor(two, 1, {}), nullptr);
}

// --- threads ----------------------------------------------------------------------------

// Stands for the main thread's event loop: delivery requests are counted and run by the
// test when it chooses.
struct ManualSync : NotificationSync {
    std::mutex lock;
    std::condition_variable requested;
    int requests = 0;
    void requestDelivery() override
    {
        std::lock_guard l(lock);
        ++requests;
        requested.notify_all();
    }
    int count()
    {
        std::lock_guard l(lock);
        return requests;
    }
};

SourceEvent jobEvent(const std::string& printer, std::uint32_t flags, std::vector<NotifyEntry> entries)
{
    SourceEvent e;
    e.kind = SourceEvent::Kind::Notification;
    e.printer = printer;
    e.notification = { flags, std::move(entries) };
    return e;
}

class MonitorThreads : public ::testing::Test {
protected:
    void SetUp() override
    {
        shared = std::make_shared<FakeChangeSource::Shared>();
        shared->printers = { { "P1", "", "", "" }, { "P2", "", "", "" } };
    }
    std::unique_ptr<TPrintersMonitor> make()
    {
        std::vector<std::unique_ptr<PrinterChangeSource>> sources;
        sources.push_back(std::make_unique<FakeChangeSource>(shared));
        auto monitor = std::make_unique<TPrintersMonitor>(std::move(sources), sync);
        monitor->OnNewJob = [this](const TJobInformation& i) { log.push_back("new " + id(i)); };
        monitor->OnJobChange = [this](const TJobInformation& i) { log.push_back("change " + id(i)); };
        monitor->OnJobComplete = [this](const TJobInformation& i) { log.push_back("complete " + id(i)); };
        return monitor;
    }
    static std::string id(const TJobInformation& i) { return i.PrinterName() + "/" + std::to_string(i.JobID()); }

    std::shared_ptr<FakeChangeSource::Shared> shared;
    ManualSync sync;
    std::vector<std::string> log;
};

TEST_F(MonitorThreads, EventsArriveByStatusInOrderInOneBatch)
{
    auto monitor = make();
    EXPECT_EQ(monitor->MonitoredPrinters(), (std::vector<std::string> { "P1", "P2" }));
    monitor->SetActive(true);
    test::push(*shared,
        { jobEvent("P1", printerchange::AddJob, { text(jobnotify::Document, 1, "x") }),
            jobEvent("P2", printerchange::SetJob, { number(jobnotify::Status, 2, jobstatus::Printing) }),
            jobEvent("P1", printerchange::SetJob, { number(jobnotify::Status, 1, jobstatus::Printed) }),
            jobEvent("Gone", printerchange::AddJob, { text(jobnotify::Document, 3, "y") }) });
    test::push(*shared, { jobEvent("P2", printerchange::DeleteJob, { number(jobnotify::Status, 2, 0) }) });
    ASSERT_TRUE(test::waitUntilDrained(*shared));
    EXPECT_EQ(sync.count(), 1); // the list became non-empty once
    monitor->DeliverNotifications();
    EXPECT_EQ(log, (std::vector<std::string> { "new P1/1", "change P2/2", "complete P1/1", "complete P2/2" }));
    monitor->DeliverNotifications(); // a late request finds nothing
    EXPECT_EQ(log.size(), 4u);
}

TEST_F(MonitorThreads, AFailingHandlerLosesOnlyItsOwnSnapshot)
{
    auto monitor = make();
    monitor->OnJobComplete = [this](const TJobInformation& i) {
        if (i.JobID() == 2)
            throw std::runtime_error("disk full");
        log.push_back("complete " + id(i));
    };
    monitor->SetActive(true);
    test::push(*shared,
        { jobEvent("P1", printerchange::DeleteJob, { number(jobnotify::Status, 1, 0) }),
            jobEvent("P1", printerchange::DeleteJob, { number(jobnotify::Status, 2, 0) }),
            jobEvent("P2", printerchange::DeleteJob, { number(jobnotify::Status, 3, 0) }) });
    ASSERT_TRUE(test::waitUntilDrained(*shared));
    monitor->DeliverNotifications();
    EXPECT_EQ(log, (std::vector<std::string> { "complete P1/1", "complete P2/3" }));
}

TEST_F(MonitorThreads, APauseLosesNothingAndTheSameValueDoesNothing)
{
    auto monitor = make();
    monitor->SetActive(true);
    monitor->SetActive(true);
    ASSERT_TRUE(test::waitUntilDrained(*shared));
    monitor->SetActive(false);
    {
        // The worker leaves its wait and pauses instead of waiting again.
        std::unique_lock l(shared->lock);
        ASSERT_TRUE(shared->changed.wait_for(l, std::chrono::seconds(20), [&] { return !shared->inNext; }));
    }
    monitor->SetActive(false);
    test::push(*shared, { jobEvent("P1", printerchange::DeleteJob, { number(jobnotify::Status, 9, 0) }) });
    int callsWhilePaused = 0;
    {
        std::lock_guard l(shared->lock);
        callsWhilePaused = shared->nextCalls;
        EXPECT_EQ(shared->batches.size(), 1u); // not taken while paused
        EXPECT_EQ(shared->resumedCalls, 0);
    }
    monitor->SetActive(true);
    ASSERT_TRUE(test::waitUntilDrained(*shared));
    {
        std::lock_guard l(shared->lock);
        EXPECT_EQ(shared->resumedCalls, 1); // the source catches up with what happened meanwhile
        EXPECT_GT(shared->nextCalls, callsWhilePaused);
    }
    monitor->DeliverNotifications();
    EXPECT_EQ(log, (std::vector<std::string> { "complete P1/9" }));
}

TEST_F(MonitorThreads, DestructionEndsAWaitingWorkerAndRaisesNothingLater)
{
    auto monitor = make();
    monitor->SetActive(true);
    test::push(*shared, { jobEvent("P1", printerchange::DeleteJob, { number(jobnotify::Status, 4, 0) }) });
    ASSERT_TRUE(test::waitUntilDrained(*shared));
    // A batch is queued and its delivery asked for; the main thread has not run it yet.
    ASSERT_EQ(sync.count(), 1);
    monitor.reset(); // the worker waits in next(): it must be ended, not waited for
    EXPECT_TRUE(shared->stopped);
    EXPECT_TRUE(log.empty()); // the queued batch is discarded, not delivered on the way out
    EXPECT_EQ(sync.count(), 1); // and nothing asks for a delivery after the destruction began
}

TEST_F(MonitorThreads, QueuesComeAndGoAndHealthIsToldWhenItChanges)
{
    auto monitor = make();
    std::vector<std::string> health;
    monitor->OnHealth = [&](SourceHealth h, const std::string& t) { health.push_back(std::to_string(int(h)) + t); };
    monitor->SetActive(true);
    SourceEvent added;
    added.kind = SourceEvent::Kind::PrinterAdded;
    added.info = { "P3", "ipp://x", "", "" };
    SourceEvent removed;
    removed.kind = SourceEvent::Kind::PrinterRemoved;
    removed.printer = "P1";
    SourceEvent failing;
    failing.kind = SourceEvent::Kind::Health;
    failing.health = SourceHealth::Failing;
    failing.text = "down";
    test::push(*shared,
        { added, jobEvent("P3", printerchange::DeleteJob, { number(jobnotify::Status, 8, 0) }), removed,
            jobEvent("P1", printerchange::DeleteJob, { number(jobnotify::Status, 9, 0) }), failing, failing });
    ASSERT_TRUE(test::waitUntilDrained(*shared));
    EXPECT_EQ(monitor->MonitoredPrinters(), (std::vector<std::string> { "P2", "P3" }));
    monitor->DeliverNotifications();
    EXPECT_EQ(log, (std::vector<std::string> { "complete P3/8" }));
    EXPECT_EQ(health, (std::vector<std::string> { "2down" }));
}

} // namespace
} // namespace olm
