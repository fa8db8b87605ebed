#pragma once

// Small files that a root process keeps beside the job spool file, in a folder that other
// accounts may write to (the jobs folder is group-writable): the collector's place in the job
// history and its console log. None of them is ever opened through a link, and a file that
// another account put there in its place (a hard link to a system file) is replaced, never
// written to.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace olm {

enum class ReadResult {
    Ok,
    Missing, // there is no such file
    Failed, // it is there but cannot be read (a link, not a regular file, too large, an I/O error)
};

// Reads a whole file of at most maxBytes; error says why it failed.
ReadResult readSmallFile(
    const std::filesystem::path& path, std::size_t maxBytes, std::string& bytes, std::string& error);

// Replaces the file's contents in one step: a crash leaves either the old contents or the
// new ones, on disk (the bytes and the new name are synced before it returns). error says
// why it failed (a full disk, a missing folder, no rights…).
bool replaceFile(const std::filesystem::path& path, std::string_view bytes, std::string& error);

// Calls line() for every line of a text file (the line end not included), in order; false
// when it stops early because line() said so, or when the file cannot be read (missing
// included).
bool forEachLine(const std::filesystem::path& path, const std::function<bool(std::string_view)>& line);

// Appends to a log that stays bounded: when the file would pass maxBytes it becomes
// path + ".1" (replacing the older one) and a new file is started. False when it cannot be
// written; error says why.
bool appendToBoundedLog(
    const std::filesystem::path& path, std::string_view text, std::uint64_t maxBytes, std::string& error);

// A CRC-32 (the polynomial of zip and PNG) of the bytes, to tell a damaged file.
std::uint32_t checksum32(std::string_view bytes);

} // namespace olm
