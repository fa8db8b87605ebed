// A collector that starts goes on where the last one stopped (its state beside the spool
// file), on a scripted spooler that keeps its finished jobs; and what it prints reaches the
// log beside the spool file, without a job's control characters.

#include "collector.h"
#include "collector_state.h"
#include "durable_file.h"
#include "spooler_fake.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace olm;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps the CR LF of the records. A file that cannot be opened reads as an empty
// string, which is how a spool file not yet created counts as having no records.
std::string readAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeAll(const fs::path& p, const std::string& text)
{
    // The stream is a temporary, closed at the end of the statement, so the text can be read back
    // by the next one. Earlier content is replaced.
    std::ofstream(p, std::ios::binary) << text;
}

// Spooler, console and spool file outlive a single collector, so a test can end one and start
// another over the same history and files. A typical test places jobs with printed(), calls
// pass(), and reads the outcome from the spool file; the console text adds up across collectors.
struct ResumeFixture : ::testing::Test {
    fs::path dir;
    fs::path spoolFile;
    FakeSpooler spooler;
    std::ostringstream console;
    Collector::Options options;

    ResumeFixture()
    {
        // mkdtemp writes the final name over the X characters, so it needs this writable string
        // and not a literal.
        std::string pattern = (fs::temp_directory_path() / "olm-resume-XXXXXX").string();
        dir = ::mkdtemp(pattern.data());
        fs::create_directories(dir / "jobs");
        spoolFile = dir / "jobs" / "spoolcap.spq";
        spooler.keepsHistory = true;
        spooler.printers = { { "Laser" }, { "Ink" } };
        options.spoolBusyRetry = std::chrono::milliseconds(20);
    }
    ~ResumeFixture() override { fs::remove_all(dir); }

    // Builds a collector on the shared files with the options as they stand, so a test changes
    // them before this call. The clock is fixed, which gives the log lines their known time. A
    // failed start is reported, but the collector is still returned.
    std::unique_ptr<Collector> started()
    {
        auto c = std::make_unique<Collector>(
            spooler, spoolFile, console,
            [] {
                return LocalTime { 2026, 3, 4, 5, 6, 7 };
            },
            options);
        EXPECT_TRUE(c->start());
        return c;
    }

    std::vector<std::uint32_t> recordIds() const
    {
        std::vector<std::uint32_t> ids;
        std::istringstream in(readAll(spoolFile));
        // stoul stops at the first separator, so "20|Laser|" gives 20. Ids come back in file
        // order, which lets tests check the order of appending; a line without a leading number
        // throws.
        for (std::string line; std::getline(in, line);)
            ids.push_back(static_cast<std::uint32_t>(std::stoul(line)));
        return ids;
    }

    // A second call with the same id moves that job to another phase. The creation value grows
    // with the id: job 9 gets 1009, the value that the hand-written state below uses.
    void printed(std::uint32_t id, const char* queue = "Laser", JobPhase phase = JobPhase::Printed)
    {
        spooler.setHistoryJob(id, queue, phase, 1, PageSource::Document, 1000 + id);
    }
};

TEST_F(ResumeFixture, ARestartRecordsWhatPrintedMeanwhileAndNothingTwice)
{
    // This job is finished before the first collector starts without a state, and it is absent
    // from the expected records.
    printed(1);
    auto first = started();
    printed(2);
    printed(3, "Ink", JobPhase::Waiting); // held across the restart
    // A job that is printing is recorded without waiting for its end. So the first pass settles 4,
    // the restart reports one followed job, the waiting 3, and the later Printed phase of 4 adds
    // no second line.
    printed(4, "Ink", JobPhase::Printing);
    first->pass();
    first.reset(); // ended, however: what it needs is on disk already

    printed(4, "Ink");
    printed(5);
    // Job 6 ends without printing and gets no record, while 7 is recorded although it is still
    // printing.
    printed(6, "Laser", JobPhase::NeverPrinted);
    printed(7, "Ink", JobPhase::Printing);
    auto second = started();
    EXPECT_NE(console.str().find("\nGoing on after job 4 of the spooler's history, 1 earlier jobs still followed\n"),
        std::string::npos)
        << console.str();
    second->pass();
    // Released after the others were recorded, 3 comes last although its id is lower.
    printed(3, "Ink");
    second->pass();
    EXPECT_EQ(recordIds(), (std::vector<std::uint32_t> { 2, 4, 5, 7, 3 }));
}

