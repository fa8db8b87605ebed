#pragma once

// One job record of the job spool file: 19 fields, each followed by "|", ending in CR LF.

#include "clock.h"
#include "spooler.h"

#include <string>

namespace olm {

// A text value as the record carries it: "(null)" for a missing string; "|" becomes "/",
// because the format has no escape and the reader assigns fields by position only; every
// control character (CR, LF, NUL, the other C0 controls, DEL, and the C1 controls in UTF-8)
// becomes a blank, because no name holds one and the importer sets aside a line with one.
std::string recordText(const std::optional<std::string>& value);

// The job as its record names it. A job prints on the queue it was found in and for someone,
// and the importer sets aside a record with an empty printer or user: a missing or blank
// printer name becomes the queue's name, a blank user name is written as a missing one.
JobInfo2 recordedJob(JobInfo2 job, const std::string& queueName);

// Pages times copies, saturated at the largest 32-bit count: a product never wraps round to
// a small number that would be charged instead.
std::uint32_t pagesTimesCopies(std::uint32_t pages, std::int32_t copies);

// The pages the record charges: TotalPages times the device mode's copies (saturated). A job
// without a device mode counts one copy.
std::uint32_t recordPages(const JobInfo2& job);

// The whole line, line end included. A job without a device mode gets paper size, length and
// width 0 and the flags "N".
std::string formatJobRecord(const JobInfo2& job, const LocalTime& now);

// The console dump of a recorded job; printerNumber counts from 1.
std::string formatJobDump(int printerNumber, const JobInfo2& job, const LocalTime& now);

// printf into a std::string.
std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace olm
