#pragma once

// The full name the system's user database gives an account, for the user rows that the
// monitoring cycle creates. The names come from print jobs, and a job's user name is what
// the client claimed: it is attacker's input. So a name is handed to the user database only
// when it looks like an account name of the kinds the name services hand out (POSIX names,
// "user@domain", "DOMAIN\user"): no control character, no NUL that would cut it short into
// another account's name, no separator of the passwd format and none of the characters an
// LDAP search filter gives a meaning to.

#include <optional>
#include <string>
#include <string_view>

namespace olm {

// Whether name (UTF-8) may be looked up in the system's user database.
bool isAccountNameToLookUp(std::string_view name);

// The first comma-separated field of a GECOS text (the full name; the others are room,
// telephones and the like). Nothing when that field holds only blanks.
std::optional<std::string> fullNameOfGecos(std::string_view gecos);

// The full name of account name, as the user database gives it (its bytes unchanged, on
// Windows converted to UTF-8): on POSIX through getpwnam_r, that is through the name service
// switch (local files, LDAP, Active Directory through sssd or winbind), the first field of
// the account's GECOS; on Windows the account's full name on this machine, else on a domain
// controller of its domain. Nothing when the name is not one to look up, the account is
// unknown, it has no full name or the lookup fails. May block while a remote directory
// answers.
std::optional<std::string> accountFullName(std::string_view name);

} // namespace olm
