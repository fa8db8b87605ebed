// The monitoring cycle against a fake collector control, a real application folder and a
// fixture database of either engine: ownership, collector supervision, rotation and import,
// registration of new users and printers, failures, reentrancy, and the countdown.

#include "core_fixture.h"
#include "engines.h"
#include "file_size_limit.h"
#include "monitoring_cycle.h"
#include "qt_print.h"
#include "sql_values.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <optional>

namespace {

using olm::test::Engine;
using olm::test::execute;
using olm::test::FileSizeLimit;
using olm::test::line;
using olm::test::scalar;
using olm::test::select;
using olm::test::spoolBytes;
using olm::test::TestDatabase;
using olm::test::writeFile;

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Collectors as a count; every call is recorded.
class FakeCollectors : public olm::CollectorControl {
public:
    int running = 1;
    bool startWorks = true;
    QStringList calls;

    int count() override
    {
        calls << s("count");
        return running;
    }
    bool killAll() override
    {
        calls << s("kill");
        const bool any = running > 0;
        running = 0;
        return any;
    }
    bool start() override
    {
        calls << s("start");
        if (startWorks)
            ++running;
        return startWorks;
    }
};

class Cycle : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override
    {
        m_database = std::make_unique<TestDatabase>(GetParam());
        m_store = std::make_unique<olm::JobStore>(m_database->db());
    }

    olm::MonitoringCycle& cycle(const QString& pid = QString::number(QCoreApplication::applicationPid()))
    {
        m_app.config().write(s("PID"), pid);
        olm::MonitoringCycle::Hooks hooks;
        hooks.refreshViewOfDay = [this] { m_events << s("refresh"); };
        hooks.setRefreshEnabled = [this](bool on) { m_events << (on ? s("enable") : s("disable")); };
        hooks.updateStatusBar = [this] { m_events << s("status"); };
        hooks.processEvents = [this] {
            m_events << s("events");
            if (m_duringEvents)
                m_duringEvents();
        };
        m_cycle = std::make_unique<olm::MonitoringCycle>(m_app.config(), *m_store, m_collectors, hooks);
        return *m_cycle;
    }

    void spool(const QStringList& lines) { writeFile(m_app.config().spoolFile(), spoolBytes(lines)); }
    void leftoverCopy(const QStringList& lines) { writeFile(m_app.config().spoolCopy(), spoolBytes(lines)); }
    bool spoolFilesGone() const
    {
        return !QFile::exists(m_app.config().spoolFile()) && !QFile::exists(m_app.config().spoolCopy());
    }

    QSqlDatabase& db() { return m_database->db(); }
    QStringList column(const char* sql)
    {
        QStringList out;
        for (const auto& row : select(db(), s(sql)))
            out << (row[0].isNull() ? s("NULL") : row[0].toString());
        return out;
    }

    olm::test::AppFolder m_app;
    std::unique_ptr<TestDatabase> m_database;
    std::unique_ptr<olm::JobStore> m_store;
    FakeCollectors m_collectors;
    QStringList m_events;
    std::function<void()> m_duringEvents;
    std::unique_ptr<olm::MonitoringCycle> m_cycle;
};

TEST_P(Cycle, AProcessThatIsNotTheOwnerOnlyRefreshesItsView)
{
    spool({ line({ .user = s("zeca") }) });
    // PID names another live manager of this installation.
    olm::test::StandInProgram owner(m_app.config().managerPath());
    auto& c = cycle(QString::number(owner.pid()));
    c.Timer2Timer();
    const auto report = c.Timer1Timer();
    EXPECT_FALSE(report.owner);
    EXPECT_FALSE(c.superviseCollectorNow()) << "only the owner looks at the collector between cycles";
    EXPECT_FALSE(report.error) << report.error->text.toStdString();
    EXPECT_EQ(m_events, (QStringList { s("disable"), s("refresh"), s("enable") }));
    EXPECT_TRUE(m_collectors.calls.isEmpty()) << m_collectors.calls.join(s(", ")).toStdString();
    EXPECT_TRUE(QFile::exists(m_app.config().spoolFile()));
    EXPECT_EQ(scalar(db(), s("select count(*) from Impressao")).toInt(), 0);
    EXPECT_EQ(c.countdown(), c.period());
}

