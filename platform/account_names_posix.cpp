#include "account_names.h"

#include <cerrno>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace olm {

std::optional<std::string> accountFullName(std::string_view name)
{
    if (!isAccountNameToLookUp(name))
        return std::nullopt;
    const std::string account(name); // checked above: no NUL inside
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::size_t size = suggested > 0 ? static_cast<std::size_t>(suggested) : 4096;
    // A directory's entry may be larger than the suggestion: grow the buffer, within bounds,
    // as long as the lookup says it is too small.
    constexpr std::size_t kMaxBuffer = 1 << 20;
    for (;;) {
        std::vector<char> buffer(size);
        passwd entry {};
        passwd* found = nullptr;
        const int rc = getpwnam_r(account.c_str(), &entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE && size < kMaxBuffer) {
            size *= 2;
            continue;
        }
        if (rc != 0 || !found || !found->pw_gecos)
            return std::nullopt;
        return fullNameOfGecos(found->pw_gecos);
    }
}

} // namespace olm
