// Two print servers sharing one PostgreSQL database register the same new user and printer
// at the same moment: each row is created once, and only the creator of a printer adds its
// two price rows.
//
// The moment is forced, not hoped for: a third connection holds the new row uncommitted until
// both servers wait for it, then takes it back, so that both go for the insert together.

#include "connection.h"
#include "core_fixture.h"
#include "engines.h"
#include "job_store.h"
#include "qt_print.h"
#include "sql_values.h"

#include <QSqlQuery>
#include <QThread>
#include <chrono>
#include <future>
#include <gtest/gtest.h>

namespace {

using olm::test::Engine;
using olm::test::scalar;
using olm::test::TestDatabase;

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// One server's registration, on a connection of its own in a thread of its own.
olm::Registration registerOn(const QString& dataBase, const QString& connectionName)
{
    olm::Registration result;
    {
        QSqlDatabase db = olm::openDatabase(dataBase, QString(), connectionName);
        olm::JobStore store(db);
        try {
            result = store.registerNewUsersAndPrinters();
        } catch (...) {
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(connectionName);
            throw;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
    return result;
}

class RegistrationRace : public ::testing::Test {
protected:
    void SetUp() override { m_database = std::make_unique<TestDatabase>(Engine::PostgreSQL); }

    void job(const char* user, const char* printer)
    {
        const QDateTime at(QDate(2024, 3, 5), QTime(9, 0));
        m_database->exec(s("insert into Impressao (Print_Name, Print_Data, Print_Hora, Usuario_Id, Print_Pages) "
                           "values (?, ?, ?, ?, 1)"),
            { s(printer), olm::sqlDate(at.date()), olm::sqlDateTime(at), s(user) });
    }

    // Both servers register while `hold` (an insert of the contested row) is uncommitted on
    // the test's own connection; it is rolled back once both wait for it.
    std::pair<olm::Registration, olm::Registration> race(const QString& hold)
    {
        QSqlDatabase& db = m_database->db();
        EXPECT_TRUE(db.transaction());
        m_database->exec(hold);
        const QString url = m_database->dataBase();
        auto first = std::async(std::launch::async, registerOn, url, s("olm-race-1"));
        auto second = std::async(std::launch::async, registerOn, url, s("olm-race-2"));

        int waiting = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (waiting < 2 && std::chrono::steady_clock::now() < deadline) {
            QThread::msleep(20);
            waiting = scalar(db, s("select count(*) from pg_locks where not granted")).toInt();
        }
        EXPECT_EQ(waiting, 2) << "the two servers never met at the contested row";
        EXPECT_TRUE(db.rollback());
        return { first.get(), second.get() };
    }

    int count(const char* sql) { return scalar(m_database->db(), s(sql)).toInt(); }

    std::unique_ptr<TestDatabase> m_database;
};

TEST_F(RegistrationRace, TwoServersCreateEachUserAndPrinterOnce)
{
    job("novo", "Nova");
    const auto [a, b] = race(s("insert into Usuario (Usuario_id) values ('novo')"));
    EXPECT_EQ(a.users.size() + b.users.size(), 1);
    EXPECT_EQ(a.printers.size() + b.printers.size(), 1);
    EXPECT_EQ(count("select count(*) from Usuario where Usuario_id = 'novo'"), 1);
    EXPECT_EQ(count("select count(*) from Impressora where Print_Name = 'Nova'"), 1);
    EXPECT_EQ(count("select count(*) from CustoImpressao where Print_Name = 'Nova'"), 2);

    // Now both reach the printer together.
    job("novo", "Nova 2");
    const auto [c, d] = race(s("insert into Impressora (Print_Name) values ('Nova 2')"));
    EXPECT_EQ(c.printers.size() + d.printers.size(), 1);
    EXPECT_TRUE(c.users.isEmpty() && d.users.isEmpty());
    EXPECT_EQ(count("select count(*) from Impressora where Print_Name = 'Nova 2'"), 1);
    EXPECT_EQ(count("select count(*) from CustoImpressao where Print_Name = 'Nova 2' and dmPaperSize = 9"), 1);
    EXPECT_EQ(count("select count(*) from CustoImpressao where Print_Name = 'Nova 2' and dmPaperSize = 1"), 1);
}

} // namespace
