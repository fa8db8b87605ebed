#pragma once

// The small utility module of the manager: INI values, processes by executable, the
// date text of query parameters, the program's version text and the replacement of the
// dialog layer's built-in texts. Thin wrappers over the platform layer, free functions
// without state of their own (the replaced texts are the dialog layer's, resource_texts.h).

#include <QDate>
#include <QString>

namespace olm {

struct ResourceText;

// The key's text; empty when the file, the section or the key is missing.
QString ReadIniValue(const QString& iniFile, const QString& section, const QString& key);
// Creates the file, the section and the key as needed; an empty value keeps the key.
// Returns false when the file cannot be written.
bool WriteIniValue(const QString& iniFile, const QString& section, const QString& key, const QString& value);

// True when the operating system is a 64-bit one (the 64-bit collector build applies).
bool IsWow64();

// Processes by executable. A full path names one installation's program file: a process
// matches when it runs that very file, so that two installations (or a test run) on one
// machine never count or end each other's programs. A process whose program this process
// may not read (another user's, for a caller that is not root) but whose name is the
// file's is counted, since it may be ours, and never ended. A bare name ("Spoolcap.exe" on
// Windows, "Spoolcap" elsewhere) matches every process of that name machine-wide, compared
// as a whole and without regard to letter case.
bool ProcessExists(const QString& exe);
int ProcessCount(const QString& exe);
// Terminates every matching process that may be ended; true when at least one matched.
bool KillProcesses(const QString& exe);

// "MM/dd/yyyy" whatever the process's date format.
QString SqlDateText(const QDate& date);

// The running program's version, "5.0.0.2".
QString FileVersionText();

// Makes one of the dialog layer's built-in texts (resourceText() of resource_texts.h) read
// as newValue for the rest of the run: every box opened afterwards shows it. The text is
// taken into the record by Qt's implicit sharing, so newValue need not outlive the call.
// True when the text was replaced; false, and nothing changed, for no reference or for one
// that is not a built-in text of the dialog layer. A missing newValue (a null pointer; an
// empty text is a text) throws std::invalid_argument
// "ChangeResourceString: newvalue must be <> nil". GUI thread.
bool ChangeResourceString(const ResourceText* text, const QString* newValue);

} // namespace olm
