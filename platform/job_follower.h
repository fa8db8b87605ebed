#pragma once

// Follows a spooler's job history from one look to the next, for every reader that must see
// each job that printed exactly once (the collector) or each job's end (the queue monitor),
// also a job that started and finished between two looks.
//
// Job ids only grow within one numbering, and ended jobs stay in the history for a while. So
// a look costs the same however long the history is: the jobs past the highest id seen, plus
// the jobs the reader still follows (open ones, or ones it could not settle yet). A spooler
// that numbers its jobs afresh (its state wiped, or a crash that forgets the last ids, after
// which cupsd hands them out again) is told by a job at or below the highest id seen that is
// not the job seen under that id: another lasting identity (job-uuid) where the spooler gives
// one, else a later time of creation; the follower then goes on from the first job of the new
// numbering and says so.
//
// Where it stands (FollowerState) is plain data, so that a reader can keep it on disk and a
// successor go on from it. Not thread-safe; it belongs to the thread of its spooler.

#include "spooler.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace olm {

struct FollowerState {
    // Every job up to this id was looked at (listed to the reader); 0: none yet.
    std::uint32_t lastSeen = 0;
    // When that job was made, by the spooler's clock (0: not known), and when this machine
    // saw it (seconds since the epoch): what a job made later under a reused id is told by.
    std::int64_t lastSeenCreated = 0;
    std::int64_t lastSeenAt = 0;
    // The ids seen that were made in the same second as lastSeen: a job made in that second
    // under another id below it was numbered afresh (the spooler's clock counts seconds).
    std::set<std::uint32_t> sameSecond;
    // The lasting identity of the newest ids seen (up to kKeptIdentities of them, lastSeen
    // among them): an id handed out again within the same second is told by it.
    std::map<std::uint32_t, std::string> identities;
    // Jobs up to lastSeen that the reader still follows, with their queue.
    std::map<std::uint32_t, std::string> followed;

    bool operator==(const FollowerState&) const = default;
};

class JobFollower {
public:
    static constexpr std::size_t kKeptIdentities = 64;

    // Ids the history no longer holds, by queue name (empty: not known).
    using Gaps = std::map<std::string, std::vector<std::uint32_t>>;

    struct Look {
        std::uint32_t error = spoolerr::Success; // the spooler's error; nothing else is set then
        bool baseline = false; // the first look of a follower without a state: jobs holds the open ones
        // The spooler numbers its jobs afresh: the followed jobs from this id on are dropped
        // (they are in gaps), those below it followed on, and the look goes on from this job
        // of the new numbering.
        std::optional<std::uint32_t> renumberedFrom;
        // The followed jobs as they are now (a job no longer in the history comes as Gone),
        // then the jobs past lastSeen, each group in id order.
        std::vector<HistoryEntry> jobs;
        // New ids below the newest listed that the history no longer holds, and followed jobs
        // dropped by a numbering started afresh.
        Gaps gaps;
        bool ok() const { return error == spoolerr::Success; }
    };

    explicit JobFollower(Spooler& spooler);

    // Goes on from where an earlier follower stood, instead of taking a baseline.
    void resume(const FollowerState& state);
    // Takes the baseline now rather than at the first look (the moment a reader starts):
    // the jobs open now are followed and listed by the next look. A spooler error is returned;
    // the first look then tries again.
    std::uint32_t startNow();
    const FollowerState& state() const { return m_state; }
    bool started() const { return m_started; }

    // One look. A failed look changes nothing. Without a state, the first look takes the
    // baseline: jobs that had ended are left alone, the open ones are listed and followed.
    Look look();

    // What the reader made of one listed job. A job past lastSeen moves lastSeen to it (so
    // new jobs are settled in id order; one not settled comes again in the next look, with
    // those after it); follow keeps the job in every later look until it is settled without.
    void settle(const HistoryEntry& job, bool follow);
    // Stops following a job (recorded meanwhile).
    void forget(std::uint32_t jobId) { m_state.followed.erase(jobId); }

private:
    bool takeBaseline(Look& look);
    bool checkNumbering(Look& look);
    // The highest id below `below` that the history holds (0: none), with its time of creation.
    bool highestBelow(std::uint32_t below, std::uint32_t& id, std::int64_t& created, std::string& uuid, Look& look);
    // The lowest id up to `upTo` of a job made after the newest seen.
    bool lowestMadeAfter(std::uint32_t upTo, std::uint32_t& id, Look& look);
    std::int64_t newestSeenTime() const;
    // A job of the history with this id, time of creation and identity was made after the
    // newest seen.
    bool madeAfterNewestSeen(std::uint32_t id, std::int64_t created, const std::string& uuid) const;
    // The job under this id is another one than the job seen under it (false: not known).
    bool otherThanSeen(std::uint32_t id, const std::string& uuid) const;
    void keepIdentity(std::uint32_t id, const std::string& uuid);
    void renumbered(std::uint32_t firstNew, Look& look);

    Spooler& m_spooler;
    FollowerState m_state;
    bool m_started = false;
    // While the job lastSeen is gone from the history (a spooler that keeps none, or one that
    // lost it): the highest id below it that the history held then. No job of the same
    // numbering can appear between the two, so one that does was numbered afresh.
    std::uint32_t m_floorFor = 0; // the lastSeen the floor belongs to
    std::uint32_t m_floor = 0;
};

} // namespace olm
