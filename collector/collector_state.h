#pragma once

// What the collector keeps beside the spool file (jobs/spoolcap.state) so that the next
// collector goes on where this one stopped: its place in the spooler's job history, and the
// jobs whose records it was about to append (an intent), which may or may not have reached
// the spool file when the process ended. A text file of a few lines with a checksum, so that
// a damaged or foreign file is told and never taken for a place in the history.

#include "job_follower.h"

#include <string>
#include <string_view>
#include <vector>

namespace olm {

struct RecordIntent {
    std::uint32_t jobId = 0;
    std::string queue;
    bool operator==(const RecordIntent&) const = default;
};

struct CollectorState {
    FollowerState follower;
    std::vector<RecordIntent> intents;
    // The spooler's change subscription this collector held (Spooler::changeSubscription):
    // a successor of a collector that was killed ends it.
    std::string subscription;
    bool operator==(const CollectorState&) const = default;
};

std::string formatCollectorState(const CollectorState& state);

// False when the text is not a whole state written by formatCollectorState; error says why.
bool parseCollectorState(std::string_view text, CollectorState& state, std::string& error);

// The start of the record line of that job, as the spool file holds it: "id|queue|".
std::string recordPrefix(std::uint32_t jobId, const std::string& queue);

} // namespace olm
