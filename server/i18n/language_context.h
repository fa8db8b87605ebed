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
// simply names files that do not exist.
void setLanguage(const QString& code);
QString language();

} // namespace olm::i18n
