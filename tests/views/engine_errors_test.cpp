// The engines' own errors, provoked for real on SQLite and on a private PostgreSQL server,
// through the error dialog: what the user reads for each.

#include "connection.h"
#include "db_error.h"
#include "engines.h"
#include "error_handler.h"
#include "fake_dialogs.h"
#include "qt_print.h"

#include <QSqlQuery>
#include <QThread>
#include <QUuid>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace olm {
namespace {

using test::Engine;
using test::TestDatabase;

// Runs one statement the way the data layer does: a failure is the DbError it raises.
// Statements without values run unprepared, as PostgreSQL prepares no DDL or BEGIN.
std::optional<DbError> failureOf(const QSqlDatabase& db, const QString& sql, const QVariantList& values = {})
{
    QSqlQuery query(db);
    if (values.isEmpty()) {
        if (!query.exec(sql))
            return DbError(QStringLiteral("Teste"), query);
        return std::nullopt;
    }
    if (!query.prepare(sql))
        return DbError(QStringLiteral("Teste"), query);
    for (qsizetype i = 0; i < values.size(); ++i)
        query.bindValue(static_cast<int>(i), values[i]);
    if (!query.exec())
        return DbError(QStringLiteral("Teste"), query);
    return std::nullopt;
}

void run(const QSqlDatabase& db, const QString& sql)
{
    if (const auto error = failureOf(db, sql))
        throw std::runtime_error("fixture statement failed: " + error->text().toStdString());
}

// A second connection to the same database, closed and removed with the object. A SQLite
// one does not wait for locks, so that a lock fails at once instead of after the program's
// busy timeout.
class OtherConnection {
public:
    OtherConnection(TestDatabase& base)
        : m_name(QStringLiteral("olm-other-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        if (base.engine() == Engine::SQLite) {
            m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
            m_db.setDatabaseName(base.dataBase());
            m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
            if (!m_db.open())
                throw std::runtime_error("second SQLite connection");
            run(m_db, QStringLiteral("PRAGMA foreign_keys = ON"));
        } else {
            m_db = openDatabase(base.dataBase(), QString(), m_name);
        }
    }
    ~OtherConnection()
    {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase& db() { return m_db; }

private:
    QString m_name;
    QSqlDatabase m_db;
};

// Waits for something another connection or thread does; a guard, not a measure of speed.
void waitUntil(const std::function<bool()>& done, const char* what)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp)
            throw std::runtime_error(std::string("never happened: ") + what);
        QThread::msleep(5);
    }
}

// Two transactions that each hold the row the other one wants. PostgreSQL's deadlock
// detector fails one of them; that one's error is returned.
std::optional<DbError> deadlock(TestDatabase& base)
{
    const QString update = QStringLiteral("UPDATE Teste_Pai SET Valor = Valor + 1 WHERE Pai_Id = %1");
    run(base.db(), QStringLiteral("BEGIN"));
    run(base.db(), update.arg(1));

    std::atomic<bool> holdsSecondRow { false };
    std::optional<DbError> otherFailure;
    std::string otherSetupError;
    std::thread other([&] {
        // A connection serves the thread that opened it.
        try {
            OtherConnection connection(base);
            run(connection.db(), QStringLiteral("BEGIN"));
            run(connection.db(), update.arg(2));
            holdsSecondRow = true;
            otherFailure = failureOf(connection.db(), update.arg(1));
            run(connection.db(), QStringLiteral("ROLLBACK"));
        } catch (const std::exception& e) {
            otherSetupError = e.what();
            holdsSecondRow = true;
        }
    });
    waitUntil([&] { return holdsSecondRow.load(); }, "the other transaction holds its row");
    {
        OtherConnection watcher(base);
        waitUntil(
            [&] {
                QSqlQuery q(watcher.db());
                q.exec(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                                      "AND datname = current_database()"));
                return !otherSetupError.empty() || (q.next() && q.value(0).toInt() > 0);
            },
            "the other transaction waits for the first row");
    }
    std::optional<DbError> ownFailure = failureOf(base.db(), update.arg(2));
    other.join();
    run(base.db(), QStringLiteral("ROLLBACK"));
    if (!otherSetupError.empty())
        throw std::runtime_error(otherSetupError);
    if (ownFailure && otherFailure)
        throw std::runtime_error("both transactions failed");
    return ownFailure ? ownFailure : otherFailure;
}

