#include "job_follower.h"

#include <algorithm>
#include <ctime>
#include <set>

namespace olm {

namespace {

std::int64_t now()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

} // namespace

JobFollower::JobFollower(Spooler& spooler)
    : m_spooler(spooler)
{
}

void JobFollower::resume(const FollowerState& state)
{
    m_state = state;
    m_started = true;
    m_floorFor = 0;
}

std::uint32_t JobFollower::startNow()
{
    Look ignored;
    return takeBaseline(ignored) ? spoolerr::Success : ignored.error;
}

std::int64_t JobFollower::newestSeenTime() const
{
    return m_state.lastSeenCreated > 0 ? m_state.lastSeenCreated : m_state.lastSeenAt;
}

bool JobFollower::otherThanSeen(std::uint32_t id, const std::string& uuid) const
{
    if (uuid.empty())
        return false;
    const auto seen = m_state.identities.find(id);
    return seen != m_state.identities.end() && !seen->second.empty() && seen->second != uuid;
}

void JobFollower::keepIdentity(std::uint32_t id, const std::string& uuid)
{
    if (uuid.empty())
        return;
    m_state.identities[id] = uuid;
    while (m_state.identities.size() > kKeptIdentities)
        m_state.identities.erase(m_state.identities.begin());
}

bool JobFollower::madeAfterNewestSeen(std::uint32_t id, std::int64_t created, const std::string& uuid) const
{
    // The identity, where both are known, settles it whatever the clock says.
    if (!uuid.empty()) {
        const auto seen = m_state.identities.find(id);
        if (seen != m_state.identities.end() && !seen->second.empty())
            return seen->second != uuid;
    }
    const std::int64_t seenAt = newestSeenTime();
    if (created > seenAt)
        return true;
    // Made in the same second: new unless it is one of the jobs seen made in that second.
    return created > 0 && created == m_state.lastSeenCreated && !m_state.sameSecond.contains(id);
}

JobFollower::Look JobFollower::look()
{
    Look look;
    const FollowerState before = m_state;
    const bool wasStarted = m_started;
    auto fail = [&](std::uint32_t error) {
        // A failed look changes nothing: the next one starts from the same place.
        m_state = before;
        m_started = wasStarted;
        Look failed;
        failed.error = error;
        return failed;
    };

    if (!m_started) {
        if (!takeBaseline(look))
            return fail(look.error);
    } else if (!checkNumbering(look)) {
        return fail(look.error);
    }

    // The followed jobs: where are they now? One small request for all open ones; a job that
    // is no longer open is asked for alone, so that its end is read from the history.
    if (!m_state.followed.empty() && !look.baseline) {
        auto open = m_spooler.openJobs();
        if (!open.ok())
            return fail(open.error);
        std::map<std::uint32_t, HistoryEntry> states;
        for (const auto& entry : open.value)
            states[entry.JobId] = entry;
        for (const auto& [id, queue] : m_state.followed) {
            auto found = states.find(id);
            HistoryEntry entry { id, queue, JobPhase::Gone, 0, 0 };
            if (found != states.end()) {
                entry = found->second;
            } else {
                auto one = m_spooler.historyEntry(id);
                if (!one.ok())
                    return fail(one.error);
                if (one.value)
                    entry = *one.value;
            }
            if (entry.printerName.empty())
                entry.printerName = queue;
            look.jobs.push_back(std::move(entry));
        }
    }

    // The jobs past the highest id seen.
    auto history = m_spooler.jobHistory(m_state.lastSeen + 1);
    if (!history.ok())
        return fail(history.error);
    std::set<std::uint32_t> listed;
    std::uint32_t highest = 0;
    for (const auto& entry : history.value) {
        if (entry.JobId <= m_state.lastSeen || !listed.insert(entry.JobId).second)
            continue;
        highest = std::max(highest, entry.JobId);
        look.jobs.push_back(entry);
    }
    // Ids below the newest one listed that the history does not hold: ended and purged
    // before this look (a spooler that keeps no history, or a history limit).
    for (std::uint32_t id = m_state.lastSeen + 1; id < highest && id != 0; ++id) {
        if (!listed.contains(id))
            look.gaps[std::string()].push_back(id);
    }
    return look;
}

bool JobFollower::takeBaseline(Look& look)
{
    // The highest id of the history, found by doubling and halving first-job-id: a few small
    // requests even for a long history.
    std::uint32_t low = 0; // known to exist (0: nothing)
    std::int64_t lowCreated = 0;
    std::string lowUuid;
    std::uint32_t probe = 1;
    for (;;) {
        std::int64_t created = 0;
        std::string uuid;
        auto first = m_spooler.firstJobFrom(probe, &created, &uuid);
        if (!first.ok()) {
            look.error = first.error;
            return false;
        }
        if (first.value == 0)
            break;
        low = first.value;
        lowCreated = created;
        lowUuid = std::move(uuid);
        if (probe > 0x40000000u)
            break;
        probe = std::max(low + 1, probe * 2);
    }
    std::uint32_t high = probe; // no job at or above high
    while (low + 1 < high) {
        const std::uint32_t mid = low + (high - low) / 2;
        std::int64_t created = 0;
        std::string uuid;
        auto first = m_spooler.firstJobFrom(mid, &created, &uuid);
        if (!first.ok()) {
            look.error = first.error;
            return false;
        }
        if (first.value == 0) {
            high = mid;
        } else {
            low = first.value;
            lowCreated = created;
            lowUuid = std::move(uuid);
        }
    }
    // The jobs open now are followed; those that had ended are left alone.
    auto open = m_spooler.openJobs();
    if (!open.ok()) {
        look.error = open.error;
        return false;
    }
    m_state = FollowerState {};
    m_state.lastSeen = low;
    m_state.lastSeenCreated = lowCreated;
    m_state.lastSeenAt = now();
    keepIdentity(low, lowUuid);
    for (const auto& entry : open.value) {
        if (entry.JobId == 0 || entry.JobId > low)
            continue; // arrived meanwhile: listed below as new
        m_state.followed[entry.JobId] = entry.printerName;
        look.jobs.push_back(entry);
    }
    m_started = true;
    m_floorFor = 0;
    look.baseline = true;
    return true;
}

bool JobFollower::highestBelow(
    std::uint32_t below, std::uint32_t& id, std::int64_t& created, std::string& uuid, Look& look)
{
    std::uint32_t low = 0;
    std::int64_t lowCreated = 0;
    std::string lowUuid;
    std::uint32_t high = below;
    // Each probe either finds a job below `below` (and jumps to it) or halves the range.
    while (low + 1 < high) {
        const std::uint32_t mid = low + (high - low) / 2;
        std::int64_t madeAt = 0;
        std::string identity;
        auto first = m_spooler.firstJobFrom(mid, &madeAt, &identity);
        if (!first.ok()) {
            look.error = first.error;
            return false;
        }
        if (first.value != 0 && first.value < below) {
            low = first.value;
            lowCreated = madeAt;
            lowUuid = std::move(identity);
        } else {
            high = mid;
        }
    }
    id = low;
    created = lowCreated;
    uuid = std::move(lowUuid);
    return true;
}

bool JobFollower::lowestMadeAfter(std::uint32_t upTo, std::uint32_t& id, Look& look)
{
    // Within the history, old jobs have the lower ids and new ones the higher: the first id
    // from which on the first job was made after the newest seen. A job whose time of creation the
    // spooler leaves out counts as old (cupsd leaves it out for jobs of its history).
    auto isNew = [&](std::uint32_t from, std::uint32_t& found, bool& ok) {
        std::int64_t madeAt = 0;
        std::string identity;
        auto first = m_spooler.firstJobFrom(from, &madeAt, &identity);
        ok = first.ok();
        if (!ok) {
            look.error = first.error;
            return false;
        }
        found = first.value;
        return first.value == 0 || madeAfterNewestSeen(first.value, madeAt, identity);
    };
    std::uint32_t lo = 1, hi = upTo + 1;
    while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        std::uint32_t found = 0;
        bool ok = true;
        const bool fresh = isNew(mid, found, ok);
        if (!ok)
            return false;
        if (fresh)
            hi = mid;
        else
            lo = std::max(mid + 1, found + 1);
    }
    std::uint32_t found = 0;
    bool ok = true;
    isNew(lo, found, ok);
    if (!ok)
        return false;
    id = found != 0 ? found : lo;
    return true;
}

