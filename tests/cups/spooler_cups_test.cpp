// The CUPS spooler against a real cupsd of its own on loopback.

#include "private_cupsd.h"
#include "spooler_cups.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace olm {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string dataFile(const char* name)
{
    return std::string(OLM_CUPS_TEST_DATA) + "/" + name;
}

// Requests of one IPP operation that the private cupsd has logged so far.
int requestsLogged(const test::PrivateCupsd& cupsd, const std::string& operation)
{
    std::ifstream log(cupsd.folder() + "/log/access_log");
    int count = 0;
    for (std::string line; std::getline(log, line);)
        count += line.find(" " + operation + " ") != std::string::npos;
    return count;
}

// cupsd logs a request after it has answered it: wait until at least `expected` are
// logged, then a little longer for any that should not be there.
int requestsLoggedSettled(const test::PrivateCupsd& cupsd, const std::string& operation, int expected)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (requestsLogged(cupsd, operation) < expected && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return requestsLogged(cupsd, operation);
}

std::string hostName()
{
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

class CupsSpoolerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        try {
            s_cupsd = new test::PrivateCupsd();
            s_cupsd->addQueue("Test1", 3);
            s_cupsd->addQueue("Test2", 3);
        } catch (const std::exception& e) {
            s_startError = e.what();
            delete s_cupsd;
            s_cupsd = nullptr;
            return;
        }
        s_psFile = s_cupsd->folder() + "/two-pages.ps";
        std::ofstream(s_psFile) << "%!PS-Adobe-3.0\n%%Pages: (atend)\n%%EndComments\n"
                                   "%%Page: 1 1\nshowpage\n%%Page: 2 2\nshowpage\n%%Trailer\n%%Pages: 2\n%%EOF\n";
    }
    void SetUp() override
    {
        // No cupsd is a failure of every test here, never a skip.
        if (!s_cupsd)
            FAIL() << "private cupsd: " << s_startError;
    }
    static void TearDownTestSuite()
    {
        delete s_cupsd;
        s_cupsd = nullptr;
    }

    static CupsSpooler::Options options()
    {
        CupsSpooler::Options o;
        o.server = s_cupsd->server();
        o.busAddress = s_cupsd->busAddress();
        o.timeout = 5000ms;
        return o;
    }

    // The first job of a queue once its pages are counted: a count in the background makes
    // the look answer CountPending until it is there.
    static SpoolResult<std::optional<JobInfo2>> headOf(Spooler& spooler, PrinterHandle handle)
    {
        auto deadline = Clock::now() + 15s;
        auto result = spooler.firstJob(handle);
        while (result.error == spoolerr::CountPending && Clock::now() < deadline) {
            spooler.waitForChange(100ms);
            result = spooler.firstJob(handle);
        }
        return result;
    }

    // Polls the first job of a queue until pred holds for it (or the time runs out).
    template <typename Pred>
    static std::optional<JobInfo2> pollHead(
        Spooler& spooler, PrinterHandle handle, Pred pred, std::chrono::milliseconds timeout = 15s)
    {
        auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            auto result = headOf(spooler, handle);
            EXPECT_TRUE(result.ok()) << result.error;
            if (result.value && pred(*result.value))
                return result.value;
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }

    static test::PrivateCupsd* s_cupsd;
    static std::string s_psFile;
    static std::string s_startError;
};

test::PrivateCupsd* CupsSpoolerTest::s_cupsd = nullptr;
std::string CupsSpoolerTest::s_psFile;
std::string CupsSpoolerTest::s_startError;

TEST_F(CupsSpoolerTest, EnumeratesEveryQueueAndOpensOnlyExistingOnes)
{
    CupsSpooler spooler(options());
    auto printers = spooler.enumPrinters();
    ASSERT_TRUE(printers.ok()) << printers.error;
    std::vector<std::string> names;
    for (const auto& p : printers.value) {
        names.push_back(p.pPrinterName);
        EXPECT_TRUE(p.Attributes & 0x40) << p.pPrinterName << " is a local queue";
        EXPECT_FALSE(p.pServerName) << p.pPrinterName;
    }
    EXPECT_EQ(names, (std::vector<std::string> { "Test1", "Test2" }));

    auto missing = spooler.openPrinter("NoSuchQueue");
    EXPECT_EQ(missing.error, spoolerr::InvalidPrinterName);
    EXPECT_EQ(spooler.openPrinter("bad/name").error, spoolerr::InvalidPrinterName);
    auto test1 = spooler.openPrinter("Test1");
    ASSERT_TRUE(test1.ok()) << test1.error;
    auto head = spooler.firstJob(test1.value);
    ASSERT_TRUE(head.ok());
    EXPECT_FALSE(head.value) << "nothing was printed yet";
    spooler.closePrinter(test1.value);
    EXPECT_EQ(spooler.firstJob(test1.value).error, spoolerr::InvalidHandle);
}

