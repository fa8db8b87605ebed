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

} // namespace olm
