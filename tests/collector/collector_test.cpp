#include "collector.h"
#include "spool_path.h"
#include "spooler_fake.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace olm;
namespace fs = std::filesystem;

namespace {

class TempDir {
public:
    TempDir()
    {
        auto base = fs::temp_directory_path() / "olm-collector-XXXXXX";
        std::string pattern = base.string();
        m_path = ::mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(m_path); }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

JobInfo2 job(std::uint32_t id, std::uint32_t status, std::uint32_t pages = 1)
{
    JobInfo2 j;
    j.JobId = id;
    j.Status = status;
    j.TotalPages = pages;
    j.pPrinterName = "P";
    j.pUserName = "ana";
    DevMode dm;
    dm.dmCopies = 1;
    j.pDevMode = dm;
    return j;
}

std::string readAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> recordIds(const fs::path& p)
{
    std::vector<std::string> ids;
    std::istringstream in(readAll(p));
    for (std::string line; std::getline(in, line);)
        ids.push_back(line.substr(0, line.find('|')));
    return ids;
}

struct CollectorFixture : ::testing::Test {
    TempDir dir;
    FakeSpooler spooler;
    std::ostringstream console;
    fs::path spoolFile;
    Collector::Options fast { std::chrono::milliseconds(0), std::chrono::milliseconds(0), std::chrono::milliseconds(0),
        std::chrono::milliseconds(20) };

    CollectorFixture()
    {
        fs::create_directories(dir.path() / "jobs");
        spoolFile = dir.path() / "jobs" / "spoolcap.spq";
        spooler.printers = { { "Laser 1" }, { "Laser 2" } };
    }

