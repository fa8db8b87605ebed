#pragma once

// The flags beside the language menu's items: Brazil for "pt_BR", the United Kingdom for
// "en", Spain for "es". Drawn here, at the sizes menus and high-density screens ask for.
// GUI thread only.

#include <QIcon>
#include <QString>

namespace olm {

// The flag of a language; a null icon for a code outside the three (compared exactly).
QIcon languageFlag(const QString& code);

} // namespace olm
