#pragma once

// Test databases built from the shipped schema files: SQLite files, and a PostgreSQL
// server of the test's own.
//
// PrivatePostgres creates a new cluster in a temporary folder (as an unprivileged system
// user when the tests run as root, since initdb refuses root), runs the server on a free
// loopback port with password authentication, and stops it by its process id and deletes
// the folder when the object goes. A server that cannot be started throws: a test that
// needs PostgreSQL fails without one, it is never skipped.
//
// The PostgreSQL binaries are taken from $OLM_PG_BINDIR, else from the newest
// /usr/lib/postgresql/<version>/bin.

#include <QProcess>
#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace olm::test {

// The shipped scripts: data/schema/sqlite.sql or postgresql.sql of the source tree, and
// the seed rows as the build wrote them (with the program's version).
QString schemaScriptPath(bool postgres);
QString seedScriptPath();
QString readScript(const QString& path);

// Loads the schema and the seed rows into an open, empty database of either engine.
void loadSchema(QSqlDatabase& db);
// Creates a SQLite database file at path from the shipped scripts.
void createSqliteDatabase(const QString& path);

class PrivatePostgres {
public:
    // Throws std::runtime_error with the reason (and the server's log) on failure. For speed
    // a commit returns before it is on disk; crashSafe makes it wait, as a real server does,
    // for the tests that kill the server and count on what it committed.
    explicit PrivatePostgres(bool crashSafe = false);
    ~PrivatePostgres();
    PrivatePostgres(const PrivatePostgres&) = delete;
    PrivatePostgres& operator=(const PrivatePostgres&) = delete;

    // Creates database `name` (lower-case letters, digits, "_"), loaded with the schema and
    // the seed rows unless withSchema is false, and gives its URL (with the password).
    QString createDatabase(const QString& name, bool withSchema = true);

    // postgresql://olm:PASSWORD@127.0.0.1:PORT/DATABASE
    QString url(const QString& database) const;
    // The same URL without the password, for the separate-password path.
    QString urlWithoutPassword(const QString& database) const;
    QString user() const { return QStringLiteral("olm"); }
    QString password() const { return m_password; }
    int port() const { return m_port; }
    qint64 pid() const { return m_pid; }
    QString binDir() const { return m_binDir; }

    // The faults a shared database server meets, for the tests of reconnection: a clean stop
    // with pg_ctl (sessions are ended), a crash (the server and every session killed with
    // SIGKILL), and a start again on the same port and data. Throw std::runtime_error on
    // failure.
    void stopWithPgCtl();
    void killServer();
    void startAgain();

private:
    void run(const QString& program, const QStringList& arguments, const QString& what);
    QStringList asServerUser(const QString& program, const QStringList& arguments, QString& launcher) const;
    void launch();
    void waitUntilReady();
    void stop();
    QString serverLog() const;

    QTemporaryDir m_dir;
    QString m_binDir;
    QString m_runAs; // empty when the tests do not run as root
    bool m_crashSafe = false;
    QString m_password;
    int m_port = 0;
    qint64 m_pid = 0;
    std::unique_ptr<QProcess> m_server;
};

} // namespace olm::test
