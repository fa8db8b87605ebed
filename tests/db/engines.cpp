#include "engines.h"

#include "connection.h"

#include <QSqlError>
#include <QSqlQuery>
#include <atomic>
#include <memory>
#include <stdexcept>

namespace olm::test {

namespace {

std::unique_ptr<PrivatePostgres>& postgresSlot()
{
    static std::unique_ptr<PrivatePostgres> server;
    return server;
}

int nextDatabaseNumber()
{
    static std::atomic<int> number { 0 };
    return ++number;
}

} // namespace

std::string engineName(Engine engine)
{
    return engine == Engine::SQLite ? "SQLite" : "PostgreSQL";
}

void PrintTo(Engine engine, std::ostream* out)
{
    *out << engineName(engine);
}

PrivatePostgres& sharedPostgres()
{
    auto& server = postgresSlot();
    if (!server)
        server = std::make_unique<PrivatePostgres>();
    return *server;
}

void stopSharedPostgres()
{
    postgresSlot().reset();
}

TestDatabase::TestDatabase(Engine engine)
    : m_engine(engine)
    , m_connectionName(QStringLiteral("olm-test-%1").arg(nextDatabaseNumber()))
{
    if (engine == Engine::SQLite) {
        if (!m_dir.isValid())
            throw std::runtime_error("cannot create a temporary folder");
        m_dataBase = m_dir.filePath(QStringLiteral("OlmPrintServer.db"));
        createSqliteDatabase(m_dataBase);
    } else {
        m_dataBase = sharedPostgres().createDatabase(QStringLiteral("test_%1").arg(nextDatabaseNumber()));
    }
    m_db = olm::openDatabase(m_dataBase, QString(), m_connectionName);
}

TestDatabase::~TestDatabase()
{
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

void TestDatabase::exec(const QString& sql, const QVariantList& values)
{
    QSqlQuery query(m_db);
    if (!query.prepare(sql))
        throw std::runtime_error(("prepare: " + query.lastError().text() + " in " + sql).toStdString());
    for (qsizetype i = 0; i < values.size(); ++i)
        query.bindValue(static_cast<int>(i), values[i]);
    if (!query.exec())
        throw std::runtime_error(("exec: " + query.lastError().text() + " in " + sql).toStdString());
}

} // namespace olm::test