TEST_P(Cycle, TakesTheMonitoringWhenItsOwnerIsGoneAndImports)
{
    spool({ line({ .user = s("zeca") }) });
    olm::test::StandInProgram owner(m_app.config().managerPath());
    auto& c = cycle(QString::number(owner.pid()));
    ASSERT_FALSE(c.Timer1Timer().owner);
    // The owner was killed: its PID stays behind and names nobody.
    owner.kill();
    const auto report = c.Timer1Timer();
    EXPECT_TRUE(report.owner);
    EXPECT_TRUE(report.ownershipTaken);
    EXPECT_TRUE(report.summary().startsWith(s("monitoring taken over"))) << report.summary().toStdString();
    EXPECT_EQ(m_app.config().read(s("PID")), QString::number(QCoreApplication::applicationPid()));
    EXPECT_EQ(scalar(db(), s("select count(*) from Impressao")).toInt(), 1);
    EXPECT_FALSE(c.Timer1Timer().ownershipTaken) << "taken once";
}

// Between cycles the owner looks at the collector alone: a collector that died is started
// again and said; nothing is imported.
TEST_P(Cycle, BetweenCyclesACollectorThatDiedIsStartedAgainAndNothingIsImported)
{
    spool({ line({}) });
    auto& c = cycle();
    m_collectors.running = 1;
    EXPECT_EQ(c.superviseCollectorNow()->event(), QString());
    m_collectors.running = 0;
    m_collectors.calls.clear();
    const auto look = c.superviseCollectorNow();
    ASSERT_TRUE(look);
    EXPECT_TRUE(look->endedUnexpectedly);
    EXPECT_TRUE(look->event().contains(s("collector started"))) << look->event().toStdString();
    EXPECT_EQ(m_collectors.calls, (QStringList { s("count"), s("start") }));
    EXPECT_TRUE(QFile::exists(m_app.config().spoolFile()));
    EXPECT_EQ(scalar(db(), s("select count(*) from Impressao")).toInt(), 0);
    // The end stops it: no unexpected end.
    c.collectorStopping();
    m_collectors.running = 0;
    EXPECT_FALSE(c.superviseCollectorNow()->endedUnexpectedly);
}

TEST_P(Cycle, KeepsExactlyOneCollectorAndWithoutASpoolFileRegistersNothing)
{
    // A job of a user and a printer without rows, imported earlier.
    m_database->exec(s("insert into Impressao (Print_Name, Print_Data, Print_Hora, Usuario_Id, Print_Pages) "
                       "values ('Laser 9', ?, ?, 'zeca', 1)"),
        { olm::sqlDate(QDate(2024, 3, 4)), olm::sqlDateTime(QDateTime(QDate(2024, 3, 4), QTime(9, 0))) });
    const struct {
        int running;
        QStringList calls;
    } cases[] = {
        { 2, { s("count"), s("kill"), s("count"), s("start") } },
        { 0, { s("count"), s("start") } },
        { 1, { s("count") } },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.running);
        m_collectors.running = k.running;
        m_collectors.calls.clear();
        m_events.clear();
        const auto report = cycle().Timer1Timer();
        EXPECT_TRUE(report.owner);
        EXPECT_FALSE(report.error) << report.error->text.toStdString();
        EXPECT_EQ(m_collectors.calls, k.calls);
        EXPECT_EQ(m_collectors.running, 1);
        EXPECT_FALSE(report.spoolFound);
        EXPECT_FALSE(m_events.contains(s("status")));
        EXPECT_EQ(m_events.count(s("refresh")), 1);
        EXPECT_EQ(m_events.last(), s("enable"));
    }
    EXPECT_EQ(column("select Usuario_id from Usuario order by Usuario_id"), QStringList { s("Admin") });
    EXPECT_EQ(scalar(db(), s("select count(*) from Impressora")).toInt(), 0);
}