struct EngineCase {
    const char* what;
    std::function<std::optional<DbError>(TestDatabase&)> provoke;
    // What the box says on each engine; an empty text: the engine's own words under the
    // prefix. A case that cannot happen on an engine names no text for it and is not run there.
    std::optional<QString> sqlite;
    std::optional<QString> postgres;
};

std::function<std::optional<DbError>(TestDatabase&)> statement(const char* sql)
{
    return [sql](TestDatabase& base) { return failureOf(base.db(), QString::fromUtf8(sql)); };
}

QString duplicate(const char* name)
{
    return QStringLiteral("Registro com chave duplicada. Campo '") + QString::fromUtf8(name) + QStringLiteral("'.");
}

QString required(const char* name)
{
    return QStringLiteral("O campo \"") + QString::fromUtf8(name)
        + QStringLiteral("\" é de preenchimento obrigatório!");
}

QString stillReferenced(const char* name)
{
    return QStringLiteral("Este registro possui referências com o arquivo '") + QString::fromUtf8(name)
        + QStringLiteral("'.\rVocê deve excluir todas as suas referências antes de excluí-lo.");
}

QString noLongerAvailable(const char* name)
{
    return QStringLiteral("Você selecionou um registro do arquivo '") + QString::fromUtf8(name)
        + QStringLiteral("'\rque não está mais disponível. Verifique.");
}

const QString kLocked
    = QStringLiteral("Você está tentando utilizar um registro que está bloqueado por outro usuário. Tente novamente.");
const QString kRaw; // the engine's words