TEST_F(CupsSpoolerTest, PrintingPdfJobCarriesItsSettingsAndTheDocumentsOwnPageCount)
{
    CupsSpooler spooler(options());
    auto handle = spooler.openPrinter("Test1");
    ASSERT_TRUE(handle.ok()) << handle.error;

    std::string pdf = dataFile("three-pages.pdf");
    std::time_t before = std::time(nullptr);
    int fetchesBefore = requestsLogged(*s_cupsd, "CUPS-Get-Document");
    int id = s_cupsd->submit("Test1", pdf,
        test::PrintOptions()
            .title("Relatorio mensal")
            .user("alice")
            .copies(2)
            .media("A4")
            .sides("two-sided-long-edge")
            .colorMode("color"));

    auto job = pollHead(spooler, handle.value,
        [&](const JobInfo2& j) { return j.JobId == static_cast<std::uint32_t>(id) && j.Status >= 0x10; });
    ASSERT_TRUE(job) << "job " << id << " never showed as printing";
    EXPECT_EQ(job->Status, jobstatus::Printing);
    EXPECT_EQ(job->pPrinterName, "Test1");
    EXPECT_EQ(job->pUserName, "alice");
    EXPECT_EQ(job->pNotifyName, "alice");
    EXPECT_EQ(job->pDocument, "Relatorio mensal");
    EXPECT_EQ(job->pMachineName, "\\\\" + hostName());
    EXPECT_EQ(job->pDatatype, "application/pdf");
    EXPECT_EQ(job->pDriverName, "Local Raw Printer");
    EXPECT_FALSE(job->pPrintProcessor);
    EXPECT_FALSE(job->pParameters);
    EXPECT_FALSE(job->pStatus);
    EXPECT_EQ(job->TotalPages, 3u) << "pages of the document, not times copies";
    EXPECT_EQ(job->Size, std::filesystem::file_size(pdf));
    EXPECT_EQ(job->Priority, 50u);
    std::tm local {};
    localtime_r(&before, &local);
    EXPECT_EQ(job->Submitted.wYear, local.tm_year + 1900);
    EXPECT_EQ(job->Submitted.wMonth, local.tm_mon + 1);

    ASSERT_TRUE(job->pDevMode);
    const DevMode& dm = *job->pDevMode;
    EXPECT_EQ(dm.dmCopies, 2);
    EXPECT_EQ(dm.dmDuplex, dmconst::DuplexVertical);
    EXPECT_EQ(dm.dmColor, dmconst::Color);
    EXPECT_EQ(dm.dmPaperSize, 9);
    EXPECT_EQ(dm.dmFormName, "A4");
    EXPECT_EQ(dm.dmPaperWidth, 2100);
    EXPECT_EQ(dm.dmPaperLength, 2970);
    EXPECT_EQ(dm.dmOrientation, dmconst::Portrait);
    std::uint32_t filled = dmfield::Copies | dmfield::Duplex | dmfield::Color | dmfield::PaperSize
        | dmfield::PaperLength | dmfield::PaperWidth | dmfield::Orientation | dmfield::FormName;
    EXPECT_EQ(dm.dmFields & filled, filled);

    // Seen again while it still prints: the same count, and the document is not fetched
    // again.
    for (int pass = 0; pass < 5; ++pass) {
        auto again = headOf(spooler, handle.value);
        ASSERT_TRUE(again.ok() && again.value);
        EXPECT_EQ(again.value->JobId, job->JobId);
        EXPECT_EQ(again.value->TotalPages, 3u);
    }
    EXPECT_EQ(s_cupsd->jobState(id), "processing") << "the job ended too soon to tell";
    EXPECT_EQ(requestsLoggedSettled(*s_cupsd, "CUPS-Get-Document", fetchesBefore + 1), fetchesBefore + 1);
    ASSERT_TRUE(s_cupsd->waitForJobState(id, "completed", 15s));
}

