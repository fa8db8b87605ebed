#include "job_history.h"

#include <algorithm>

namespace olm {

void JobHistoryFollower::start(const std::vector<HistoryEntry>& history)
{
    m_started = true;
    m_settled.clear();
    m_queueOf.clear();
    if (history.empty()) {
        // Nothing tells where the job ids stand: the first job seen sets the baseline.
        m_first = 1;
        m_baseline = false;
        return;
    }
    std::uint32_t lowestOpen = 0;
    std::uint32_t highest = 0;
    for (const auto& entry : history) {
        highest = std::max(highest, entry.JobId);
        const bool open = entry.phase == JobPhase::Waiting || entry.phase == JobPhase::Printing;
        if (open && entry.JobId != 0 && (lowestOpen == 0 || entry.JobId < lowestOpen))
            lowestOpen = entry.JobId;
    }
    m_first = lowestOpen != 0 ? lowestOpen : highest + 1;
    m_baseline = true;
    // Between the lowest open job and the newest one, everything that is not open is
    // settled, missing ids included: they finished before the collector started.
    std::set<std::uint32_t> open;
    for (const auto& entry : history) {
        if (entry.JobId < m_first)
            continue;
        if (entry.phase == JobPhase::Waiting || entry.phase == JobPhase::Printing) {
            open.insert(entry.JobId);
            if (entry.phase == JobPhase::Waiting)
                m_queueOf[entry.JobId] = entry.printerName;
        }
    }
    for (std::uint32_t id = m_first; id <= highest && id != 0; ++id) {
        if (!open.contains(id))
            m_settled.insert(id);
    }
    advance();
}

JobHistoryFollower::Look JobHistoryFollower::look(const std::vector<HistoryEntry>& history)
{
    Look result;
    if (!m_started)
        start({});

    std::uint32_t lowestSeen = 0;
    std::uint32_t highestSeen = 0;
    std::set<std::uint32_t> present;
    for (const auto& entry : history) {
        if (entry.JobId == 0)
            continue;
        if (lowestSeen == 0 || entry.JobId < lowestSeen)
            lowestSeen = entry.JobId;
        if (entry.phase == JobPhase::Gone)
            continue;
        present.insert(entry.JobId);
        highestSeen = std::max(highestSeen, entry.JobId);
    }
    if (!m_baseline && lowestSeen != 0) {
        m_first = std::max(m_first, lowestSeen);
        m_baseline = true;
    }

    for (const auto& entry : history) {
        const std::uint32_t id = entry.JobId;
        if (id == 0 || id < m_first || m_settled.contains(id))
            continue;
        switch (entry.phase) {
        case JobPhase::Waiting:
            m_queueOf[id] = entry.printerName;
            break;
        case JobPhase::Printing:
        case JobPhase::Printed:
            result.toRecord.push_back(entry);
            break;
        case JobPhase::NeverPrinted:
            m_settled.insert(id);
            break;
        case JobPhase::Gone:
            if (present.contains(id))
                break;
            {
                auto known = m_queueOf.find(id);
                std::string queue = !entry.printerName.empty() ? entry.printerName
                    : known != m_queueOf.end()                 ? known->second
                                                               : std::string();
                result.gaps[queue].push_back(id);
            }
            highestSeen = std::max(highestSeen, id);
            m_settled.insert(id);
            break;
        }
    }

    // Ids below the newest one seen that the history does not hold any more.
    if (m_baseline) {
        for (std::uint32_t id = m_first; id < highestSeen && id != 0; ++id) {
            if (present.contains(id) || m_settled.contains(id))
                continue;
            auto known = m_queueOf.find(id);
            result.gaps[known != m_queueOf.end() ? known->second : std::string()].push_back(id);
            m_settled.insert(id);
        }
    }
    for (auto& [queue, ids] : result.gaps)
        std::sort(ids.begin(), ids.end());
    std::sort(result.toRecord.begin(), result.toRecord.end(),
        [](const HistoryEntry& a, const HistoryEntry& b) { return a.JobId < b.JobId; });
    advance();
    return result;
}

void JobHistoryFollower::settle(std::uint32_t jobId)
{
    if (jobId < m_first)
        return;
    m_settled.insert(jobId);
    advance();
}

void JobHistoryFollower::advance()
{
    while (!m_settled.empty() && *m_settled.begin() == m_first) {
        m_settled.erase(m_settled.begin());
        m_queueOf.erase(m_first);
        ++m_first;
    }
    // Anything below m_first is settled for good.
    m_settled.erase(m_settled.begin(), m_settled.lower_bound(m_first));
    m_queueOf.erase(m_queueOf.begin(), m_queueOf.lower_bound(m_first));
}

} // namespace olm