TEST_F(ResumeFixture, AnIntentWhoseRecordIsOnDiskIsNotWrittenAgain)
{
    // The last collector wrote its intent for jobs 8 and 9, appended 8, and ended.
    printed(8);
    printed(9, "Ink");
    CollectorState state;
    state.follower.lastSeen = 9;
    state.follower.lastSeenCreated = 1009;
    state.follower.followed = { { 8, "Laser" }, { 9, "Ink" } };
    state.intents = { { 8, "Laser" }, { 9, "Ink" } };
    std::string error;
    ASSERT_TRUE(replaceFile(Collector::statePathFor(spoolFile), formatCollectorState(state), error)) << error;
    // Job 8 has both an intent and a record, job 9 an intent alone. The start must tell them apart
    // from the spool file: writing both would double 8, dropping both would lose 9.
    writeAll(spoolFile, "8|Laser|(null)|ana|(null)|(null)|(null)|(null)|olm-pages=document|(null)|1|0|\r\n");
    auto c = started();
    c->pass();
    EXPECT_EQ(recordIds(), (std::vector<std::uint32_t> { 8, 9 }));

    // The state now says both are done, without intents.
    CollectorState now;
    ASSERT_TRUE(parseCollectorState(readAll(Collector::statePathFor(spoolFile)), now, error)) << error;
    EXPECT_TRUE(now.intents.empty());
    EXPECT_TRUE(now.follower.followed.empty());
    EXPECT_EQ(now.follower.lastSeen, 9u);
}

TEST_F(ResumeFixture, ADamagedStateIsSaidAndTheSpoolFileTellsWhereToGoOn)
{
    printed(20);
    printed(21);
    writeAll(spoolFile, "20|Laser|(null)|ana|(null)|(null)|(null)|(null)|olm-pages=document|(null)|1|0|\r\n");
    CollectorState state;
    state.follower.lastSeen = 20;
    auto text = formatCollectorState(state);
    // The digit turns 20 into 30 while the checksum stays. Had the 30 been believed, job 21 would
    // have counted as already seen; going by the record of job 20, the pass still finds it.
    text[text.find("20")] = '3'; // one byte changed on disk
    writeAll(Collector::statePathFor(spoolFile), text);
    auto c = started();
    EXPECT_NE(console.str().find("cannot be used: its checksum does not match (damaged); going on after the newest "
                                 "record of the spool file (job 20)"),
        std::string::npos)
        << console.str();
    c->pass();
    EXPECT_EQ(recordIds(), (std::vector<std::uint32_t> { 20, 21 }));
}

TEST_F(ResumeFixture, StateTextsRoundTripAndForeignOnesAreRefused)
{
    CollectorState state;
    // The names include one with a blank, one with a percent sign and an empty one, which a text
    // format with values parted by blanks must write so that they read back unchanged.
    state.follower = { 77, 1234, 5678, { 76, 77 },
        { { 76, "urn:uuid:0b1c8a2e-5f3d-3c4b-6a7e-9f0a1b2c3d4e" }, { 77, "urn:uuid:x" } },
        { { 70, "Sala 2" }, { 71, "a%b" }, { 72, "" } } };
    state.intents = { { 76, "Laser" } };
    state.subscription = "12:olm-spool:0123456789abcdef01234567";
    CollectorState back;
    std::string error;
    ASSERT_TRUE(parseCollectorState(formatCollectorState(state), back, error)) << error;
    EXPECT_EQ(back, state);
    const std::string valid = formatCollectorState(state);
    // The checksum stands at the end, so an empty text and a half text both lack it; the third has
    // one that does not fit its content.
    const std::pair<std::string, std::string> bad[] = {
        { "", "no checksum" },
        { valid.substr(0, valid.size() / 2), "no checksum" },
        { "spoolcap-state 2\nlast-seen 1 0 0\nchecksum 00000000\n", "checksum does not match" },
    };
    for (const auto& [text, why] : bad) {
        EXPECT_FALSE(parseCollectorState(text, back, error));
        EXPECT_NE(error.find(why), std::string::npos) << error;
    }
}