TEST_F(CupsSpoolerTest, RawQueueWithoutJobOptionsGetsTheFixedDefaults)
{
    CupsSpooler spooler(options());
    auto handle = spooler.openPrinter("Test2");
    ASSERT_TRUE(handle.ok());
    s_cupsd->pauseQueue("Test2");
    int id = s_cupsd->submit("Test2", s_psFile, test::PrintOptions().title("plain.ps").user("bob").holdSeconds(1));

    // Waiting in a stopped queue: pending, not counted yet.
    auto pending = pollHead(spooler, handle.value, [&](const JobInfo2& j) { return j.JobId == unsigned(id); });
    s_cupsd->resumeQueue("Test2");
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->Status, 0u);
    EXPECT_EQ(pending->TotalPages, 0u);
    ASSERT_TRUE(pending->pDevMode);
    const DevMode& dm = *pending->pDevMode;
    EXPECT_EQ(dm.dmPaperSize, 9);
    EXPECT_EQ(dm.dmDuplex, dmconst::Simplex);
    EXPECT_EQ(dm.dmColor, dmconst::Monochrome);
    EXPECT_EQ(dm.dmCopies, 1);
    EXPECT_EQ(dm.dmOrientation, dmconst::Portrait);
    EXPECT_EQ(pending->pDatatype, "application/postscript");

    auto printing = pollHead(spooler, handle.value,
        [&](const JobInfo2& j) { return j.JobId == unsigned(id) && j.Status >= jobstatus::Printing; });
    ASSERT_TRUE(printing) << "the PostScript job never printed";
    EXPECT_EQ(printing->TotalPages, 2u);
    ASSERT_TRUE(s_cupsd->waitForJobState(id, "completed", 15s));
}

TEST_F(CupsSpoolerTest, JobQueuedBehindAnotherIsSeenOnlyWhenItPrints)
{
    CupsSpooler spooler(options());
    auto handle = spooler.openPrinter("Test1");
    ASSERT_TRUE(handle.ok());
    int first
        = s_cupsd->submit("Test1", dataFile("three-pages.pdf"), test::PrintOptions().user("carol").holdSeconds(2));
    ASSERT_TRUE(s_cupsd->waitForJobState(first, "processing", 10s));
    // A higher priority sorts the second job first among the active ones; the head of
    // the queue is still the job that prints.
    int second = s_cupsd->submit(
        "Test1", s_psFile, test::PrintOptions().user("dave").holdSeconds(1).priority(90).option("landscape", "true"));
    EXPECT_EQ(s_cupsd->jobState(second), "pending");

    auto head = headOf(spooler, handle.value);
    ASSERT_TRUE(head.ok() && head.value);
    EXPECT_EQ(head.value->JobId, unsigned(first));
    EXPECT_EQ(head.value->Status, jobstatus::Printing);

    auto next = pollHead(spooler, handle.value,
        [&](const JobInfo2& j) { return j.JobId == unsigned(second) && j.Status >= jobstatus::Printing; });
    ASSERT_TRUE(next);
    EXPECT_EQ(next->pUserName, "dave");
    EXPECT_EQ(next->TotalPages, 2u);
    EXPECT_EQ(next->Priority, 90u);
    ASSERT_TRUE(next->pDevMode);
    EXPECT_EQ(next->pDevMode->dmOrientation, dmconst::Landscape);
    ASSERT_TRUE(s_cupsd->waitForJobState(second, "completed", 15s));
}

TEST_F(CupsSpoolerTest, WaitReturnsWhenAJobChangesAndNotWhenIdle)
{
    CupsSpooler spooler(options());
    ASSERT_TRUE(spooler.notificationsActive()) << "no D-Bus subscription on the private cupsd";
    // Let events of earlier tests pass by.
    while (spooler.waitForChange(300ms)) { }
    auto start = Clock::now();
    EXPECT_FALSE(spooler.waitForChange(400ms));
    EXPECT_GE(Clock::now() - start, 390ms);

    // Held a second in processing, so that its completion is signalled well after the
    // signals of its creation: a job held 0 s can be created, printed and completed within
    // one read of the bus, and one wait then answers for all of its signals.
    int id = s_cupsd->submit("Test2", dataFile("three-pages.pdf"), test::PrintOptions().holdSeconds(1));
    start = Clock::now();
    EXPECT_TRUE(spooler.waitForChange(10s));
    EXPECT_LT(Clock::now() - start, 5s);
    EXPECT_TRUE(spooler.notificationsActive());
    ASSERT_TRUE(s_cupsd->waitForJobState(id, "completed", 15s));
    // The completion was signalled while nobody waited: it is still there for the next wait.
    start = Clock::now();
    EXPECT_TRUE(spooler.waitForChange(10s));
    EXPECT_LT(Clock::now() - start, 1s);

    int cancels = requestsLogged(*s_cupsd, "Cancel-Subscription");
    {
        CupsSpooler other(options());
        EXPECT_TRUE(other.notificationsActive());
    }
    EXPECT_EQ(requestsLoggedSettled(*s_cupsd, "Cancel-Subscription", cancels + 1), cancels + 1)
        << "the subscription ends with its spooler";
}