TEST_P(Cycle, ImportsTheSpoolFileAndRegistersNewUsersAndPrinters)
{
    // Sectors inserted out of order: the first one by Setor_Id is "ACME".
    m_database->exec(s("insert into Setor (Setor_Id) values ('ZZZ')"));
    m_database->exec(s("insert into Setor (Setor_Id) values ('ACME')"));
    m_database->exec(s("insert into Usuario (Usuario_id, Usuario_Nome, Setor_id, Projeto_Id, Usuario_Ativo) "
                       "values ('ana', 'Ana Lima', 'ZZZ', 5, 'N')"));
    m_database->exec(s("insert into Impressora (Print_Name) values ('Laser 1')"));
    m_database->exec(s("insert into CustoImpressao (Print_Name, dmPaperSize, Custo_Mono, Custo_Color) "
                       "values ('Laser 1', 8, 1.5, 2)"));
    // A new printer gets A4 and Letter prices even when its jobs use another paper.
    spool({ line({ .user = s("ana") }), line({ .printer = s("Laser 2"), .user = s("zeca"), .paper = s("8") }),
        line({ .printer = s("Laser 2"), .user = s("zeca") }) });

    const auto report = cycle().Timer1Timer();
    EXPECT_FALSE(report.error) << report.error->text.toStdString();
    EXPECT_TRUE(report.spoolFound);
    EXPECT_EQ(report.import.imported, 3);
    EXPECT_EQ(report.registered.users, QStringList { s("zeca") });
    EXPECT_EQ(report.registered.printers, QStringList { s("Laser 2") });
    EXPECT_TRUE(spoolFilesGone());
    EXPECT_EQ(m_events.count(s("refresh")), 2);
    EXPECT_EQ(m_events.count(s("status")), 1);
    EXPECT_EQ(m_events.last(), s("enable"));

    const auto users = select(db(),
        s("select Usuario_id, Usuario_Nome, Setor_id, Projeto_Id, Usuario_Ativo from Usuario order by Usuario_id"));
    ASSERT_EQ(users.size(), 3);
    EXPECT_EQ(users[1], (QVariantList { s("ana"), s("Ana Lima"), s("ZZZ"), 5, s("N") }));
    EXPECT_EQ(users[2][0].toString(), s("zeca"));
    EXPECT_EQ(users[2][1].toString(), s("zeca"));
    EXPECT_EQ(users[2][2].toString(), s("ACME"));
    EXPECT_TRUE(users[2][3].isNull());
    EXPECT_EQ(users[2][4].toString(), s("S"));

    EXPECT_EQ(
        column("select Print_Name from Impressora order by Print_Name"), (QStringList { s("Laser 1"), s("Laser 2") }));
    const auto prices = select(db(),
        s("select Print_Name, dmPaperSize, Custo_Mono, Custo_Color from CustoImpressao order by Print_Name, Custo_Id"));
    ASSERT_EQ(prices.size(), 3);
    EXPECT_EQ(prices[0][0].toString(), s("Laser 1"));
    for (int i : { 1, 2 }) {
        EXPECT_EQ(prices[i][0].toString(), s("Laser 2"));
        EXPECT_EQ(prices[i][1].toInt(), i == 1 ? 9 : 1);
        EXPECT_EQ(olm::moneyUnits(prices[i][2]), 2000);
        EXPECT_EQ(olm::moneyUnits(prices[i][3]), 2500);
    }

    // The next cycle finds nothing new.
    spool({ line({ .job = s("18"), .printer = s("Laser 2"), .user = s("zeca") }) });
    const auto next = cycle().Timer1Timer();
    EXPECT_EQ(next.import.imported, 1);
    EXPECT_TRUE(next.registered.users.isEmpty());
    EXPECT_TRUE(next.registered.printers.isEmpty());
    EXPECT_EQ(scalar(db(), s("select count(*) from CustoImpressao")).toInt(), 3);
}

TEST_P(Cycle, WithoutSectorsANewUserHasTheEmptySector)
{
    m_database->exec(s("delete from Setor"));
    spool({ line({ .user = s("zeca") }) });
    const auto report = cycle().Timer1Timer();
    EXPECT_FALSE(report.error) << report.error->text.toStdString();
    EXPECT_EQ(column("select Setor_id from Usuario where Usuario_id = 'zeca'"), QStringList { QString() });
}

