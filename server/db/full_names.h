#pragma once

// The full name a new user row gets: what the system's user database says of the account,
// made fit to be shown and stored.

#include <QString>
#include <functional>

namespace olm {

// The full name of a user name, or the empty text when there is none to give.
using FullNameLookup = std::function<QString(const QString& userName)>;

// Width of Usuario.Usuario_Nome, in characters.
inline constexpr int kUserNameColumnWidth = 50;

// The system's user database (the platform layer's accountFullName): its bytes read as
// UTF-8, or as Latin-1 when they are not (entries of older passwd files), then cleaned.
QString systemFullName(const QString& userName);

// A full name as it may be stored: control characters and line separators become blanks,
// the marks that reorder text on the screen go, runs of blanks become one, none at either
// end, cut to the column's width without splitting a character. The empty text when nothing
// is left.
QString cleanFullName(const QString& name);

} // namespace olm