TEST_F(CupsSpoolerTest, SignalsComeBackAfterACrashThatLostTheSubscription)
{
    CupsSpooler spooler(options());
    ASSERT_TRUE(spooler.notificationsActive());
    while (spooler.waitForChange(300ms)) { }
    // cupsd comes back without the subscription (a crash before it wrote it) between two
    // requests: none of the spooler's fails, so only its own check can tell.
    s_cupsd->stopCupsd();
    std::filesystem::remove(std::filesystem::path(s_cupsd->folder()) / "etc" / "subscriptions.conf");
    s_cupsd->restartCupsd();
    for (auto until = Clock::now() + 8s; Clock::now() < until;)
        spooler.waitForChange(100ms);
    EXPECT_TRUE(spooler.notificationsActive());

    int id = s_cupsd->submit("Test2", dataFile("three-pages.pdf"), test::PrintOptions().holdSeconds(1));
    const auto start = Clock::now();
    EXPECT_TRUE(spooler.waitForChange(4s)) << "the new job is signalled";
    EXPECT_LT(Clock::now() - start, 3s);
    ASSERT_TRUE(s_cupsd->waitForJobState(id, "completed", 15s));
}

TEST_F(CupsSpoolerTest, WithoutABusWaitsFallBackToPolling)
{
    CupsSpooler::Options o = options();
    o.busAddress = "unix:path=" + s_cupsd->folder() + "/no-such-bus";
    CupsSpooler spooler(o);
    EXPECT_FALSE(spooler.notificationsActive());
    // A wait that ran out without signals says nothing changed: the caller looks at its own
    // fallback interval, not after every short wait (the collector waits 100 ms at a time).
    auto start = Clock::now();
    EXPECT_FALSE(spooler.waitForChange(300ms));
    EXPECT_GE(Clock::now() - start, 290ms);
    auto printers = spooler.enumPrinters();
    EXPECT_TRUE(printers.ok()) << "the spooler works without notifications";
}

TEST_F(CupsSpoolerTest, SystemSpoolerUsesTheEnvironmentsServer)
{
    // libcups keeps the server per thread once read: a fresh thread reads it anew.
    setenv("CUPS_SERVER", s_cupsd->server().c_str(), 1);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", s_cupsd->busAddress().c_str(), 1);
    std::size_t count = 0;
    bool notifying = false;
    std::string address;
    std::thread([&] {
        auto spooler = createSystemSpooler();
        auto printers = spooler->enumPrinters();
        count = printers.ok() ? printers.value.size() : 0;
        notifying = dynamic_cast<CupsSpooler&>(*spooler).notificationsActive();
        address = spooler->address();
    }).join();
    unsetenv("CUPS_SERVER");
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    EXPECT_EQ(count, 2u);
    EXPECT_TRUE(notifying);
    EXPECT_EQ(address, s_cupsd->server()) << "the address names the server the spooler talks to";
}

// The address names the server as an administrator writes it, whatever form it was given in;
// nothing is asked of a server for it.
TEST(CupsSpoolerAddress, NamesTheServerWithItsPortOrItsSocket)
{
    const struct {
        const char* server;
        const char* address;
    } cases[] = {
        { "/run/olm-test/cups.sock", "/run/olm-test/cups.sock" },
        { "127.0.0.1:8631", "127.0.0.1:8631" },
        { "printhost.example:9631", "printhost.example:9631" },
        { "[::1]:8631", "[::1]:8631" },
    };
    for (const auto& c : cases) {
        CupsSpooler::Options options;
        options.server = c.server;
        EXPECT_EQ(CupsSpooler(options).address(), c.address) << c.server;
    }
}

