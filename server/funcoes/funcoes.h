#pragma once

// The small utility module of the manager: INI values, processes by executable name, the
// date text of query parameters and the program's version text. Thin wrappers over the
// platform layer, free functions without state of their own.

#include <QDate>
#include <QString>

namespace olm {

// The key's text; empty when the file, the section or the key is missing.
QString ReadIniValue(const QString& iniFile, const QString& section, const QString& key);
// Creates the file, the section and the key as needed; an empty value keeps the key.
// Returns false when the file cannot be written.
bool WriteIniValue(const QString& iniFile, const QString& section, const QString& key, const QString& value);

// True when the operating system is a 64-bit one (the 64-bit collector build applies).
bool IsWow64();

// Processes by executable name, compared as a whole and without regard to letter case
// ("Spoolcap.exe" on Windows, "Spoolcap" elsewhere).
bool ProcessExists(const QString& exeName);
int ProcessCount(const QString& exeName);
// Terminates every matching process; true when at least one matched.
bool KillProcesses(const QString& exeName);

// "MM/dd/yyyy" whatever the process's date format.
QString SqlDateText(const QDate& date);

// The running program's version, "5.0.0.2".
QString FileVersionText();

} // namespace olm