void JobFollower::renumbered(std::uint32_t firstNew, Look& look)
{
    // Followed jobs below the new first one are of the old numbering and kept their ids: a
    // crash forgets only the newest jobs, and cupsd prints the ones it kept (held, waiting or
    // interrupted) after its restart; they are followed on. Those from it on are lost, or their
    // ids name new jobs now.
    for (auto it = m_state.followed.lower_bound(firstNew); it != m_state.followed.end();) {
        look.gaps[it->second].push_back(it->first);
        it = m_state.followed.erase(it);
    }
    // The identities from the new first id on were those of jobs now lost.
    m_state.identities.erase(m_state.identities.lower_bound(firstNew), m_state.identities.end());
    m_state.lastSeen = firstNew > 0 ? firstNew - 1 : 0;
    // Every job below the new first one is older than this moment.
    m_state.lastSeenCreated = 0;
    m_state.sameSecond.clear();
    m_state.lastSeenAt = now();
    m_floorFor = 0;
    look.renumberedFrom = firstNew;
}

bool JobFollower::checkNumbering(Look& look)
{
    if (m_state.lastSeen == 0)
        return true; // nothing seen yet: every job is new
    const std::int64_t seenAt = newestSeenTime();

    if (m_floorFor == m_state.lastSeen) {
        // The job lastSeen was gone, and nothing of the same numbering can appear between the
        // floor and it: a job there was numbered afresh.
        std::int64_t created = 0;
        auto next = m_spooler.firstJobFrom(m_floor + 1, &created, nullptr);
        if (!next.ok()) {
            look.error = next.error;
            return false;
        }
        if (next.value != 0 && next.value <= m_state.lastSeen)
            renumbered(next.value, look);
        return true;
    }

    std::int64_t created = 0;
    std::string uuid;
    auto at = m_spooler.firstJobFrom(m_state.lastSeen, &created, &uuid);
    if (!at.ok()) {
        look.error = at.error;
        return false;
    }
    if (at.value == m_state.lastSeen) {
        if (otherThanSeen(at.value, uuid) || (created > 0 && seenAt > 0 && created > seenAt)) {
            // The id seen last belongs to another job, or to one made after it was seen: reused.
            std::uint32_t first = 0;
            if (!lowestMadeAfter(m_state.lastSeen, first, look))
                return false;
            renumbered(first, look);
        } else {
            if (created > 0 && m_state.lastSeenCreated == 0)
                m_state.lastSeenCreated = created;
            // A place resumed without the identity (from the spool file) learns it here.
            if (!m_state.identities.contains(at.value))
                keepIdentity(at.value, uuid);
        }
        return true;
    }

    // The job seen last is gone: purged (a spooler that keeps no history), or lost with the
    // spooler's state. The newest job below it tells which.
    std::uint32_t below = 0;
    std::int64_t belowCreated = 0;
    std::string belowUuid;
    if (!highestBelow(m_state.lastSeen, below, belowCreated, belowUuid, look))
        return false;
    if (below != 0 && madeAfterNewestSeen(below, belowCreated, belowUuid)) {
        std::uint32_t first = 0;
        if (!lowestMadeAfter(below, first, look))
            return false;
        renumbered(first, look);
        return true;
    }
    m_floorFor = m_state.lastSeen;
    m_floor = below;
    return true;
}

void JobFollower::settle(const HistoryEntry& job, bool follow)
{
    if (job.JobId == 0)
        return;
    if (job.JobId > m_state.lastSeen) {
        if (job.created <= 0 || job.created != m_state.lastSeenCreated)
            m_state.sameSecond.clear();
        if (job.created > 0 && m_state.sameSecond.size() < 256)
            m_state.sameSecond.insert(job.JobId);
        m_state.lastSeen = job.JobId;
        m_state.lastSeenCreated = job.created;
        m_state.lastSeenAt = now();
        keepIdentity(job.JobId, job.uuid);
        m_floorFor = 0;
    }
    if (follow)
        m_state.followed[job.JobId] = job.printerName;
    else
        m_state.followed.erase(job.JobId);
}

} // namespace olm
