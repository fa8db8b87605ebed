#pragma once

// The two process-wide values that every language file path is built from: the application
// folder and the current language code. The configuration sets both at start and the
// language switch changes the code; each lookup reads them anew, so a change applies to
// the very next lookup. Safe to read and set from any thread.

#include <QString>

namespace olm::i18n {

// The folder that holds "language/"; a trailing separator is optional. Until it is set
// (or when it is set empty), the folder of the running executable is used.
void setAppFolder(const QString& folder);
QString appFolder();

// "pt_BR", "en" or "es". Any other code, the empty one included, is kept as it is and
// simply names files that do not exist; one that is not a plain name (isLanguageName) names
// no file at all.
void setLanguage(const QString& code);
QString language();

// The language the program speaks when config.ini names none it has.
inline constexpr char kDefaultLanguage[] = "pt_BR";

// A code that can stand as one folder name under language/: letters, digits, "_" and "-",
// so never a separator, "." or "..".
bool isLanguageName(const QString& code);

// The Language setting as the program may use it. config.ini is written by every member of
// the managers' group and read by the service as root, and the code becomes part of the
// paths of the files read: it is taken only when it names a folder of its own (not a link)
// in languageFolder, the "language/" the texts are read from. Anything else gives
// kDefaultLanguage and a logged warning; the empty code stays empty (no language set: no
// language file is read).
QString installedLanguage(const QString& languageFolder, const QString& code);

} // namespace olm::i18n
