#pragma once

// How profile files reach the disk; one implementation per platform. The profile logic
// (profile.cpp) reads a whole file and writes a whole file through these two calls.
//
// A write is a read-modify-write under an exclusive lock on the file, so two processes
// that write different keys at once both keep their key. It goes through a symbolic link
// to the file the link names, keeps that file's mode and owner, and never shows a reader
// an empty or half-written file: readers take a shared lock on the file, and where the
// platform allows, the new text is written beside the file and renamed over it.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace olm::profileio {

// The bytes of the file; nullopt when it is missing or cannot be read.
std::optional<std::string> readFile(const std::filesystem::path& file);

// Replaces the file's bytes with edit(current bytes), creating the file when it is
// missing (current is then empty). Returns false when the file cannot be written; the
// file is then as it was.
bool rewriteFile(const std::filesystem::path& file, const std::function<std::string(const std::string&)>& edit);

} // namespace olm::profileio