    std::unique_ptr<Collector> started()
    {
        auto c = std::make_unique<Collector>(
            spooler, spoolFile, console,
            [] {
                return LocalTime { 2026, 1, 2, 3, 4, 5 };
            },
            fast);
        EXPECT_TRUE(c->start());
        return c;
    }
};

} // namespace

TEST_F(CollectorFixture, StartPrintsBannerAndPrinterList)
{
    auto c = started();
    const auto out = console.str();
    EXPECT_TRUE(out.starts_with("\n*******************************************************\n*")) << out;
    EXPECT_NE(out.find("\n******************* Version 3.0 x"), std::string::npos);
    EXPECT_NE(out.find("# OF PRINTERS (Local/Networked) INSTALLED ON YOUR MACHINE = 2\n"
                       "\nPrinter #1: Laser 1 \n\n"
                       "\nPrinter #2: Laser 2 \n\n"
                       "\n*******************************************************\n\n"),
        std::string::npos);
    EXPECT_TRUE(out.ends_with("\nPressione (P) para fechar o sistema...\n"));
}

TEST_F(CollectorFixture, EnumerationIsRetriedUntilItSucceeds)
{
    spooler.enumPrintersErrors = { 1722, 1722 };
    auto c = started();
    EXPECT_EQ(spooler.enumPrintersCalls, 3);
    EXPECT_TRUE(console.str().starts_with("EnumPrinters failed: 1722\nEnumPrinters failed: 1722\n"));
    EXPECT_EQ(c->printerCount(), 2u);
}

TEST_F(CollectorFixture, EnumerationGivesUpWhenStopped)
{
    spooler.enumPrintersErrors = { 1722, 1722, 1722 };
    Collector c(spooler, spoolFile, console, localTimeNow, fast);
    int checks = 0;
    EXPECT_FALSE(c.start([&] { return ++checks >= 2; }));
}

TEST_F(CollectorFixture, PrintingJobIsRecordedOnceHoweverLongItStaysAtTheHead)
{
    auto c = started();
    spooler.setHead("Laser 1", job(5, jobstatus::Printing));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(c->pass(), Collector::PassResult::Continue);
    EXPECT_EQ(recordIds(spoolFile), std::vector<std::string> { "5" });
    EXPECT_NE(console.str().find("\nArquivo aberto com sucesso.\nPressione (p) para fechar o sistema...\n\n"),
        std::string::npos);
}

TEST_F(CollectorFixture, JobIsRecordedWhenItReachesPrintingWithThePagesOfThatMoment)
{
    auto c = started();
    for (auto status :
        { 0u, jobstatus::Spooling, jobstatus::Paused, jobstatus::Paused | jobstatus::Spooling, jobstatus::Error }) {
        spooler.setHead("Laser 1", job(8, status, 1));
        c->pass();
    }
    EXPECT_FALSE(fs::exists(spoolFile));
    spooler.setHead("Laser 1", job(8, jobstatus::Printing | jobstatus::Spooling, 7));
    c->pass();
    const auto text = readAll(spoolFile);
    EXPECT_TRUE(text.starts_with("8|P|")) << text;
    EXPECT_NE(text.find("|7|0|01/02/2026|03:04:05|"), std::string::npos) << text;
}

TEST_F(CollectorFixture, HigherStatusBitsCountAsPrinting)
{
    auto c = started();
    spooler.setHead("Laser 1", job(9, jobstatus::Printed));
    spooler.setHead("Laser 2", job(10, jobstatus::Offline));
    c->pass();
    EXPECT_EQ(recordIds(spoolFile), (std::vector<std::string> { "9", "10" }));
}

TEST_F(CollectorFixture, JobQueuedBehindIsRecordedWhenItPrints)
{
    auto c = started();
    spooler.setHead("Laser 1", job(20, jobstatus::Printing));
    c->pass();
    spooler.setHead("Laser 1", job(21, 0));
    c->pass();
    spooler.setHead("Laser 1", job(21, jobstatus::Printing));
    c->pass();
    c->pass();
    EXPECT_EQ(recordIds(spoolFile), (std::vector<std::string> { "20", "21" }));
}

TEST_F(CollectorFixture, SameIdAsLastRecordedOrIdZeroIsNeverRecorded)
{
    auto c = started();
    spooler.setHead("Laser 1", job(0, jobstatus::Printing));
    c->pass();
    EXPECT_FALSE(fs::exists(spoolFile));
    spooler.setHead("Laser 1", job(30, jobstatus::Printing));
    c->pass();
    spooler.setHead("Laser 1", std::nullopt);
    c->pass();
    // A spooler restart that hands out the same identifier again.
    spooler.setHead("Laser 1", job(30, jobstatus::Printing));
    c->pass();
    // The memory is per printer: the same id on another printer is recorded.
    spooler.setHead("Laser 2", job(30, jobstatus::Printing));
    c->pass();
    EXPECT_EQ(recordIds(spoolFile), (std::vector<std::string> { "30", "30" }));
}

TEST_F(CollectorFixture, RestartRecordsThePrintingJobAgain)
{
    spooler.setHead("Laser 1", job(40, jobstatus::Printing));
    started()->pass();
    started()->pass();
    EXPECT_EQ(recordIds(spoolFile), (std::vector<std::string> { "40", "40" }));
}

TEST_F(CollectorFixture, FailuresOfOnePrinterLeaveTheOthersWatched)
{
    spooler.printers[0].openFails = true;
    spooler.printers[1].enumJobsError = 5;
    spooler.printers.push_back({ "Laser 3" });
    auto c = started();
    EXPECT_NE(console.str().find("OpenPrinter failed: 5\n"), std::string::npos);
    spooler.setHead("Laser 3", job(50, jobstatus::Printing));
    c->pass();
    c->pass();
    // The failure is reported in every pass while it lasts.
    const auto out = console.str();
    const std::string message = "EnumJobs on printer 2 failed: 5\n";
    const auto first = out.find(message);
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(out.find(message, first + 1), std::string::npos);
    EXPECT_EQ(recordIds(spoolFile), std::vector<std::string> { "50" });
}

TEST_F(CollectorFixture, RunningOutOfMemoryCountsAsAFailedCallAndIsRetried)
{
    auto c = started();
    spooler.setHead("Laser 1", job(55, jobstatus::Printing));
    spooler.firstJobAllocFailures = 1;
    EXPECT_EQ(c->pass(), Collector::PassResult::Continue);
    EXPECT_NE(console.str().find("EnumJobs on printer 1 failed: 8\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(spoolFile));
    c->pass();
    EXPECT_EQ(recordIds(spoolFile), std::vector<std::string> { "55" });
}

TEST_F(CollectorFixture, AMissingFolderKeepsTheRecordUntilItCanBeWrittenAndSaysSoOnce)
{
    fs::remove_all(dir.path() / "jobs");
    auto c = started();
    spooler.setHead("Laser 1", job(60, jobstatus::Printing));
    EXPECT_EQ(c->pass(), Collector::PassResult::RecordsKept);
    spooler.setHead("Laser 2", job(61, jobstatus::Printing));
    EXPECT_EQ(c->pass(), Collector::PassResult::RecordsKept);
    EXPECT_EQ(c->keptRecords(), 2u);
    const auto out = console.str();
    const auto said = out.find("\nErro na abertura do arquivo " + spoolFile.string() + ": No such file or directory");
    ASSERT_NE(said, std::string::npos) << out;
    EXPECT_EQ(out.find("\nErro na abertura do arquivo", said + 1), std::string::npos) << "once per outage: " << out;

    // Nothing was forgotten: once the folder is back both are written, in order, and said.
    fs::create_directories(dir.path() / "jobs");
    EXPECT_EQ(c->pass(), Collector::PassResult::Continue);
    EXPECT_EQ(recordIds(spoolFile), (std::vector<std::string> { "60", "61" }));
    EXPECT_NE(console.str().find("\nThe job spool file can be written again"), std::string::npos);
}

TEST_F(CollectorFixture, RunEndsOnlyWhenStopped)
{
    auto c = started();
    spooler.setHead("Laser 1", job(70, jobstatus::Printing));
    int checks = 0;
    c->run([&] { return ++checks > 3; });
    EXPECT_EQ(recordIds(spoolFile), std::vector<std::string> { "70" });
    EXPECT_GE(spooler.waitCalls, 3);

    // A spool file that cannot be written does not end it: the record waits.
    fs::remove_all(dir.path() / "jobs");
    spooler.setHead("Laser 2", job(71, jobstatus::Printing));
    checks = 0;
    c->run([&] { return ++checks > 5; });
    EXPECT_EQ(c->keptRecords(), 1u);
    fs::create_directories(dir.path() / "jobs");
    checks = 0;
    c->run([&] { return ++checks > 3; });
    EXPECT_EQ(recordIds(spoolFile), std::vector<std::string> { "71" });
}

// A spooler that keeps its finished jobs: the collector follows the history.
struct HistoryFixture : CollectorFixture {
    HistoryFixture() { spooler.keepsHistory = true; }
};

TEST_F(HistoryFixture, StartRecordsWhatPrintsNowAndNeverReplaysWhatFinishedBefore)
{
    spooler.setHistoryJob(3, "Laser 1", JobPhase::Printed);
    spooler.setHistoryJob(4, "Laser 1", JobPhase::Waiting);
    spooler.setHistoryJob(5, "Laser 2", JobPhase::Printed);
    spooler.setHistoryJob(6, "Laser 2", JobPhase::Printing);
    auto c = started();
    c->pass();
    EXPECT_EQ(recordIds(spoolFile), std::vector<std::string> { "6" });
    // The waiting job prints and finishes between two passes; a later one is cancelled
    // before it printed, another while it printed.
    spooler.setHistoryJob(4, "Laser 1", JobPhase::Printed);
    spooler.setHistoryJob(7, "Laser 1", JobPhase::NeverPrinted);
    spooler.setHistoryJob(8, "Laser 2", JobPhase::Printed);
    c->pass();
    c->pass();
    EXPECT_EQ(recordIds(spoolFile), (std::vector<std::string> { "6", "4", "8" }));
    EXPECT_EQ(spooler.historyRequests.back(), 9u) << "the next look starts after what is settled";
    EXPECT_EQ(spooler.firstJobCalls, 0) << "no look at the queue heads";
}

TEST_F(HistoryFixture, AWaitingJobIsFollowedWithoutHoldingBackTheNextLook)
{
    auto c = started();
    spooler.setHistoryJob(10, "Laser 1", JobPhase::Waiting);
    spooler.setHistoryJob(11, "Laser 2", JobPhase::Printed);
    c->pass();
    c->pass();
    EXPECT_EQ(spooler.historyRequests.back(), 12u) << "a held job does not make every look start at it";
    spooler.setHistoryJob(10, "Laser 1", JobPhase::Printing);
    c->pass();
    spooler.setHistoryJob(10, "Laser 1", JobPhase::Printed);
    c->pass();
    EXPECT_EQ(recordIds(spoolFile), (std::vector<std::string> { "11", "10" }));
    EXPECT_EQ(spooler.historyRequests.back(), 12u);
}

TEST_F(HistoryFixture, AFailedLookIsTriedAgainAndAFailedStartReplaysNothing)
{
    spooler.setHistoryJob(20, "Laser 1", JobPhase::Printed);
    spooler.historyError = spoolerr::SpoolerNotRunning;
    auto c = started();
    c->pass();
    EXPECT_NE(console.str().find("EnumJobs on printer 1 failed: 1722\nEnumJobs on printer 2 failed: 1722\n"),
        std::string::npos);
    spooler.historyError = spoolerr::Success;
    c->pass(); // the start is taken now: job 20 finished before it
    spooler.setHistoryJob(21, "Laser 2", JobPhase::Printed);
    spooler.historyJobErrors[21] = spoolerr::SpoolerNotRunning; // its document cannot be fetched now
    c->pass();
    EXPECT_FALSE(fs::exists(spoolFile));
    EXPECT_NE(console.str().find("EnumJobs on printer 2 failed: 1722\n"), std::string::npos);
    spooler.historyJobErrors.clear();
    c->pass();
    c->pass();
    EXPECT_EQ(recordIds(spoolFile), std::vector<std::string> { "21" });
}

TEST_F(HistoryFixture, JobsTheHistoryNoLongerHoldsAreNamedOnceWithTheirQueue)
{
    spooler.setHistoryJob(30, "Laser 1", JobPhase::Printed);
    auto c = started();
    spooler.setHistoryJob(31, "Laser 1", JobPhase::Waiting);
    c->pass();
    // 31 was seen waiting on Laser 1; 32 never seen; 33 announced for Laser 2 and gone.
    spooler.removeHistoryJob(31);
    spooler.history.push_back({ 33, "Laser 2", JobPhase::Gone });
    spooler.setHistoryJob(34, "Laser 2", JobPhase::Printed);
    c->pass();
    c->pass();
    EXPECT_EQ(recordIds(spoolFile), std::vector<std::string> { "34" });
    const auto out = console.str();
    const std::string laser1 = "\nJobs no longer in the spooler's history, not recorded, on printer Laser 1: 31\n";
    const std::string unknown = "\nJobs no longer in the spooler's history, not recorded, on printer (unknown): 32\n";
    const std::string laser2 = "\nJobs no longer in the spooler's history, not recorded, on printer Laser 2: 33\n";
    for (const auto& line : { laser1, unknown, laser2 }) {
        auto at = out.find(line);
        ASSERT_NE(at, std::string::npos) << line << out;
        EXPECT_EQ(out.find(line, at + 1), std::string::npos) << "reported once: " << line;
    }
}

TEST_F(HistoryFixture, InexactPagesAreSaidWithJobAndQueueAndMarkedInTheRecord)
{
    auto c = started();
    spooler.setHistoryJob(40, "Laser 1", JobPhase::Printed, 0, PageSource::Unknown);
    spooler.setHistoryJob(43, "Laser 1", JobPhase::Printed, 4, PageSource::SpoolerCounters);
    spooler.setHistoryJob(44, "Laser 2", JobPhase::Printed, 2, PageSource::Document);
    c->pass();
    EXPECT_EQ(recordIds(spoolFile), (std::vector<std::string> { "40", "43", "44" }));
    const auto out = console.str();
    EXPECT_NE(out.find("\nJob 40 on printer Laser 1: the page count is not known"), std::string::npos) << out;
    EXPECT_NE(out.find("\nJob 43 on printer Laser 1: the document could not be counted"), std::string::npos) << out;
    EXPECT_EQ(out.find("\nJob 44 on printer"), std::string::npos) << out;
    // Field 9 tells the importer where each count came from.
    const auto text = readAll(spoolFile);
    EXPECT_NE(
        text.find("40|Laser 1|(null)|ana|(null)|(null)|(null)|(null)|olm-pages=unknown|(null)|0|"), std::string::npos)
        << text;
    EXPECT_NE(text.find("|olm-pages=cupsd|(null)|4|"), std::string::npos) << text;
    EXPECT_NE(text.find("|olm-pages=document|(null)|2|"), std::string::npos) << text;
}

TEST_F(HistoryFixture, QueuesAddedWhileRunningAreWatchedAtOnceAndRemovedOnesLetGo)
{
    spooler.printers[1].openFails = true;
    auto c = started();
    spooler.setHistoryJob(41, "Laser 2", JobPhase::Printed); // cannot be opened yet
    c->pass();
    EXPECT_FALSE(fs::exists(spoolFile));
    // A queue added after the start: its first job makes the collector enumerate again.
    spooler.printers.push_back({ "Added Later" });
    spooler.setHistoryJob(42, "Added Later", JobPhase::Printed);
    spooler.printers[1].openFails = false;
    c->pass();
    EXPECT_EQ(recordIds(spoolFile), (std::vector<std::string> { "41", "42" }));
    EXPECT_NE(console.str().find("\nPrinter #3: Added Later \n\n"), std::string::npos) << console.str();

    // Removed, then added again under the same name: a new number, never one given before.
    spooler.printers.erase(spooler.printers.begin() + 2);
    spooler.setHistoryJob(45, "Gone Queue", JobPhase::Printed);
    c->pass();
    EXPECT_NE(console.str().find("\nPrinter #3: Added Later is no longer installed"), std::string::npos);
    EXPECT_NE(console.str().find("\nJob 45 on printer Gone Queue: the queue is not installed any more; not recorded"),
        std::string::npos);
    spooler.printers.push_back({ "Added Later" });
    spooler.setHistoryJob(46, "Added Later", JobPhase::Printed);
    c->pass();
    EXPECT_NE(console.str().find("\nPrinter #4: Added Later \n\n"), std::string::npos) << console.str();
    EXPECT_EQ(recordIds(spoolFile), (std::vector<std::string> { "41", "42", "46" }));
}

TEST_F(HistoryFixture, AJobWhoseRecordCouldNotBeWrittenIsWrittenLater)
{
    auto c = started();
    fs::remove_all(dir.path() / "jobs");
    spooler.setHistoryJob(50, "Laser 1", JobPhase::Printed);
    EXPECT_EQ(c->pass(), Collector::PassResult::RecordsKept);
    fs::create_directories(dir.path() / "jobs");
    c->pass();
    c->pass();
    EXPECT_EQ(recordIds(spoolFile), std::vector<std::string> { "50" });
}

// A job prints on the queue it was found in, for someone: a record without a printer or a
// user name would be set aside by the importer and its pages never charged.
TEST_F(CollectorFixture, AJobWithoutAPrinterNameIsRecordedUnderItsQueueAndWithoutAUserAsNull)
{
    const std::optional<std::string> blanks[] = { std::nullopt, "", "   ", "\x01\t" };
    auto c = started();
    std::uint32_t id = 80;
    for (const auto& blank : blanks) {
        SCOPED_TRACE(blank.value_or("(missing)"));
        auto j = job(++id, jobstatus::Printing);
        j.pPrinterName = blank;
        j.pUserName = blank;
        spooler.setHead("Laser 2", j);
        c->pass();
        const auto text = readAll(spoolFile);
        EXPECT_NE(text.find(std::to_string(id) + "|Laser 2|(null)|(null)|"), std::string::npos) << text;
    }
}

TEST(SpoolPath, FollowsTheInstallationLayout)
{
    EXPECT_EQ(spoolFileFor("/srv/olm/bin/x64/Spoolcap"), fs::path("/srv/olm/jobs/spoolcap.spq"));
    EXPECT_EQ(spoolFileFor("/srv/olm/BIN/X86/Spoolcap"), fs::path("/srv/olm/jobs/spoolcap.spq"));
    // Not in an installation's bin folder: the default installation folder.
    EXPECT_EQ(spoolFileFor("/home/me/build/Spoolcap").filename(), "spoolcap.spq");
    EXPECT_EQ(spoolFileFor("/home/me/build/Spoolcap").parent_path().parent_path().filename(), "OlmPrintServer");
}
