#pragma once

// How the CUPS spooler reads cupsd's answers: the attributes it asks for, and the values of
// a job or queue that it takes from them.

#include "cups_mapping.h"
#include "ipp_request.h"
#include "spooler.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace olm::cupsattr {

// Of a job, as a look at it (and the fetch of a job first seen) asks for them.
extern const ipp::Keywords jobAttributes;
// Of a job in the history: only what tells its queue and how far it got.
extern const ipp::Keywords historyAttributes;
// Of every queue, as the queue list shows it.
extern const ipp::Keywords printerListAttributes;
// Of one queue: what its jobs do not carry.
extern const ipp::Keywords printerAttributes;

// The paper of a "media" value (possibly several keywords: a size and a tray) or of a
// "media-col" collection.
std::optional<cupsmap::Paper> paperOf(ipp_attribute_t* media, ipp_attribute_t* mediaCol);

struct Resolution {
    int x = 0, y = 0;
};
std::optional<Resolution> resolutionOf(ipp_attribute_t* attr);

// The spooler's error code for an IPP status of failure.
std::uint32_t errorForStatus(ipp_status_t status);

// A job's job-uuid as the follower keeps it; empty when missing or not of the form cupsd
// gives ("urn:uuid:" and 36 characters), so that no odd value reaches the collector's state.
std::string jobUuid(ipp_attribute_t* attr);

// The jobs of a Get-Jobs response with an id of at least firstJobId.
std::vector<HistoryEntry> readHistory(ipp_t* response, std::uint32_t firstJobId);

// Whether the job seen (made at created, with identity uuid) is the job the history holds now.
bool isStanding(std::int64_t created, const std::string& uuid, const HistoryEntry& standing);

} // namespace olm::cupsattr
