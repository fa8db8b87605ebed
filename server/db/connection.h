#pragma once

// Opening the accounting database named by the DataBase setting. A postgresql:// URL
// (several print servers sharing one database) opens PostgreSQL; anything else is the path
// of a SQLite database file. Either way the database must exist already: the program never
// creates tables, and a missing SQLite file is an error rather than a new empty database.

#include <QSqlDatabase>
#include <QString>

namespace olm {

enum class DbEngine { SQLite, PostgreSQL };

// What a DataBase value names, taken apart. For PostgreSQL the URL form is
// postgresql://[user[:password]@][host][:port][/database][?key=value&...], with the query
// keys passed on as libpq options (sslmode, connect_timeout, sslrootcert, host for a socket
// folder, ...). "postgres://" is accepted too.
struct DataBaseTarget {
    DbEngine engine = DbEngine::SQLite;
    QString filePath; // SQLite
    QString host; // PostgreSQL; empty for the default socket
    int port = -1;
    QString user;
    QString password;
    QString databaseName;
    QString options; // "key='value';key='value'", as the Qt PostgreSQL driver takes them
};

bool isPostgresUrl(const QString& dataBase);

// password stands in when the URL carries none; SQLite files have no password. Throws
// DbError for a malformed URL.
DataBaseTarget parseDataBase(const QString& dataBase, const QString& password);

// The DataBase value fit for messages and logs: a URL loses its password.
QString displayDataBase(const QString& dataBase);

// Opens the database as the named Qt connection (replacing a connection of that name) and
// checks that it answers. Relative SQLite paths are taken as they are: resolving them
// against the application folder is the caller's part. Throws DbError with a text that
// names the database (never the password) and the engine's reason.
QSqlDatabase openDatabase(const QString& dataBase, const QString& password,
    const QString& connectionName = QLatin1String(QSqlDatabase::defaultConnection));

DbEngine engineOf(const QSqlDatabase& db);

// Whether the connection still reaches its database: a small statement that needs the server
// (PostgreSQL) or the file's schema (SQLite). A PostgreSQL connection whose server restarted
// stays "open" to Qt until a statement finds it dead. False, with the reason in *why.
bool connectionAnswers(const QSqlDatabase& db, QString* why = nullptr);

// Opens the connection again in place: every copy of the handle (the stores and table models
// made on it) works again afterwards, where a connection added anew under the same name would
// leave them on the old, dead one. Statements prepared before must be prepared again. Throws
// DbError, leaving the connection closed, when the database cannot be reached.
void reopenDatabase(QSqlDatabase& db);

// An engine error that says the database cannot be reached or used for now (a server gone, a
// SQLite file locked, unreadable or not a database any more) rather than a refused statement:
// the work waits for the next try instead of being given up.
bool isUnavailableError(const QSqlError& error);

} // namespace olm
