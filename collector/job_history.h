#pragma once

// Follows a spooler's job history from one look to the next, so that every job that
// printed is recorded exactly once, also one that started and finished between two looks.
//
// Job ids only grow. Every id below firstJobId() is settled (recorded, or known to need no
// record); above it, the follower remembers which ids are settled and which queue an open
// job was seen on. A look at the history since firstJobId() then tells which jobs to record
// now and which ids the history no longer holds (a gap: those jobs cannot be checked). Pure
// logic, no spooler calls; one thread.

#include "spooler.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace olm {

class JobHistoryFollower {
public:
    // Ids of jobs that the history no longer holds, by queue name (empty: not known).
    using Gaps = std::map<std::string, std::vector<std::uint32_t>>;

    struct Look {
        std::vector<HistoryEntry> toRecord; // printing or printed, not settled yet, in id order
        Gaps gaps;
    };

    // The starting point, from a look at the whole history when the collector starts: what
    // finished before is not replayed, jobs printing now are to be recorded, waiting jobs
    // are followed.
    void start(const std::vector<HistoryEntry>& history);

    // Where the next look at the history starts.
    std::uint32_t firstJobId() const { return m_first; }

    // What a look at the history since firstJobId() asks for. Jobs that need no record
    // (never printed) and the gaps are settled by it; the jobs to record stay open until
    // settle() is called for them, so that a job whose record failed is tried again.
    Look look(const std::vector<HistoryEntry>& history);

    // The job is recorded, or will never need to be.
    void settle(std::uint32_t jobId);

private:
    void advance();

    bool m_started = false;
    bool m_baseline = false; // false until the first id is known: nothing below it is a gap
    std::uint32_t m_first = 1;
    std::set<std::uint32_t> m_settled; // ids >= m_first
    std::map<std::uint32_t, std::string> m_queueOf; // open jobs seen waiting, by id
};

} // namespace olm
