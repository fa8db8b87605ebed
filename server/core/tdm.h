#pragma once

// The data module: configuration, the database connection, the version check and the jobs
// folder, in the order of the manager's start. It owns the connection for the whole run.

#include "app_config.h"
#include "error_translation.h"
#include "job_store.h"
#include "olm_mail.h"
#include "settings_row.h"

#include <QSqlDatabase>
#include <QString>
#include <memory>
#include <optional>

namespace olm {

class Tdm {
public:
    enum class Outcome {
        Ready,
        NoConfig, // config.ini missing: the program ends
        DatabaseFailed, // the connection or the start queries failed
        VersionMismatch, // the database belongs to another version: the program ends
        SchemaOutdated, // a table or column of this version is missing: the upgrade step has not run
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
    // The database error behind DatabaseFailed, for the program-wide error dialog to
    // translate; nothing for the other outcomes.
    const std::optional<ErrorReport>& failure() const { return m_failure; }
    QStringList warnings() const { return m_warnings; }
    QString databaseVersion() const { return m_dbVersion; }

    // The program's one mail sender; its extra trusted CA comes from config.ini. Callers reset
    // it (LimpaDados) and fill it for each mail, on the GUI thread.
    TOlmMail& OlmMail1() { return m_olmMail1; }
    // The settings row as last read: at start and at every reloadSettings() (the settings
    // dialog calls it on close, so mail and login see what was saved).
    const SettingsRow& settings() const { return m_settings; }
    // Reads the row again; DbError when it cannot, the previous values staying.
    void reloadSettings();

    // The version check alone: the settings row's version, without surrounding blanks,
    // against the program's.
    static bool versionMatches(const QString& databaseVersion, const QString& programVersion);
    static QString versionMismatchText(const QString& databaseVersion);
    static QString jobsFolderErrorText(const QString& folder);
    // What the database lacks and what to run to add it to the database that dataBase names.
    static QString schemaOutdatedText(const QString& dataBase, const QStringList& missing);

private:
    AppConfig m_config;
    QString m_connectionName;
    std::unique_ptr<JobStore> m_store;
    QString m_message;
    std::optional<ErrorReport> m_failure;
    QStringList m_warnings;
    QString m_dbVersion;
    SettingsRow m_settings;
    TOlmMail m_olmMail1;
};

} // namespace olm
