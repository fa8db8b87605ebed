#pragma once

// The IPP requests the CUPS layer sends, each built in one place from what varies between
// its callers.

#include "ipp_handle.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace olm::ipp {

using Keywords = std::span<const char* const>;

// ipp://localhost/printers/NAME or /classes/NAME; cupsd takes any host name for its own.
std::string printerUri(const std::string& name, bool isClass);
std::string jobUri(std::uint32_t jobId);

// A request of op on the printer (or server, ServerUri) at uri, by the user libcups
// runs as.
Ipp printerRequest(ipp_op_t op, const std::string& uri);
// A request of op on one job, by the user libcups runs as.
Ipp jobRequest(ipp_op_t op, std::uint32_t jobId);

void addKeywords(ipp_t* request, const char* name, Keywords values);

// The whole server, as the target of a request on every queue.
inline constexpr const char* ServerUri = "ipp://localhost/";

// Get-Jobs on the queue (or server) at uri: which is "all", "not-completed" or "processing";
// first-job-id is left out without firstJobId, limit when 0.
Ipp getJobs(const std::string& uri, const char* which, Keywords attributes,
    std::optional<std::uint32_t> firstJobId = std::nullopt, int limit = 0);
Ipp getJobAttributes(std::uint32_t jobId, Keywords attributes);
Ipp getPrinterAttributes(const std::string& uri, Keywords attributes);

} // namespace olm::ipp