TEST_F(ResumeFixture, WithoutChangeSignalsTheHistoryIsLookedAtOnlyAtTheFallbackInterval)
{
    // The short key check makes run() go round fast, and the hour of fallback cannot pass during
    // the test, so a second history request would have to come from the key checks.
    options.keyCheckInterval = std::chrono::milliseconds(1);
    options.fallbackInterval = std::chrono::hours(1);
    spooler.signalsChanges = false;
    auto c = started();
    int checks = 0;
    c->run([&] { return ++checks > 50; });
    EXPECT_GE(spooler.waitCalls, 49);
    EXPECT_EQ(spooler.historyRequests.size(), 1u) << "one look when it starts, none at each key check";
    spooler.signalsChanges = true;
    checks = 0;
    // The condition is false five times and true at the sixth call, so five looks are added to the
    // one already made: 1 + 5 = 6.
    c->run([&] { return ++checks > 5; });
    EXPECT_EQ(spooler.historyRequests.size(), 6u) << "a look at each signalled change";
}

TEST_F(ResumeFixture, AJobBeingCountedIsLookedAtAgainWithoutAWord)
{
    auto c = started();
    printed(30);
    // The job is in the history but its pages are not counted yet. It must stay followed without a
    // record or a failure message, so that the later pass can still write it.
    spooler.historyJobErrors[30] = spoolerr::CountPending;
    c->pass();
    EXPECT_TRUE(recordIds().empty());
    EXPECT_EQ(console.str().find("failed"), std::string::npos) << console.str();
    spooler.historyJobErrors.clear();
    c->pass();
    EXPECT_EQ(recordIds(), std::vector<std::uint32_t> { 30 });
}

TEST_F(ResumeFixture, AJobTheSpoolerLostWhileItPrintedIsRecordedOnceFromWhatWasSeen)
{
    auto c = started();
    printed(30, "Laser", JobPhase::Printing);
    spooler.historyJobErrors[30] = spoolerr::CountPending;
    printed(31, "Ink", JobPhase::Waiting); // held: never printed
    c->pass();
    EXPECT_TRUE(recordIds().empty());

    // The spooler crashes and forgets both; the first one's documents are still being counted.
    HistoryJob lost = spooler.historyJobs[30];
    lost.info.TotalPages = 4;
    spooler.removeHistoryJob(30);
    spooler.removeHistoryJob(31);
    // Being printed is what sets 30 apart: it waits for its count, while 31, which was held, is
    // named at once as not recorded.
    spooler.forgottenJobs[30] = { spoolerr::CountPending, {} };
    c->pass();
    EXPECT_TRUE(recordIds().empty());
    EXPECT_NE(console.str().find("not recorded, on printer Ink: 31\n"), std::string::npos) << console.str();
    EXPECT_EQ(console.str().find("Laser: 30"), std::string::npos) << "its count is not done yet";

    spooler.forgottenJobs[30] = { spoolerr::Success, lost };
    c->pass();
    // The repeated pass shows that the lost job was finished with the first time and is not
    // written again.
    c->pass();
    EXPECT_EQ(recordIds(), std::vector<std::uint32_t> { 30 });
    EXPECT_NE(readAll(spoolFile).find("olm-pages=document"), std::string::npos) << readAll(spoolFile);
    EXPECT_NE(console.str().find("Job 30 on printer Laser: the spooler lost it while it printed"), std::string::npos);
}

