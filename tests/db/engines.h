#pragma once

// The two engines every database test runs on, and a fresh seeded database of either one.

#include "private_postgres.h"

#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>
#include <QVariantList>
#include <ostream>
#include <string>

namespace olm::test {

enum class Engine { SQLite, PostgreSQL };

std::string engineName(Engine engine);
// gtest names the engine in its messages.
void PrintTo(Engine engine, std::ostream* out);

// One private server per test process, started at first use and stopped at exit (or
// earlier by stopSharedPostgres, as this folder's main does while its QCoreApplication
// still exists).
PrivatePostgres& sharedPostgres();
void stopSharedPostgres();

// A new database loaded with the shipped schema and seed rows, opened through
// olm::openDatabase under a connection name of its own. A SQLite file lives in a
// temporary folder; a PostgreSQL database in the shared server.
class TestDatabase {
public:
    explicit TestDatabase(Engine engine);
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    QSqlDatabase& db() { return m_db; }
    // The DataBase setting that names it: a file path or a postgresql:// URL.
    QString dataBase() const { return m_dataBase; }
    Engine engine() const { return m_engine; }

    // Runs a fixture statement with bound values; a failure fails the test by throwing.
    void exec(const QString& sql, const QVariantList& values = {});

private:
    Engine m_engine;
    QTemporaryDir m_dir;
    QString m_dataBase;
    QString m_connectionName;
    QSqlDatabase m_db;
};

} // namespace olm::test
