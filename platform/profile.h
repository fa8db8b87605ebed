#pragma once

// Private-profile (INI) files with the Windows semantics: sections and keys are matched
// without regard to letter case, blanks around names and values are trimmed, one pair of
// surrounding quotes is stripped from a value, values are cut at 2047 characters, and a
// missing file, section or key reads as the empty text. When a file holds two sections of
// the same name, only the first one is read and written. A write creates the file, the
// section and the key as needed. Each call opens and closes the file, so every change is
// on disk when the call returns.
//
// A write keeps the file's mode and owner, goes through a symbolic link to the file it
// names, never shows a concurrent reader an empty or half-written file, and loses no other
// process's write of another key (profile_io.h).
//
// Files are read as UTF-8; a file that is not valid UTF-8 is read as Windows-1252. Writes
// produce UTF-8 with CR LF line ends and keep every other line of the file as it was.

#include <filesystem>
#include <string>

namespace olm {

inline constexpr std::size_t kProfileValueMax = 2047;

std::string readProfileString(const std::filesystem::path& file, const std::string& section, const std::string& key);

// Returns false when the file cannot be written.
bool writeProfileString(
    const std::filesystem::path& file, const std::string& section, const std::string& key, const std::string& value);

// Text of a file decoded to UTF-8: kept as it is when it is valid UTF-8 (a byte-order mark
// is dropped), converted from Windows-1252 otherwise.
std::string decodeProfileText(const std::string& bytes);

} // namespace olm