// After a crash the spooler hands the id of a job it lost out again: the lost job is
// recorded beside the new one, once; a job listed under its own identity is not lost.
TEST_F(ResumeFixture, AJobLostUnderAnIdHandedOutAgainIsRecordedBesideTheNewOne)
{
    auto c = started();
    // Id 50 now stands for two jobs, told apart by identity: uuid-new is listed, uuid-old is
    // forgotten. For 51 both identities are equal, so its forgotten entry must stay unused even
    // though its count is ready.
    spooler.setHistoryJob(50, "Laser", JobPhase::Printed, 2, PageSource::Document, 2000, "uuid-new");
    spooler.historyJobs[50].info.pUserName = "carol";
    HistoryJob lost = spooler.historyJobs[50];
    lost.info.pUserName = "alice";
    lost.info.TotalPages = 5;
    spooler.forgottenJobs[50] = { spoolerr::CountPending, {} };
    spooler.forgottenIdentities[50] = "uuid-old";
    spooler.setHistoryJob(51, "Ink", JobPhase::Printed, 1, PageSource::Document, 2001, "uuid-51");
    spooler.forgottenJobs[51] = { spoolerr::Success, lost };
    spooler.forgottenIdentities[51] = "uuid-51"; // the job listed is the one seen
    c->pass();
    EXPECT_EQ(recordIds(), (std::vector<std::uint32_t> { 50, 51 })) << "the lost job's count is not done yet";

    spooler.forgottenJobs[50] = { spoolerr::Success, lost };
    c->pass();
    c->pass();
    // The second 50 is the lost job, written when its count is done; the user names below show
    // that the two records differ.
    EXPECT_EQ(recordIds(), (std::vector<std::uint32_t> { 50, 51, 50 }));
    const auto records = readAll(spoolFile);
    EXPECT_NE(records.find("|carol|"), std::string::npos) << records;
    EXPECT_NE(records.find("|alice|"), std::string::npos) << records;
    EXPECT_EQ(spooler.forgottenJobs.count(51), 1u) << "a listed job under its own identity is not lost";
    EXPECT_EQ(spooler.settledJobs, (std::vector<std::uint32_t> { 50, 51 }));
}

TEST_F(ResumeFixture, TheConsoleGoesToABoundedLogWithoutAJobsControlCharacters)
{
    options.logLimit = 4096;
    auto c = started();
    spooler.setHistoryJob(40, "Laser", JobPhase::Printed);
    // The literal is split because the digits of 31m would otherwise join the hex escape. The last
    // control is two bytes in UTF-8 and gives one question mark on the console.
    spooler.historyJobs[40].info.pDocument = "evil\x1b]0;owned\x07\x1b[2J title\xc2\x9b"
                                             "31m";
    c->pass();
    const auto out = console.str();
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
    EXPECT_NE(out.find("Document        : evil?]0;owned??[2J title?31m\n"), std::string::npos) << out;
    // The record itself keeps the text as the importer reads it (controls become blanks).
    EXPECT_NE(readAll(spoolFile).find("|evil ]0;owned  [2J title 31m|"), std::string::npos) << readAll(spoolFile);

    const auto logPath = Collector::logPathFor(spoolFile);
    const auto log = readAll(logPath);
    EXPECT_NE(log.find("2026-03-04 05:06:07 JobId           : 40\n"), std::string::npos) << log;
    EXPECT_EQ(log.find('\x1b'), std::string::npos);
    // Nineteen more jobs push the log past 4096 bytes: the older text moves to the file ending in
    // .1, and the newest job is still found in the main log.
    for (std::uint32_t id = 41; id < 60; ++id) {
        spooler.setHistoryJob(id, "Laser", JobPhase::Printed);
        c->pass();
    }
    EXPECT_LE(fs::file_size(logPath), options.logLimit);
    EXPECT_TRUE(fs::exists(logPath.string() + ".1"));
    EXPECT_NE(readAll(logPath).find("JobId           : 59\n"), std::string::npos);
}

TEST_F(ResumeFixture, TheCollectorsFilesAreNeverWrittenThroughALink)
{
    const fs::path target = dir / "someone-elses";
    writeAll(target, "precious\n");
    const auto logPath = Collector::logPathFor(spoolFile);
    // State, log and spool paths all lead to the same foreign file, by symbolic or hard link, so
    // one comparison of its content covers the three ways of writing.
    fs::create_symlink(target, Collector::statePathFor(spoolFile));
    fs::create_hard_link(target, logPath);
    fs::create_symlink(target, spoolFile);
    auto c = started();
    printed(50);
    c->pass();
    EXPECT_EQ(readAll(target), "precious\n");
    EXPECT_FALSE(fs::is_symlink(Collector::statePathFor(spoolFile))) << "replaced by the collector's own file";
    EXPECT_EQ(c->keptRecords(), 1u) << "the spool file's link is refused, the record kept";
    // With the link gone, the next pass creates the spool file and writes the record that was kept
    // in memory.
    fs::remove(spoolFile);
    c->pass();
    EXPECT_EQ(recordIds(), std::vector<std::uint32_t> { 50 });
}

} // namespace
