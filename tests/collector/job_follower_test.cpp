// The job-history follower shared by the collector and the queue monitor, on a scripted
// spooler: where a look starts, what it lists, and how a numbering started afresh is told.

#include "job_follower.h"
#include "spooler_fake.h"

#include <gtest/gtest.h>

using namespace olm;

namespace {

std::vector<std::uint32_t> ids(const JobFollower::Look& look)
{
    std::vector<std::uint32_t> out;
    for (const auto& job : look.jobs)
        out.push_back(job.JobId);
    return out;
}

void settleAll(JobFollower& follower, const JobFollower::Look& look)
{
    for (const auto& job : look.jobs)
        follower.settle(job, job.phase == JobPhase::Waiting);
}

// A follower that saw jobs 1..10 (made at 100..109) and settled them all.
FollowerState sawTen()
{
    FollowerState state;
    state.lastSeen = 10;
    state.lastSeenCreated = 109;
    state.lastSeenAt = 110;
    state.sameSecond = { 9, 10 }; // 9 and 10 were both made at 109
    return state;
}

struct Job {
    std::uint32_t id;
    std::int64_t created;
    JobPhase phase = JobPhase::Printed;
};

TEST(JobFollower, ANumberingStartedAfreshIsToldAndFollowedFromItsFirstJob)
{
    struct Case {
        const char* what;
        std::vector<Job> history; // as the spooler holds it at the look
        std::optional<std::uint32_t> renumberedFrom;
        std::vector<std::uint32_t> listed;
    };
    std::vector<Job> old;
    for (std::uint32_t id = 1; id <= 10; ++id)
        old.push_back({ id, 99 + id });
    old[8].created = 109;
    auto with = [](std::vector<Job> jobs, std::vector<Job> more) {
        jobs.insert(jobs.end(), more.begin(), more.end());
        return jobs;
    };
    const std::vector<Job> survivors(old.begin(), old.begin() + 7); // 8..10 lost in a crash
    const Case cases[] = {
        { "the same numbering: new jobs after the newest seen", with(old, { { 11, 120 }, { 12, 121 } }), std::nullopt,
            { 11, 12 } },
        { "state wiped: new jobs below the newest seen", { { 1, 200 }, { 2, 201 }, { 3, 202 } }, 1, { 1, 2, 3 } },
        { "state wiped: the new numbering already past the newest seen",
            { { 1, 200 }, { 2, 201 }, { 9, 202 }, { 10, 203 }, { 12, 204 } }, 1, { 1, 2, 9, 10, 12 } },
        { "a crash forgot the last ids and hands them out again", with(survivors, { { 8, 200 }, { 9, 201 } }), 8,
            { 8, 9 } },
        { "a crash's reused ids already past the newest seen",
            with(survivors, { { 8, 200 }, { 9, 201 }, { 10, 202 }, { 11, 203 } }), 8, { 8, 9, 10, 11 } },
        { "a spooler that keeps no history: only new jobs above", { { 11, 300, JobPhase::Printing } }, std::nullopt,
            { 11 } },
        { "nothing new", old, std::nullopt, {} },
        { "state wiped within the second the newest seen was made", { { 1, 109 }, { 2, 109 } }, 1, { 1, 2 } },
        { "the newest seen purged, an older job of its second still there",
            std::vector<Job>(old.begin(), old.begin() + 9), std::nullopt, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSpooler spooler;
        for (const auto& job : c.history)
            spooler.setHistoryJob(job.id, "Q", job.phase, 1, PageSource::Document, job.created);
        JobFollower follower(spooler);
        follower.resume(sawTen());
        const auto look = follower.look();
        ASSERT_TRUE(look.ok());
        EXPECT_EQ(look.renumberedFrom, c.renumberedFrom);
        EXPECT_EQ(ids(look), c.listed);
    }
}

// cupsd's clock counts whole seconds: a crash and a restart within the second the newest seen
// job was made hand out its ids again to jobs made in that same second. Their job-uuid tells
// them, for the newest id seen and for those below it.
TEST(JobFollower, IdsHandedOutAgainWithinTheSameSecondAreToldByTheirIdentity)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::uint32_t, std::string>> after; // ids 1..7 stay; then these, all made at 109
        std::optional<std::uint32_t> renumberedFrom;
        std::vector<std::uint32_t> listed;
    };
    const Case cases[] = {
        { "the newest seen itself handed out again", { { 8, "u8" }, { 9, "u9" }, { 10, "new-10" } }, 10, { 10 } },
        { "9 and 10 lost, 9 handed out again", { { 8, "u8" }, { 9, "new-9" } }, 9, { 9 } },
        { "8 to 10 lost, 8 and 9 handed out again", { { 8, "new-8" }, { 9, "new-9" } }, 8, { 8, 9 } },
        { "the same jobs: nothing new", { { 8, "u8" }, { 9, "u9" }, { 10, "u10" } }, std::nullopt, {} },
        { "the same jobs and a new one", { { 8, "u8" }, { 9, "u9" }, { 10, "u10" }, { 11, "u11" } }, std::nullopt,
            { 11 } },
        { "10 purged, 9 is still the one seen", { { 8, "u8" }, { 9, "u9" } }, std::nullopt, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSpooler spooler;
        FollowerState state = sawTen();
        for (std::uint32_t id = 1; id <= 10; ++id)
            state.identities[id] = "u" + std::to_string(id);
        state.sameSecond = { 8, 9, 10 };
        for (std::uint32_t id = 1; id <= 7; ++id)
            spooler.setHistoryJob(id, "Q", JobPhase::Printed, 1, PageSource::Document, 100, "u" + std::to_string(id));
        for (const auto& [id, uuid] : c.after)
            spooler.setHistoryJob(id, "Q", JobPhase::Printed, 1, PageSource::Document, 109, uuid);
        JobFollower follower(spooler);
        follower.resume(state);
        auto look = follower.look();
        ASSERT_TRUE(look.ok());
        EXPECT_EQ(look.renumberedFrom, c.renumberedFrom);
        EXPECT_EQ(ids(look), c.listed);
        settleAll(follower, look);
        // The identities of the jobs lost went with them: the next look finds nothing new.
        look = follower.look();
        EXPECT_FALSE(look.renumberedFrom);
        EXPECT_TRUE(look.jobs.empty());
    }

    // The identities kept are bounded: the newest ids, lastSeen among them.
    FakeSpooler spooler;
    JobFollower follower(spooler);
    ASSERT_EQ(follower.startNow(), spoolerr::Success);
    for (std::uint32_t id = 1; id <= 200; ++id) {
        spooler.setHistoryJob(id, "Q", JobPhase::Printed, 1, PageSource::Document, 500, "u" + std::to_string(id));
        follower.settle(spooler.history.back(), false);
    }
    EXPECT_EQ(follower.state().identities.size(), JobFollower::kKeptIdentities);
    EXPECT_EQ(follower.state().identities.rbegin()->first, 200u);
}

// After a crash cupsd keeps the older jobs and prints those still open; only the newest ids
// are handed out again. The followed jobs below the new numbering are followed on, not given up.
TEST(JobFollower, FollowedJobsThatACrashKeptAreFollowedOn)
{
    FakeSpooler spooler;
    for (std::uint32_t id = 1; id <= 7; ++id)
        spooler.setHistoryJob(id, id == 3 ? "Held" : "Q", id == 3 ? JobPhase::Waiting : JobPhase::Printed, 1,
            PageSource::Document, 99 + id);
    spooler.setHistoryJob(8, "Q", JobPhase::Printed, 1, PageSource::Document, 200); // made after the crash
    FollowerState state = sawTen();
    state.followed = { { 3, "Held" }, { 9, "Lost" } };
    JobFollower follower(spooler);
    follower.resume(state);
    auto look = follower.look();
    ASSERT_TRUE(look.ok());
    EXPECT_EQ(look.renumberedFrom, std::optional<std::uint32_t>(8));
    EXPECT_EQ(ids(look), (std::vector<std::uint32_t> { 3, 8 }));
    EXPECT_EQ(look.gaps, (JobFollower::Gaps { { "Lost", { 9 } } }));
    settleAll(follower, look);
    EXPECT_EQ(follower.state().followed, (std::map<std::uint32_t, std::string> { { 3, "Held" } }));

    // It prints at last: listed as it is now.
    spooler.setHistoryJob(3, "Held", JobPhase::Printed, 1, PageSource::Document, 102);
    look = follower.look();
    ASSERT_TRUE(look.ok());
    EXPECT_FALSE(look.renumberedFrom);
    ASSERT_EQ(ids(look), std::vector<std::uint32_t> { 3 });
    EXPECT_EQ(look.jobs[0].phase, JobPhase::Printed);
}

TEST(JobFollower, WhileTheNewestSeenIsGoneAJobBelowItIsANewNumberingAndOneAboveIsNot)
{
    FakeSpooler spooler; // keeps no history: every job seen has gone
    JobFollower follower(spooler);
    follower.resume(sawTen());
    auto look = follower.look();
    ASSERT_TRUE(look.ok());
    EXPECT_TRUE(look.jobs.empty());
    const int probes = spooler.firstJobFromCalls;
    look = follower.look();
    EXPECT_EQ(spooler.firstJobFromCalls, probes + 1) << "the floor below it is searched once, then probed";

    spooler.setHistoryJob(11, "Q", JobPhase::Printing, 1, PageSource::Document, 300);
    look = follower.look();
    EXPECT_FALSE(look.renumberedFrom);
    EXPECT_EQ(ids(look), std::vector<std::uint32_t> { 11 });
    settleAll(follower, look);
    spooler.removeHistoryJob(11);

    // Gone again, then cupsd comes back without its jobs and numbers from 1.
    look = follower.look();
    EXPECT_FALSE(look.renumberedFrom);
    spooler.setHistoryJob(1, "Q", JobPhase::Printed, 1, PageSource::Document, 400);
    look = follower.look();
    EXPECT_EQ(look.renumberedFrom, std::optional<std::uint32_t>(1));
    EXPECT_EQ(ids(look), std::vector<std::uint32_t> { 1 });
}

TEST(JobFollower, AFollowedJobIsListedAsItIsNowAndGoneOnesNameTheirQueue)
{
    FakeSpooler spooler;
    spooler.setHistoryJob(5, "Laser", JobPhase::Printed, 1, PageSource::Document, 50);
    spooler.setHistoryJob(6, "Laser", JobPhase::Waiting, 1, PageSource::Document, 51);
    spooler.setHistoryJob(7, "Ink", JobPhase::Waiting, 1, PageSource::Document, 52);
    JobFollower follower(spooler);
    auto look = follower.look();
    ASSERT_TRUE(look.ok());
    EXPECT_TRUE(look.baseline);
    EXPECT_EQ(ids(look), (std::vector<std::uint32_t> { 6, 7 })) << "what ended before the start is not listed";
    settleAll(follower, look);

    spooler.setHistoryJob(6, "Laser", JobPhase::Printed, 1, PageSource::Document, 51);
    spooler.removeHistoryJob(7);
    spooler.setHistoryJob(10, "Laser", JobPhase::Printed, 1, PageSource::Document, 60);
    look = follower.look();
    ASSERT_EQ(ids(look), (std::vector<std::uint32_t> { 6, 7, 10 }));
    EXPECT_EQ(look.jobs[0].phase, JobPhase::Printed);
    EXPECT_EQ(look.jobs[1].phase, JobPhase::Gone);
    EXPECT_EQ(look.jobs[1].printerName, "Ink");
    EXPECT_EQ(look.gaps, (JobFollower::Gaps { { "", { 8, 9 } } }));
    settleAll(follower, look);
    EXPECT_EQ(follower.state().lastSeen, 10u);
    EXPECT_TRUE(follower.state().followed.empty());
}

TEST(JobFollower, AHeldJobDoesNotMakeEveryLookGrowWithTheHistory)
{
    std::uint64_t perLook[2] = {};
    for (std::uint32_t length : { 200u, 2000u }) {
        FakeSpooler spooler;
        for (std::uint32_t id = 1; id <= length; ++id)
            spooler.setHistoryJob(id, "Q", id == 3 ? JobPhase::Waiting : JobPhase::Printed, 1, PageSource::Document,
                static_cast<std::int64_t>(id));
        JobFollower follower(spooler);
        settleAll(follower, follower.look());
        const auto before = spooler.jobsListed;
        follower.look();
        perLook[length == 2000u] = spooler.jobsListed - before;
    }
    EXPECT_EQ(perLook[0], 1u) << "only the held job";
    EXPECT_EQ(perLook[1], perLook[0]);
}

TEST(JobFollower, AFailedLookChangesNothing)
{
    FakeSpooler spooler;
    spooler.setHistoryJob(12, "Q", JobPhase::Printed, 1, PageSource::Document, 200);
    JobFollower follower(spooler);
    FollowerState state = sawTen();
    state.followed[9] = "Q";
    follower.resume(state);
    spooler.historyError = spoolerr::SpoolerNotRunning;
    EXPECT_EQ(follower.look().error, spoolerr::SpoolerNotRunning);
    EXPECT_EQ(follower.state(), state);
    spooler.historyError = spoolerr::Success;
    const auto look = follower.look();
    ASSERT_TRUE(look.ok());
    EXPECT_EQ(ids(look), (std::vector<std::uint32_t> { 9, 12 }));
}

} // namespace