const std::vector<EngineCase>& cases()
{
    static const std::vector<EngineCase> list = {
        { "primary key of a shipped table",
            statement("INSERT INTO Usuario (Usuario_id, Usuario_Nome) VALUES ('ana', 'Outra Ana')"),
            duplicate("Usuario.Usuario_id"), duplicate("usuario_id") },
        { "primary key", statement("INSERT INTO Teste_Pai (Pai_Id, Codigo) VALUES (1, 'Z')"),
            duplicate("Teste_Pai.Pai_Id"), duplicate("pai_id") },
        { "unique key", statement("INSERT INTO Teste_Pai (Pai_Id, Codigo) VALUES (3, 'A')"),
            duplicate("Teste_Pai.Codigo"), duplicate("codigo") },
        { "not null", statement("INSERT INTO Teste_Pai (Pai_Id, Codigo) VALUES (3, NULL)"),
            required("Teste_Pai.Codigo"), required("teste_pai.codigo") },
        // SQLite names neither the table nor the key of a foreign key failure.
        { "foreign key on delete", statement("DELETE FROM Teste_Pai WHERE Pai_Id = 1"), stillReferenced(""),
            stillReferenced("teste_filho") },
        { "foreign key on insert", statement("INSERT INTO Teste_Filho (Filho_Id, Pai_Id) VALUES (11, 99)"),
            noLongerAvailable(""), noLongerAvailable("teste_pai") },
        { "foreign key on update", statement("UPDATE Teste_Filho SET Pai_Id = 99 WHERE Filho_Id = 10"),
            noLongerAvailable(""), noLongerAvailable("teste_pai") },
        { "busy: another connection holds the write lock",
            [](TestDatabase& base) {
                run(base.db(), QStringLiteral("BEGIN IMMEDIATE"));
                OtherConnection other(base);
                auto error
                    = failureOf(other.db(), QStringLiteral("INSERT INTO Teste_Pai (Pai_Id, Codigo) VALUES (5, 'E')"));
                run(base.db(), QStringLiteral("ROLLBACK"));
                return error;
            },
            kLocked, std::nullopt },
        { "locked: the row is locked by another connection (NOWAIT)",
            [](TestDatabase& base) {
                run(base.db(), QStringLiteral("BEGIN"));
                run(base.db(), QStringLiteral("SELECT * FROM Teste_Pai WHERE Pai_Id = 1 FOR UPDATE"));
                OtherConnection other(base);
                auto error = failureOf(
                    other.db(), QStringLiteral("SELECT * FROM Teste_Pai WHERE Pai_Id = 1 FOR UPDATE NOWAIT"));
                run(base.db(), QStringLiteral("ROLLBACK"));
                return error;
            },
            std::nullopt, kLocked },
        { "locked: a table in use by a pending read of the same connection",
            [](TestDatabase& base) {
                QSqlQuery pending(base.db());
                pending.setForwardOnly(true);
                pending.exec(QStringLiteral("SELECT * FROM Teste_Pai"));
                pending.next();
                return failureOf(base.db(), QStringLiteral("DROP TABLE Teste_Filho"));
            },
            kLocked, std::nullopt },
        { "serialization failure",
            [](TestDatabase& base) {
                OtherConnection other(base);
                run(other.db(), QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ"));
                run(other.db(), QStringLiteral("SELECT * FROM Teste_Pai"));
                run(base.db(), QStringLiteral("UPDATE Teste_Pai SET Valor = 7 WHERE Pai_Id = 1"));
                auto error = failureOf(other.db(), QStringLiteral("UPDATE Teste_Pai SET Valor = 8 WHERE Pai_Id = 1"));
                run(other.db(), QStringLiteral("ROLLBACK"));
                return error;
            },
            std::nullopt, kLocked },
        { "deadlock", deadlock, std::nullopt, kLocked },
        { "check constraint: the engine's words",
            statement("INSERT INTO Teste_Pai (Pai_Id, Codigo, Valor) VALUES (3, 'C', -1)"), kRaw, kRaw },
        // Words that the older text patterns would take for a key error; the engine's code
        // says it is none.
        { "unknown column named like a key", statement("INSERT INTO Teste_Pai (Primary_Key) VALUES (1)"), kRaw, kRaw },
    };
    return list;
}

struct Param {
    Engine engine;
    std::size_t index;
};

void PrintTo(const Param& p, std::ostream* out)
{
    *out << test::engineName(p.engine) << ": " << cases()[p.index].what;
}

class EngineErrors : public ::testing::TestWithParam<Param> { };

TEST_P(EngineErrors, ReachTheUserAsTheirSentence)
{
    const Engine engine = GetParam().engine;
    const EngineCase& c = cases()[GetParam().index];
    const std::optional<QString>& expected = engine == Engine::SQLite ? c.sqlite : c.postgres;
    ASSERT_TRUE(expected.has_value());

    TestDatabase base(engine);
    if (engine == Engine::SQLite)
        run(base.db(), QStringLiteral("PRAGMA foreign_keys = ON"));
    run(base.db(),
        QStringLiteral("CREATE TABLE Teste_Pai (Pai_Id INTEGER PRIMARY KEY, Codigo VARCHAR(10) NOT NULL UNIQUE, "
                       "Valor INTEGER CHECK (Valor >= 0))"));
    run(base.db(),
        QStringLiteral("CREATE TABLE Teste_Filho (Filho_Id INTEGER PRIMARY KEY, "
                       "Pai_Id INTEGER REFERENCES Teste_Pai (Pai_Id))"));
    run(base.db(), QStringLiteral("INSERT INTO Teste_Pai (Pai_Id, Codigo, Valor) VALUES (1, 'A', 1), (2, 'B', 2)"));
    run(base.db(), QStringLiteral("INSERT INTO Teste_Filho (Filho_Id, Pai_Id) VALUES (10, 1)"));
    run(base.db(), QStringLiteral("INSERT INTO Usuario (Usuario_id, Usuario_Nome) VALUES ('ana', 'Ana')"));

    const std::optional<DbError> error = c.provoke(base);
    ASSERT_TRUE(error.has_value()) << "the engine accepted it";

    test::FakeDialogs dialogs;
    ErrorHandler handler(dialogs);
    handler.handle(*error);

    ASSERT_EQ(dialogs.prompts.size(), 1);
    EXPECT_EQ(dialogs.prompts[0].kind, DialogKind::Warning);
    const QString text = expected->isEmpty() ? QStringLiteral("ATENÇÃO \r\r") + error->text() : *expected;
    EXPECT_EQ(dialogs.prompts[0].text, text) << "engine code " << error->sqlError().nativeErrorCode().toStdString()
                                             << ", engine text: " << error->sqlError().databaseText().toStdString();
}

std::vector<Param> params()
{
    std::vector<Param> list;
    for (Engine engine : { Engine::SQLite, Engine::PostgreSQL }) {
        for (std::size_t i = 0; i < cases().size(); ++i) {
            const EngineCase& c = cases()[i];
            if ((engine == Engine::SQLite ? c.sqlite : c.postgres).has_value())
                list.push_back({ engine, i });
        }
    }
    return list;
}

INSTANTIATE_TEST_SUITE_P(
    BothEngines, EngineErrors, ::testing::ValuesIn(params()), [](const ::testing::TestParamInfo<Param>& info) {
        std::string name = test::engineName(info.param.engine) + "_" + cases()[info.param.index].what;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        }
        return name;
    });

} // namespace
} // namespace olm
