#pragma once

// Dialog and report texts from the language files below the application folder:
//   language/Default_<lang>.lpu  message file, sections named after areas of the program
//   language/Report_<lang>.lpu   report texts, one section per report
// Nothing is cached: every lookup builds the path from the current application folder and
// language, opens the file, reads one entry and closes it, so a language change or an
// edited file takes effect at the next lookup. A missing file, section or key, or an empty
// value, gives the empty text; callers use it as it comes.

#include <QString>
#include <QStringList>

namespace olm {

// Message, prompt, title or format pattern by section and key.
QString ReadDialogText(const QString& section, const QString& key);

// A message pattern with its "%s" placeholders filled in order. A pattern from an edited
// file with fewer placeholders than values shows what it holds; extra "%s" stay as they are.
QString fillPattern(QString pattern, const QStringList& values);

// Text of a report component: section = report name, key = component name.
QString ReadReportText(const QString& section, const QString& key);

namespace i18n {

// Paths the lookups read at this moment; empty when no application folder is known.
QString languageFolder();
QString messageFilePath();
QString reportFilePath();

} // namespace i18n

} // namespace olm
