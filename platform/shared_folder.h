#pragma once

// Files that the service and the collector, running as root, open in folders that other
// accounts may write: jobs/, database/, report/ and archive/ are writable by the members of
// the installation's group, and those folders are not sticky. Whatever stands under a name
// there may have been put there by a member: a symbolic link to /etc/crontab, a hard link to
// a root-only file, a pipe that blocks the open.
//
// So every such file is opened relative to its folder's descriptor, its last name never
// followed, and is used only when the opened file is
//   - a regular file,
//   - with exactly one name (a second name is a hard link made from elsewhere), and
//   - owned by root, by this process's own account, or carrying the folder's group (the
//     folders are set-group-id, so every file made in them, by root or by a member, carries
//     that group; a planted link to a file elsewhere does not).
// Otherwise it is refused, untouched, with the reason for a message that names the file. The checks run on
// the opened descriptor, so a name swapped between a check and an open changes nothing.
//
// The folder itself is trusted: it stands in the application folder, which only root may
// change, so its own name cannot be replaced by a member.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace olm {

enum class SharedOpen {
    Read, // an existing file, read only
    Append, // created when missing; writes go to its end
    ReadAppend, // as Append, and readable
    ReadWrite, // created when missing; read and written anywhere
};

enum class SharedOpenResult {
    Ok,
    Missing, // no such file (only for Read)
    Busy, // locked by another process (only from the lock-taking callers)
    Refused, // something stands under the name that is not a file of ours
    Failed, // an I/O error, no rights, no folder
};

// One file in a shared folder, held open; closed by the destructor.
class SharedFile {
public:
    ~SharedFile();
    SharedFile(const SharedFile&) = delete;
    SharedFile& operator=(const SharedFile&) = delete;

    // error says why when the result is not Ok (the caller names the file).
    static std::unique_ptr<SharedFile> open(
        const std::filesystem::path& path, SharedOpen mode, SharedOpenResult& result, std::string& error);

    const std::filesystem::path& path() const { return m_path; }
    std::uint64_t size() const;
    // The whole file from its start; false with the reason in error.
    bool readAll(std::string& bytes, std::string& error);
    // Appends all of bytes (Append modes); false with the reason in error.
    bool append(std::string_view bytes, std::string& error);
    // Cuts the file to size bytes.
    bool resize(std::uint64_t size, std::string& error);
    bool sync(std::string& error);

    struct Handle;

private:
    SharedFile() = default;
    std::filesystem::path m_path;
    std::unique_ptr<Handle> m_handle;
};

// Checks what stands under a name that another library opens by itself (the SQLite file and
// the journals SQLite keeps beside it): not a link, a regular file of one name and of an
// accepted owner as above. A missing file passes when mayBeMissing. False with the reason in
// error. This looks at the name, not at a descriptor: it closes what the library itself
// would follow or write through, and is no guard against a name swapped after it returns.
bool checkSharedName(const std::filesystem::path& path, bool mayBeMissing, std::string& error);

// Whether the kernel refuses hard links to files their maker may not write (Linux's
// fs.protected_hardlinks): without it, a member of the group could link a root-only file
// under a name that a library opens without the checks above.
bool hardLinksProtected();

// A new file written in full and only then given its name: while it is written it has no
// name (or a private one) that another account could open or swap, and the name is given to
// the written file by its descriptor. What stood under the name is never written through:
// with Existing::Refuse it is left alone and the file is refused; with Existing::Replace the
// name itself is replaced (a link standing there is replaced, its target untouched).
class NewSharedFile {
public:
    enum class Existing { Refuse, Replace };

    NewSharedFile();
    ~NewSharedFile(); // abandons an uncommitted file
    NewSharedFile(const NewSharedFile&) = delete;
    NewSharedFile& operator=(const NewSharedFile&) = delete;

    // mode: the new file's permissions (less the umask; POSIX only).
    bool open(const std::filesystem::path& path, std::string& error, Existing existing = Existing::Refuse,
        unsigned mode = 0640);
    bool write(std::string_view bytes, std::string& error);
    // Syncs the bytes and gives the file its name.
    bool commit(std::string& error);
    void cancel();

    struct Handle;

private:
    std::filesystem::path m_path;
    std::unique_ptr<Handle> m_handle;
};

} // namespace olm