// The history is read from an id on, and its first job found with one small answer: cupsd
// honours first-job-id and limit, and ids missing from the history are stepped over.
TEST(CupsSpoolerHistory, FirstJobFromHonoursFirstJobIdAndLimitAcrossGaps)
{
    test::PrivateCupsd cupsd;
    cupsd.addQueue("H", 0);
    cupsd.addQueue("Gone", 0);
    std::vector<int> ids;
    for (int i = 0; i < 12; ++i)
        ids.push_back(cupsd.submit(i == 3 || i == 4 ? "Gone" : "H", dataFile("three-pages.pdf")));
    ASSERT_TRUE(cupsd.waitForJobState(ids.back(), "completed", 30s));
    ASSERT_TRUE(cupsd.waitForJobState(ids[4], "completed", 30s));
    cupsd.removeQueue("Gone"); // its jobs leave the history: a gap in the ids
    ASSERT_EQ(cupsd.jobState(ids[3]), "");

    CupsSpooler::Options o;
    o.server = cupsd.server();
    o.busAddress = "unix:path=/nonexistent/olm-no-bus";
    CupsSpooler spooler(o);
    auto first = [&](int from) {
        auto found = spooler.firstJobFrom(static_cast<std::uint32_t>(from));
        EXPECT_TRUE(found.ok()) << found.error;
        return static_cast<int>(found.value);
    };
    EXPECT_EQ(first(1), ids[0]);
    EXPECT_EQ(first(ids[3]), ids[5]); // over the gap
    EXPECT_EQ(first(ids[2]), ids[2]);
    EXPECT_EQ(first(ids.back()), ids.back());
    EXPECT_EQ(first(ids.back() + 1), 0);
    // time-at-creation, when cupsd gives it (it does not always for a job of its history).
    std::int64_t created = -1;
    ASSERT_TRUE(spooler.firstJobFrom(1, &created).ok());
    EXPECT_TRUE(created == 0 || (created > std::time(nullptr) - 600 && created <= std::time(nullptr) + 1)) << created;

    auto history = spooler.jobHistory(static_cast<std::uint32_t>(ids[8]));
    ASSERT_TRUE(history.ok());
    ASSERT_EQ(history.value.size(), 4u);
    EXPECT_EQ(static_cast<int>(history.value.front().JobId), ids[8]);

    // What came over the wire: one job for firstJobFrom, only the asked-for ones for the history.
    auto received = [&](const std::function<void()>& ask) {
        const std::uint64_t before = CupsSpooler::jobsReceived();
        ask();
        return CupsSpooler::jobsReceived() - before;
    };
    EXPECT_EQ(received([&] { first(1); }), 1u);
    EXPECT_EQ(received([&] { first(ids[3]); }), 1u);
    EXPECT_EQ(received([&] { (void)spooler.jobHistory(static_cast<std::uint32_t>(ids[8])); }), 4u);
    EXPECT_EQ(received([&] { (void)spooler.jobHistory(1); }), 10u);
}

// A server that is gone or stuck gives errors within the time-out, never a hang.
TEST(CupsSpoolerFailure, StoppedOrStuckServerGivesErrorsNotHangs)
{
    test::PrivateCupsd cupsd;
    cupsd.addQueue("Lone", 0);
    CupsSpooler::Options o;
    o.server = cupsd.server();
    o.busAddress = cupsd.busAddress();
    o.timeout = 1500ms;
    CupsSpooler spooler(o);
    auto handle = spooler.openPrinter("Lone");
    ASSERT_TRUE(handle.ok());

    cupsd.freeze();
    auto start = Clock::now();
    auto stuck = spooler.firstJob(handle.value);
    EXPECT_EQ(stuck.error, spoolerr::SpoolerNotRunning);
    EXPECT_LT(Clock::now() - start, 5s);
    cupsd.thaw();
    auto back = spooler.firstJob(handle.value);
    EXPECT_TRUE(back.ok()) << "reconnects once the server answers again: " << back.error;

    cupsd.stop();
    start = Clock::now();
    EXPECT_EQ(spooler.firstJob(handle.value).error, spoolerr::SpoolerNotRunning);
    EXPECT_EQ(spooler.enumPrinters().error, spoolerr::SpoolerNotRunning);
    EXPECT_EQ(spooler.openPrinter("Lone").error, spoolerr::SpoolerNotRunning);
    // Whatever happened while the server was away is unknown: the wait asks for a look.
    EXPECT_TRUE(spooler.waitForChange(200ms));
    EXPECT_LT(Clock::now() - start, 5s);
}

} // namespace
} // namespace olm

