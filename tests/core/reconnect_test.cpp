// The monitoring cycle when its database goes away and comes back: a PostgreSQL server of the
// test's own stopped with pg_ctl or killed with its sessions, and a SQLite file locked by
// another process's transaction or no database for a while. The collector is supervised all
// along, the loss and the return are each said once, and every record is imported exactly
// once when the database is back.

#include "connection.h"
#include "core_fixture.h"
#include "monitoring_cycle.h"
#include "monitoring_life.h"
#include "private_postgres.h"
#include "qt_print.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <functional>
#include <gtest/gtest.h>

namespace {

using olm::test::line;
using olm::test::scalar;
using olm::test::select;
using olm::test::spoolBytes;
using olm::test::writeFile;

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

class CountingCollectors : public olm::CollectorControl {
public:
    int counted = 0;
    int count() override
    {
        ++counted;
        return 1;
    }
    bool killAll() override { return true; }
    bool start() override { return true; }
};

// A fault and its end, on a database the cycle writes to through `db`.
struct Outage {
    std::function<void()> begin;
    std::function<void()> end;
};

// Runs the cycle through an outage: one copy imported before, two spool files written while
// the database is away, all three imported once when it is back.
void runThroughOutage(QSqlDatabase db, const Outage& outage, const std::function<QSqlDatabase()>& checkConnection)
{
    olm::test::AppFolder app;
    app.config().write(s("PID"), QString::number(QCoreApplication::applicationPid()));
    olm::JobStore store(db);
    CountingCollectors collectors;
    olm::MonitoringCycle cycle(app.config(), store, collectors);
    auto spool = [&](const char* document, int job) {
        writeFile(
            app.config().spoolFile(), spoolBytes({ line({ .job = QString::number(job), .document = s(document) }) }));
    };

    spool("antes.pdf", 1);
    const auto before = cycle.Timer1Timer();
    ASSERT_FALSE(before.error) << before.error->text.toStdString();
    ASSERT_EQ(before.import.imported, 1);

    outage.begin();
    spool("durante-1.pdf", 2);
    const auto lost = cycle.Timer1Timer();
    EXPECT_TRUE(lost.databaseDown);
    ASSERT_TRUE(lost.databaseLost) << lost.summary().toStdString();
    EXPECT_TRUE(lost.summary().contains(s("DATABASE UNAVAILABLE"))) << lost.summary().toStdString();
    EXPECT_FALSE(lost.databaseBack);
    // The records wait in the copy; the spool file is free for the collector.
    EXPECT_TRUE(QFile::exists(app.config().spoolCopy()));
    EXPECT_FALSE(QFile::exists(app.config().spoolFile()));

    spool("durante-2.pdf", 3);
    const int countedBefore = collectors.counted;
    const auto still = cycle.Timer1Timer();
    EXPECT_TRUE(still.databaseDown);
    EXPECT_FALSE(still.databaseLost) << "said once";
    EXPECT_FALSE(still.summary().contains(s("FAILED"))) << still.summary().toStdString();
    EXPECT_GT(collectors.counted, countedBefore) << "the collector is supervised without the database";
    EXPECT_TRUE(QFile::exists(app.config().spoolCopy()));
    EXPECT_TRUE(QFile::exists(app.config().spoolFile()));

    outage.end();
    const auto back = cycle.Timer1Timer();
    EXPECT_FALSE(back.error) << back.error->text.toStdString();
    EXPECT_TRUE(back.databaseBack);
    EXPECT_FALSE(back.databaseDown);
    EXPECT_TRUE(back.leftoverImported);
    EXPECT_EQ(back.import.imported, 2);
    EXPECT_FALSE(QFile::exists(app.config().spoolCopy()));
    EXPECT_FALSE(QFile::exists(app.config().spoolFile()));

    const auto after = cycle.Timer1Timer();
    EXPECT_FALSE(after.error || after.databaseBack || after.databaseDown);

    QSqlDatabase check = checkConnection();
    QStringList documents;
    for (const auto& row : select(check, s("select Print_Document from Impressao order by Print_Id")))
        documents << row[0].toString();
    EXPECT_EQ(documents, (QStringList { s("antes.pdf"), s("durante-1.pdf"), s("durante-2.pdf") }));
    EXPECT_EQ(scalar(check, s("select count(*) from Importacao_Lote")).toInt(), 3);
}

class PostgresOutage : public ::testing::TestWithParam<const char*> { };

TEST_P(PostgresOutage, TheCycleOpensItsConnectionAgainAndImportsEveryKeptCopyOnce)
{
    const bool crash = QLatin1String(GetParam()) == QLatin1String("killed");
    olm::test::PrivatePostgres server(crash);
    const QString url = server.createDatabase(s("contas"));
    const QString name = s("olm-reconnect-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QSqlDatabase db = olm::openDatabase(url, QString(), name);
    Outage outage { [&] { crash ? server.killServer() : server.stopWithPgCtl(); }, [&] { server.startAgain(); } };
    runThroughOutage(db, outage, [&] { return db; });

    // A server restarted between two cycles: the next one finds the dead connection, opens
    // it again and imports, without saying that the database was away for a cycle.
    crash ? server.killServer() : server.stopWithPgCtl();
    server.startAgain();
    olm::test::AppFolder app;
    app.config().write(s("PID"), QString::number(QCoreApplication::applicationPid()));
    olm::JobStore store(db);
    CountingCollectors collectors;
    olm::MonitoringCycle cycle(app.config(), store, collectors);
    writeFile(app.config().spoolFile(), spoolBytes({ line({ .job = s("9"), .document = s("depois.pdf") }) }));
    const auto report = cycle.Timer1Timer();
    EXPECT_FALSE(report.error) << report.error->text.toStdString();
    EXPECT_TRUE(report.databaseReopened);
    EXPECT_FALSE(report.databaseDown || report.databaseLost);
    EXPECT_EQ(report.import.imported, 1);
    EXPECT_TRUE(report.summary().contains(s("opened again"))) << report.summary().toStdString();

    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

INSTANTIATE_TEST_SUITE_P(Faults, PostgresOutage, ::testing::Values("stopped", "killed"),
    [](const auto& info) { return std::string(info.param); });

// The end's import after the server went away since the last cycle: restarted, the end opens
// the dead connection again and imports; still down, the spool files stay, the log line says
// where, and the next start imports them once.
TEST_P(PostgresOutage, TheEndOpensADeadConnectionAgainOrKeepsTheSpoolFiles)
{
    const bool crash = QLatin1String(GetParam()) == QLatin1String("killed");
    olm::test::PrivatePostgres server(crash);
    const QString url = server.createDatabase(s("contas"));
    const QString name = s("olm-end-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QSqlDatabase db = olm::openDatabase(url, QString(), name);
    auto stop = [&] { crash ? server.killServer() : server.stopWithPgCtl(); };
    auto documents = [&] {
        QStringList names;
        for (const auto& row : select(db, s("select Print_Document from Impressao order by Print_Id")))
            names << row[0].toString();
        return names;
    };
    {
        olm::test::AppFolder app;
        app.config().write(s("PID"), QString::number(QCoreApplication::applicationPid()));
        olm::JobStore store(db);
        CountingCollectors collectors;
        olm::MonitoringCycle cycle(app.config(), store, collectors);
        writeFile(app.config().spoolFile(), spoolBytes({ line({ .job = s("1"), .document = s("ciclo.pdf") }) }));
        ASSERT_EQ(cycle.Timer1Timer().import.imported, 1);

        stop();
        server.startAgain();
        writeFile(app.config().spoolFile(),
            spoolBytes({ line({ .job = s("2"), .document = s("fim-1.pdf") }),
                line({ .job = s("3"), .document = s("fim-2.pdf") }) }));
        const auto end = olm::endMonitoring(cycle, collectors, app.config());
        EXPECT_FALSE(end.error) << end.error->text.toStdString();
        EXPECT_TRUE(end.databaseReopened);
        EXPECT_EQ(end.imported.imported, 2);
        EXPECT_TRUE(end.summary().contains(s("opened again"))) << end.summary().toStdString();
        EXPECT_FALSE(QFile::exists(app.config().spoolFile()));
        EXPECT_FALSE(QFile::exists(app.config().spoolCopy()));
    }
    EXPECT_EQ(documents(), (QStringList { s("ciclo.pdf"), s("fim-1.pdf"), s("fim-2.pdf") }));

    olm::test::AppFolder app;
    app.config().write(s("PID"), QString::number(QCoreApplication::applicationPid()));
    {
        olm::JobStore store(db);
        CountingCollectors collectors;
        olm::MonitoringCycle cycle(app.config(), store, collectors);
        stop();
        writeFile(app.config().spoolFile(), spoolBytes({ line({ .job = s("4"), .document = s("perdido.pdf") }) }));
        const auto end = olm::endMonitoring(cycle, collectors, app.config());
        ASSERT_TRUE(end.error) << end.summary().toStdString();
        EXPECT_TRUE(end.summary().contains(s("FINAL IMPORT FAILED"))) << end.summary().toStdString();
        EXPECT_TRUE(end.summary().contains(app.config().jobsFolder())) << end.summary().toStdString();
        EXPECT_TRUE(QFile::exists(app.config().spoolFile()) || QFile::exists(app.config().spoolCopy()));
        EXPECT_TRUE(end.released) << "the next manager takes the monitoring at once";
    }
    server.startAgain();
    {
        app.config().write(s("PID"), QString::number(QCoreApplication::applicationPid()));
        olm::JobStore store(db);
        CountingCollectors collectors;
        olm::MonitoringCycle cycle(app.config(), store, collectors);
        const auto next = cycle.Timer1Timer();
        EXPECT_FALSE(next.error) << next.error->text.toStdString();
        EXPECT_EQ(next.import.imported, 1);
    }
    EXPECT_EQ(documents(), (QStringList { s("ciclo.pdf"), s("fim-1.pdf"), s("fim-2.pdf"), s("perdido.pdf") }));

    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

// A SQLite connection that gives up on a lock after half a second, so that the test does not
// wait the program's ten.
QSqlDatabase openSqlite(const QString& file, const QString& name)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(s("QSQLITE"), name);
    db.setDatabaseName(file);
    db.setConnectOptions(s("QSQLITE_BUSY_TIMEOUT=500"));
    if (!db.open())
        throw std::runtime_error("cannot open " + file.toStdString());
    return db;
}

TEST(SqliteOutage, ALockedFileIsWaitedForAndItsRecordsImportedOnce)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(s("OlmPrintServer.db"));
    olm::test::createSqliteDatabase(file);
    {
        QSqlDatabase db = openSqlite(file, s("olm-cycle-locked"));
        QSqlDatabase other = openSqlite(file, s("olm-other-locked"));
        QSqlQuery lock(other);
        Outage outage { [&] { ASSERT_TRUE(lock.exec(s("begin exclusive"))) << lock.lastError().text().toStdString(); },
            [&] { ASSERT_TRUE(lock.exec(s("commit"))) << lock.lastError().text().toStdString(); } };
        runThroughOutage(db, outage, [&] { return other; });
    }
    QSqlDatabase::removeDatabase(s("olm-cycle-locked"));
    QSqlDatabase::removeDatabase(s("olm-other-locked"));
}

TEST(SqliteOutage, AFileThatIsNoDatabaseForAWhileIsWaitedFor)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(s("OlmPrintServer.db"));
    olm::test::createSqliteDatabase(file);
    QByteArray saved;
    {
        QSqlDatabase db = openSqlite(file, s("olm-cycle-garbled"));
        Outage outage { [&] {
                           saved = olm::test::readFile(file);
                           writeFile(file, QByteArray(saved.size(), 'x'));
                       },
            [&] { writeFile(file, saved); } };
        runThroughOutage(db, outage, [&] { return db; });
    }
    QSqlDatabase::removeDatabase(s("olm-cycle-garbled"));
}

} // namespace
