#pragma once

// One job record of the job spool file: 19 fields, each followed by "|", ending in CR LF.

#include "clock.h"
#include "spooler.h"

#include <string>

namespace olm {

// A text value as the record carries it: "(null)" for a missing string; "|" becomes "/" and
// CR or LF become a blank, because the format has no escape and the reader assigns fields
// by position only.
std::string recordText(const std::optional<std::string>& value);

// The pages the record charges: TotalPages times the device mode's copies, computed in 32
// bits as the spooler's types give them. A job without a device mode counts one copy.
std::uint32_t recordPages(const JobInfo2& job);

// The whole line, line end included. A job without a device mode gets paper size, length and
// width 0 and the flags "N".
std::string formatJobRecord(const JobInfo2& job, const LocalTime& now);

// The console dump of a recorded job; printerNumber counts from 1.
std::string formatJobDump(int printerNumber, const JobInfo2& job, const LocalTime& now);

// printf into a std::string.
std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace olm