TEST_P(Cycle, ALeftoverCopyIsImportedBeforeTheSpoolFile)
{
    leftoverCopy({ line({ .user = s("antigo"), .document = s("antes.pdf") }) });
    spool({ line({ .user = s("novo"), .document = s("depois.pdf") }) });
    const auto report = cycle().Timer1Timer();
    EXPECT_FALSE(report.error) << report.error->text.toStdString();
    EXPECT_TRUE(report.leftoverImported);
    EXPECT_EQ(report.import.imported, 2);
    EXPECT_EQ(column("select Print_Document from Impressao order by Print_Id"),
        (QStringList { s("antes.pdf"), s("depois.pdf") }));
    EXPECT_EQ(column("select Usuario_id from Usuario order by Usuario_id"),
        (QStringList { s("Admin"), s("antigo"), s("novo") }));
    EXPECT_TRUE(spoolFilesGone());
}

TEST_P(Cycle, AFailedImportLeavesItsCopyForTheNextCycleWhichImportsItOnce)
{
    execute(db(), s("alter table Impressao rename to Impressao_fora"));
    spool({ line({ .document = s("um.pdf") }) });
    auto& c = cycle();
    c.Timer2Timer();
    c.Timer2Timer();
    const auto failed = c.Timer1Timer();
    ASSERT_TRUE(failed.error);
    EXPECT_FALSE(m_events.contains(s("enable")));
    EXPECT_EQ(c.countdown(), c.period() - 2);
    EXPECT_FALSE(QFile::exists(m_app.config().spoolFile()));
    EXPECT_TRUE(QFile::exists(m_app.config().spoolCopy()));

    execute(db(), s("alter table Impressao_fora rename to Impressao"));
    spool({ line({ .job = s("18"), .document = s("dois.pdf") }) });
    const auto next = c.Timer1Timer();
    EXPECT_FALSE(next.error) << next.error->text.toStdString();
    EXPECT_TRUE(next.leftoverImported);
    EXPECT_EQ(m_events.last(), s("enable"));
    EXPECT_EQ(c.countdown(), c.period());
    EXPECT_TRUE(spoolFilesGone());

    c.Timer1Timer();
    EXPECT_EQ(
        column("select Print_Document from Impressao order by Print_Id"), (QStringList { s("um.pdf"), s("dois.pdf") }));
}

