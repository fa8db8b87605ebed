#pragma once

// The data module: configuration, the database connection, the version check and the jobs
// folder, in the order of the manager's start. It owns the connection for the whole run.

#include "app_config.h"
#include "job_store.h"

#include <QSqlDatabase>
#include <QString>
#include <memory>

namespace olm {

class Tdm {
public:
    enum class Outcome {
        Ready,
        NoConfig, // config.ini missing: the program ends
        DatabaseFailed, // the connection or the start queries failed
        VersionMismatch, // the database belongs to another version: the program ends
        SchemaOutdated, // a column of this version is missing: the upgrade step has not run
    };

    explicit Tdm(AppConfig config);
    ~Tdm();
    Tdm(const Tdm&) = delete;
    Tdm& operator=(const Tdm&) = delete;

    // Runs the configuration steps. message() says what went wrong; warnings() what went
    // wrong without stopping the start (the jobs folder).
    Outcome create();

    const AppConfig& config() const { return m_config; }
    QSqlDatabase database() const;
    JobStore& store() { return *m_store; }
    QString message() const { return m_message; }
    QStringList warnings() const { return m_warnings; }
    QString databaseVersion() const { return m_dbVersion; }

    // The version check alone: the settings row's version, without surrounding blanks,
    // against the program's.
    static bool versionMatches(const QString& databaseVersion, const QString& programVersion);
    static QString versionMismatchText(const QString& databaseVersion);
    static QString jobsFolderErrorText(const QString& folder);
    // What to run to add the missing columns to the database that dataBase names.
    static QString schemaOutdatedText(const QString& dataBase);

private:
    AppConfig m_config;
    QString m_connectionName;
    std::unique_ptr<JobStore> m_store;
    QString m_message;
    QStringList m_warnings;
    QString m_dbVersion;
};

} // namespace olm