namespace olm {
namespace {

// The history job once its count is there (CountPending until then), and how long that took.
SpoolResult<HistoryJob> countedJob(CupsSpooler& spooler, PrinterHandle handle, int id, Clock::duration* took = nullptr)
{
    const auto started = Clock::now();
    auto job = spooler.historyJob(handle, static_cast<std::uint32_t>(id));
    while (job.error == spoolerr::CountPending && Clock::now() - started < 60s) {
        spooler.waitForChange(200ms);
        job = spooler.historyJob(handle, static_cast<std::uint32_t>(id));
    }
    if (took)
        *took = Clock::now() - started;
    return job;
}

std::string writeTemp(const std::string& name, const std::string& bytes)
{
    const auto path = std::filesystem::temp_directory_path() / ("olm-spooler-test-" + name);
    std::ofstream(path, std::ios::binary) << bytes;
    std::filesystem::permissions(path,
        std::filesystem::perms::owner_all | std::filesystem::perms::others_read | std::filesystem::perms::group_read);
    return path.string();
}

// A spooler of a test's own cupsd, with its bus.
CupsSpooler::Options optionsFor(const test::PrivateCupsd& cupsd)
{
    CupsSpooler::Options options;
    options.server = cupsd.server();
    options.busAddress = cupsd.busAddress();
    options.timeout = 5000ms;
    return options;
}

// The job the history holds under an id, as a look lists it.
std::optional<HistoryEntry> listedJob(CupsSpooler& spooler, int id)
{
    auto history = spooler.jobHistory(1);
    if (!history.ok())
        return std::nullopt;
    for (const auto& entry : history.value) {
        if (entry.JobId == static_cast<std::uint32_t>(id))
            return entry;
    }
    return std::nullopt;
}

// What forgottenJob gives once the lost job's count is done (CountPending until then).
SpoolResult<HistoryJob> forgottenWhenCounted(CupsSpooler& spooler, int id, const HistoryEntry* standing)
{
    auto job = spooler.forgottenJob(static_cast<std::uint32_t>(id), standing);
    for (const auto started = Clock::now(); job.error == spoolerr::CountPending && Clock::now() - started < 30s;) {
        spooler.waitForChange(100ms);
        job = spooler.forgottenJob(static_cast<std::uint32_t>(id));
    }
    return job;
}

// cupsd signals that a job prints, then crashes and comes back without its jobs before anyone
// looked at the job: the job is given out, once, from what was fetched when it was first
// seen, also while the id it had names a new job. A job that only waited is not, nor the new
// job that stands under the id.
TEST(CupsSpoolerLostJobs, AJobSignalledPrintingAndLostBeforeAnyLookIsGivenOutFromItsFirstSight)
{
    test::PrivateCupsd cupsd;
    cupsd.addQueue("Slow", 30);
    cupsd.addQueue("Stopped", 0);
    cupsd.pauseQueue("Stopped");
    CupsSpooler spooler(optionsFor(cupsd));
    ASSERT_TRUE(spooler.notificationsActive());

    const std::string pdf = dataFile("three-pages.pdf");
    const int printing
        = cupsd.submit("Slow", pdf, test::PrintOptions().title("Quarterly report").user("alice").copies(2));
    const int waiting = cupsd.submit("Stopped", pdf, test::PrintOptions().title("Quarterly report").user("bob"));
    ASSERT_TRUE(cupsd.waitForJobState(printing, "processing", 10s));
    // Only the signals are read (and the fetch they start runs): no look at any job.
    for (const auto until = Clock::now() + 2s; Clock::now() < until;)
        spooler.waitForChange(100ms);
    cupsd.restartCupsdWithoutJobs();
    EXPECT_EQ(spooler.forgottenJob(static_cast<std::uint32_t>(waiting)).error, spoolerr::FileNotFound)
        << "it never printed";

    // Numbered afresh: a new job of the same queue and title takes the lost job's id.
    std::this_thread::sleep_for(1100ms); // made in a later second than the lost job's signal
    const int next = cupsd.submit("Slow", pdf, test::PrintOptions().title("Quarterly report").user("carol"));
    ASSERT_EQ(next, printing);
    ASSERT_TRUE(cupsd.waitForJobState(next, "processing", 10s));
    for (const auto until = Clock::now() + 1s; Clock::now() < until;)
        spooler.waitForChange(100ms);
    const auto standing = listedJob(spooler, next);
    ASSERT_TRUE(standing);

    auto lost = forgottenWhenCounted(spooler, printing, &*standing);
    ASSERT_TRUE(lost.ok()) << lost.error;
    EXPECT_EQ(lost.value.info.pUserName, "alice");
    EXPECT_EQ(lost.value.info.pDocument, "Quarterly report");
    EXPECT_EQ(lost.value.info.pPrinterName, "Slow");
    EXPECT_EQ(lost.value.pages, PageSource::Document) << lost.value.pageDetail;
    EXPECT_EQ(lost.value.info.TotalPages, 3u);
    ASSERT_TRUE(lost.value.info.pDevMode);
    EXPECT_EQ(lost.value.info.pDevMode->dmCopies, 2);
    EXPECT_EQ(lost.value.info.Status, jobstatus::Printed);

    EXPECT_EQ(spooler.forgottenJob(static_cast<std::uint32_t>(printing), &*standing).error, spoolerr::FileNotFound)
        << "given out once; the standing job is not lost";
    EXPECT_EQ(spooler.forgottenJob(static_cast<std::uint32_t>(printing)).error, spoolerr::FileNotFound);
}

// A job asked for while its count was pending, then lost in a crash, is given out once: not
// again when its id names a new job.
TEST(CupsSpoolerLostJobs, AJobSeenPrintingAndLostIsGivenOutOnceAlsoWhenItsIdIsHandedOutAgain)
{
    test::PrivateCupsd cupsd;
    cupsd.addQueue("Slow", 30);
    CupsSpooler spooler(optionsFor(cupsd));
    auto handle = spooler.openPrinter("Slow");
    ASSERT_TRUE(handle.ok());
    // Long enough to count that the look below finds its count pending.
    std::string ps = "%!PS-Adobe-3.0\n%%EndComments\n/Helvetica findfont 9 scalefont setfont\n"
                     "1 1 3000 { pop 1 1 60 { 72 exch 12 mul moveto (A line of text on a page) show } for "
                     "showpage } for\n";
    const auto psFile = writeTemp("lost-long.ps", ps);
    const int printing = cupsd.submit("Slow", psFile, test::PrintOptions().title("Long").user("alice"));
    ASSERT_TRUE(cupsd.waitForJobState(printing, "processing", 10s));
    spooler.waitForChange(100ms);
    auto seen = spooler.historyJob(handle.value, static_cast<std::uint32_t>(printing));
    ASSERT_EQ(seen.error, spoolerr::CountPending) << "counted before the look: the case is not made";
    cupsd.restartCupsdWithoutJobs();

    auto lost = forgottenWhenCounted(spooler, printing, nullptr);
    ASSERT_TRUE(lost.ok()) << lost.error;
    EXPECT_EQ(lost.value.info.pUserName, "alice");
    EXPECT_EQ(lost.value.info.TotalPages, 3000u) << lost.value.pageDetail;

    std::this_thread::sleep_for(1100ms);
    const int next = cupsd.submit("Slow", dataFile("three-pages.pdf"), test::PrintOptions().title("Long").user("bob"));
    ASSERT_EQ(next, printing);
    ASSERT_TRUE(cupsd.waitForJobState(next, "processing", 10s));
    spooler.waitForChange(500ms);
    const auto standing = listedJob(spooler, next);
    ASSERT_TRUE(standing);
    EXPECT_EQ(spooler.forgottenJob(static_cast<std::uint32_t>(next), &*standing).error, spoolerr::FileNotFound)
        << "given out a second time";
    std::filesystem::remove(psFile);
}

// A raw queue whose documents cupsd deletes as each job ends: seen at creation, the
// document is read in time; counting runs beside the looks, and a long document does not hold
// up the next job.
TEST(CupsSpoolerCounting, DocumentsAreReadWhenFirstSeenAndCountedInTheBackground)
{
    test::PrivateCupsd cupsd(test::PrivateCupsd::Options { .keepJobFiles = false });
    cupsd.addQueue("Raw", 0);
    CupsSpooler spooler(optionsFor(cupsd));
    auto handle = spooler.openPrinter("Raw");
    ASSERT_TRUE(handle.ok());

    // Five PCL pages, two copies asked of the printer by PJL; page-ranges are not applied by
    // any filter of a raw queue.
    std::string pcl = "\x1B%-12345X@PJL SET COPIES=2\r\n@PJL ENTER LANGUAGE=PCL\r\n\x1B"
                      "E";
    for (int i = 0; i < 5; ++i)
        pcl += "page\f";
    pcl += "\x1B%-12345X";
    const auto pclFile = writeTemp("five.pcl", pcl);
    std::string ps = "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n/Helvetica findfont 9 scalefont setfont\n"
                     "1 1 300 { /n exch def 1 1 60 { 72 exch 12 mul moveto (A line of text on a page) show } for "
                     "showpage } for\n";
    const auto psFile = writeTemp("long.ps", ps);

    // Seen while it waits (its queue stopped), then printed and its document deleted at once.
    cupsd.pauseQueue("Raw");
    const int rawJob = cupsd.submit("Raw", pclFile, test::PrintOptions().option("raw", "").option("page-ranges", "1"));
    spooler.jobHistory(1);
    std::this_thread::sleep_for(300ms); // the fetch runs beside the looks
    cupsd.resumeQueue("Raw");
    ASSERT_TRUE(cupsd.waitForJobState(rawJob, "completed", 10s));
    auto raw = countedJob(spooler, handle.value, rawJob);
    ASSERT_TRUE(raw.ok()) << raw.error;
    EXPECT_EQ(raw.value.pages, PageSource::Document) << raw.value.pageDetail;
    EXPECT_EQ(raw.value.info.TotalPages, 10u);

    // A 300-page PostScript file and a small job right behind it.
    cupsd.pauseQueue("Raw");
    const int longJob = cupsd.submit("Raw", psFile, test::PrintOptions().holdSeconds(0));
    const int shortJob = cupsd.submit("Raw", pclFile, test::PrintOptions().holdSeconds(0));
    spooler.jobHistory(1);
    cupsd.resumeQueue("Raw");
    ASSERT_TRUE(cupsd.waitForJobState(shortJob, "completed", 20s));
    Clock::duration shortTook {}, longTook {};
    auto small = countedJob(spooler, handle.value, shortJob, &shortTook);
    auto big = countedJob(spooler, handle.value, longJob, &longTook);
    ASSERT_TRUE(small.ok() && big.ok());
    EXPECT_EQ(small.value.info.TotalPages, 10u);
    EXPECT_EQ(big.value.info.TotalPages, 300u) << big.value.pageDetail;
    std::printf("300-page PostScript counted in %lld ms; the job behind it in %lld ms\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(shortTook + longTook).count()),
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(shortTook).count()));
    EXPECT_LT(shortTook, 1s) << "the small job waited for the long one";
    std::filesystem::remove(pclFile);
    std::filesystem::remove(psFile);
}

} // namespace
// Text is laid out by the queue's own filter on the queue's paper: counts of one queue that
// run at the same time each read the whole driver description.
TEST(CupsSpoolerCounting, CountsOfOneQueueRunningTogetherEachSeeTheQueuesPaper)
{
    test::PrivateCupsd cupsd;
    cupsd.addDriverQueue("Office");
    CupsSpooler spooler(optionsFor(cupsd));
    auto handle = spooler.openPrinter("Office");
    ASSERT_TRUE(handle.ok());
    std::string text;
    for (int line = 1; line <= 700; ++line)
        text += "Line " + std::to_string(line) + " of a long text that the queue's filter lays out on A4.\n";
    const auto textFile = writeTemp("long.txt", text);

    const int alone = cupsd.submit("Office", textFile, test::PrintOptions().option("media", "A4"));
    ASSERT_TRUE(cupsd.waitForJobState(alone, "completed", 30s));
    auto reference = countedJob(spooler, handle.value, alone);
    ASSERT_TRUE(reference.ok()) << reference.error;
    ASSERT_EQ(reference.value.pages, PageSource::Document) << reference.value.pageDetail;
    ASSERT_GT(reference.value.info.TotalPages, 1u);

    cupsd.pauseQueue("Office");
    std::vector<int> ids;
    for (int i = 0; i < 8; ++i)
        ids.push_back(cupsd.submit("Office", textFile, test::PrintOptions().option("media", "A4")));
    spooler.jobHistory(1); // taken up for counting together
    cupsd.resumeQueue("Office");
    for (int id : ids) {
        ASSERT_TRUE(cupsd.waitForJobState(id, "completed", 60s));
        auto job = countedJob(spooler, handle.value, id);
        ASSERT_TRUE(job.ok()) << job.error;
        EXPECT_EQ(job.value.info.TotalPages, reference.value.info.TotalPages) << "job " << id;
    }
}

} // namespace olm