// Lines that cannot be imported go to the rejects file; when that file cannot be written they
// wait, the cycle goes on moving and importing spool files, and a later cycle writes each of
// them once, whole, in the order of their copies.
TEST_P(Cycle, SetAsideLinesThatCannotBeWrittenWaitAndNeverStopTheImport)
{
    const QString rejects = m_app.config().rejectsFile();
    std::optional<FileSizeLimit> limit;
    const struct {
        const char* what;
        std::function<void()> begin;
        std::function<void()> end;
    } faults[] = {
        { "a folder where the file should be", [&] { QDir().mkpath(rejects); }, [&] { QDir().rmdir(rejects); } },
        { "a disk that fills up in the middle of a block",
            [&] {
                // Older lines make the file larger than the database files, which the limit
                // must leave alone.
                QFile file(rejects);
                ASSERT_TRUE(file.open(QIODevice::Append));
                const QByteArray older = "# older line kept by the administrator\r\n";
                while (file.size() < 16 * 1024 * 1024)
                    file.write(older.repeated(4096));
                file.close();
                limit.emplace(static_cast<rlim_t>(QFileInfo(rejects).size() + 60));
            },
            [&] { limit.reset(); } },
    };
    auto& c = cycle();
    QStringList imported, setAside;
    int job = 100;
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.what);
        fault.begin();
        for (int round = 0; round < 2; ++round) {
            ++job;
            const QString bad = line({ .job = s("x%1").arg(job), .document = s("rejeitada-%1").arg(job) });
            spool({ line({ .job = QString::number(job), .document = s("aceita-%1").arg(job) }), bad });
            imported << s("aceita-%1").arg(job);
            setAside << bad;
            const qint64 before = QFileInfo(rejects).size();
            const auto report = c.Timer1Timer();
            EXPECT_FALSE(report.error) << report.error->text.toStdString();
            EXPECT_TRUE(spoolFilesGone());
            const QString summary = report.summary();
            EXPECT_TRUE(summary.contains(s("SET-ASIDE LINES NOT WRITTEN"))) << summary.toStdString();
            EXPECT_TRUE(summary.contains(QDir::toNativeSeparators(rejects))) << summary.toStdString();
            // Nothing of a block that failed stays in the file.
            if (QFileInfo(rejects).isFile()) {
                EXPECT_EQ(QFileInfo(rejects).size(), before);
            }
        }
        fault.end();

        // The next cycle, without a spool file, writes what waited; later ones add nothing.
        const auto report = c.Timer1Timer();
        EXPECT_FALSE(report.error) << report.error->text.toStdString();
        EXPECT_FALSE(report.summary().contains(s("NOT WRITTEN"))) << report.summary().toStdString();
        const QByteArray written = olm::test::readFile(rejects);
        c.Timer1Timer();
        EXPECT_EQ(olm::test::readFile(rejects), written);
        EXPECT_TRUE(QDir(m_app.config().jobsFolder()).entryList(QDir::Files).filter(s("pending")).isEmpty());

        const QStringList lines = QString::fromUtf8(written).split(s("\r\n"));
        qsizetype previous = -1;
        for (const QString& bad : setAside) {
            EXPECT_EQ(lines.count(bad), 1) << bad.toStdString();
            EXPECT_GT(lines.indexOf(bad), previous) << "in the order of their copies";
            previous = lines.indexOf(bad);
        }
    }
    EXPECT_EQ(column("select Print_Document from Impressao order by Print_Id"), imported);
}

TEST_P(Cycle, ACycleIsNeverEnteredTwice)
{
    spool({ line({}) });
    m_collectors.running = 0; // the start lets events through
    auto& c = cycle();
    QList<olm::CycleReport> nested;
    m_duringEvents = [&] { nested << c.Timer1Timer(); };
    const auto report = c.Timer1Timer();
    EXPECT_FALSE(report.skipped);
    EXPECT_FALSE(report.error) << report.error->text.toStdString();
    ASSERT_FALSE(nested.isEmpty());
    for (const auto& n : nested)
        EXPECT_TRUE(n.skipped);
    EXPECT_EQ(m_collectors.calls.count(s("start")), 1);
    EXPECT_EQ(scalar(db(), s("select count(*) from Impressao")).toInt(), 1);

    m_duringEvents = {};
    EXPECT_FALSE(c.Timer1Timer().skipped);
}

INSTANTIATE_TEST_SUITE_P(Engines, Cycle, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
    [](const auto& info) { return olm::test::engineName(info.param); });

TEST(Countdown, CountsThePeriodDownToZeroAndThenStays)
{
    olm::test::AppFolder app;
    FakeCollectors collectors;
    olm::JobStore store { QSqlDatabase() };
    olm::MonitoringCycle cycle(app.config(), store, collectors);
    ASSERT_EQ(cycle.period(), 50);
    QList<int> shown;
    for (int tick = 0; tick < 53; ++tick) {
        if (const auto value = cycle.Timer2Timer())
            shown << *value;
    }
    ASSERT_EQ(shown.size(), 51);
    EXPECT_EQ(shown.first(), 50);
    EXPECT_EQ(shown.last(), 0);
    for (qsizetype i = 1; i < shown.size(); ++i)
        EXPECT_EQ(shown[i], shown[i - 1] - 1);

    const std::pair<int, int> periods[] = { { 5, 20 }, { 20, 20 }, { 75, 75 }, { 120, 120 }, { 500, 120 } };
    for (const auto& [asked, period] : periods) {
        cycle.setPeriod(asked);
        EXPECT_EQ(cycle.period(), period) << asked;
        EXPECT_EQ(cycle.Timer2Timer(), period) << asked;
    }
}

} // namespace
