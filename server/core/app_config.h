#pragma once

// Where the manager finds everything: the application folder (the folder of its own
// program file) and the paths below it, and the keys of config.ini, section "App".

#include <QString>

namespace olm {

struct AppConfig {
    QString appFolder; // with a trailing separator
    // bin/x64/Spoolcap on a 64-bit system, bin/x86/Spoolcap otherwise; on a 64-bit system
    // whose bin/x64 holds no collector, the 32-bit build in bin/x86 when that one is installed.
    QString collectorPath;
    bool collectorIsOtherBuild = false; // the 32-bit build stands in for the missing 64-bit one
    QString configIni;

    // Built from an application folder; looks only at which collector build is installed.
    static AppConfig forFolder(const QString& appFolder);
    // The same for a system of the given width (forFolder asks IsWow64).
    static AppConfig forFolder(const QString& appFolder, bool system64);
    // The folder of the running program.
    static AppConfig forRunningProgram();

    QString path(const QString& relative) const { return appFolder + relative; }
    QString jobsFolder() const { return path(QStringLiteral("jobs")); }
    QString spoolFile() const { return path(QStringLiteral("jobs/spoolcap.spq")); }
    QString spoolCopy() const { return path(QStringLiteral("jobs/spoolcapnew.spq")); }
    // Lines of a spool file that could not be imported, each with its reason.
    QString rejectsFile() const { return path(QStringLiteral("jobs/spoolcap.rejected")); }
    // The collector's console lines, among them those about page counts that are not exact.
    QString collectorLog() const { return path(QStringLiteral("jobs/spoolcap.log")); }
    // Held by a manager while it reads, checks and writes PID, so that two managers starting
    // at once never both take the monitoring. In jobs/, which every manager of the
    // installation may write.
    QString ownerLockFile() const { return path(QStringLiteral("jobs/monitoring.lock")); }
    // The installation's manager program: a process running it is a manager of this
    // installation.
    QString managerPath() const { return path(managerProcessName()); }

    bool configExists() const;
    QString read(const QString& key) const; // ReadIniValue(config.ini, "App", key)
    bool write(const QString& key, const QString& value) const;

    // The DataBase value with a relative SQLite path resolved against the application folder.
    QString dataBase() const;
    QString dataBasePassword() const { return read(QStringLiteral("DataBasePassword")); }
    // The Language setting when it names a folder of the language files' folder, else the
    // default language (see i18n::installedLanguage).
    QString language() const;

    // The executable names the manager looks for among the running processes.
    static QString collectorProcessName();
    static QString managerProcessName();
};

} // namespace olm
