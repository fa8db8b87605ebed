// OlmPrintServer --service end to end: the installed manager starts the installed collector,
// real jobs go through a private cupsd, and the job rows are read back from the installed
// database (SQLite, and a private PostgreSQL named in config.ini).

#include "installed_app.h"
#include "private_postgres.h"
#include "qt_print.h"
#include "query_model.h"
#include "sql_values.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlRecord>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <map>

using namespace std::chrono_literals;
using olm::test::Database;
using olm::test::fileLines;
using olm::test::InstalledApp;
using olm::test::kStarted;
using olm::test::PrintOptions;
using olm::test::PrivateCupsd;
using olm::test::PrivatePostgres;
using olm::test::ServiceRun;
using olm::test::StrayCollector;
using olm::test::waitFor;

// gtest finds PrintTo by argument-dependent lookup. QDateTime is a global type, so this overload
// has to stay outside the unnamed namespace below, or a failing comparison of two times would
// print raw bytes.
inline void PrintTo(const QDateTime& value, std::ostream* out)
{
    *out << value.toString(Qt::ISODate).toStdString();
}

namespace {

// The ASSERT macros return from this function alone: a failed write marks the test as failed, but
// the caller carries on. The file is closed on return, so its bytes can be read by another process
// as soon as the call is over.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

struct Documents {
    QString pdf = QStringLiteral(OLM_CUPS_TEST_DATA "/three-pages.pdf"); // 3 pages
    QString postScript; // 2 pages by its DSC comments
    // 60 + 60 + 10 lines, so the third page is a partly filled one and still has to count.
    QString text; // 130 lines: 3 pages of 60 lines
};

Documents writeDocuments(const InstalledApp& app)
{
    // The PDF path already has its default from the struct; the other two documents are generated
    // in the scratch folder of this installation, so app must outlive their use.
    Documents docs;
    docs.postScript = app.scratch(QStringLiteral("labels.ps"));
    writeFile(docs.postScript,
        "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n%%Page: 1 1\nshowpage\n%%Page: 2 2\nshowpage\n%%EOF\n");
    docs.text = app.scratch(QStringLiteral("notes.txt"));
    QByteArray lines;
    for (int i = 1; i <= 130; ++i)
        lines += "line " + QByteArray::number(i) + "\n";
    writeFile(docs.text, lines);
    return docs;
}

// What one job must have become in the view of the day.
struct ExpectedJob {
    QString document;
    QString printer;
    QString user;
    // Pages times copies: the 3-page PDF in 2 copies is expected as 6.
    int pages;
    int paperSize;
    // Length and width are in tenths of a millimetre: A4 is 2970 by 2100, Letter 2794 by 2159.
    int paperLength;
    int paperWidth;
    QString color;
    QString duplex;
    // Pages times the price per page, 0.25 in colour and 0.20 in mono. These are the prices that
    // expectImported also checks for newly registered printers.
    double cost;
};

// Prints the three jobs: a colour two-sided A4 PDF of 3 pages in 2 copies, a PostScript job
// on Letter queued behind it, and a text job on a second printer.
std::vector<ExpectedJob> printThreeJobs(PrivateCupsd& cupsd, const Documents& docs)
{
    const int report = cupsd.submit("Test1", docs.pdf.toStdString(),
        PrintOptions()
            .title("Relatorio Mensal")
            .user("maria")
            .copies(2)
            .sides("two-sided-long-edge")
            .media("A4")
            .colorMode("color"));
    // No sides or colour mode is given here, so this job must come out as N for both and be
    // charged the mono price.
    const int behind = cupsd.submit(
        "Test1", docs.postScript.toStdString(), PrintOptions().title("Na fila").user("ana").media("Letter"));
    const int notes
        = cupsd.submit("Test2", docs.text.toStdString(), PrintOptions().title("Notas").user("joao").media("A4"));
    // EXPECT is used because an ASSERT cannot return from a function that has a result. A job that
    // doesn't complete is reported, and the caller still gets its list.
    for (int id : { report, behind, notes })
        EXPECT_TRUE(cupsd.waitForJobState(id, "completed", 60s)) << "job " << id << ": " << cupsd.jobState(id);
    // The order matters to expectImported: it takes entries 0 and 1 as the two jobs of the same
    // queue and compares their Print_Id.
    return {
        { QStringLiteral("Relatorio Mensal"), QStringLiteral("Test1"), QStringLiteral("maria"), 6, 9, 2970, 2100,
            QStringLiteral("S"), QStringLiteral("S"), 6 * 0.25 },
        { QStringLiteral("Na fila"), QStringLiteral("Test1"), QStringLiteral("ana"), 2, 1, 2794, 2159,
            QStringLiteral("N"), QStringLiteral("N"), 2 * 0.20 },
        { QStringLiteral("Notas"), QStringLiteral("Test2"), QStringLiteral("joao"), 3, 9, 2970, 2100,
            QStringLiteral("N"), QStringLiteral("N"), 3 * 0.20 },
    };
}

// The jobs as the view of the day lists them (SQL_Controle, with its cost), the users and the
// printers with their prices.
void expectImported(const QString& dataBase, const std::vector<ExpectedJob>& jobs, const QDateTime& importedAfter)
{
    Database d(dataBase);
    olm::QueryModel view;
    view.run(d.db(), QStringLiteral("SQL_Controle"), { QDate::currentDate() });
    // With the lookups below, this proves one row per job: three rows and three different titles,
    // all found, leave no room for a duplicate or a stranger.
    ASSERT_EQ(view.rowCount(), static_cast<int>(jobs.size()));
    // Keyed by title, so the order in which the view lists its rows doesn't matter. The jobs
    // passed in therefore need distinct titles.
    std::map<QString, QSqlRecord> byDocument;
    for (int row = 0; row < view.rowCount(); ++row)
        byDocument[view.value(row, QStringLiteral("Print_Document")).toString()] = view.record(row);

    for (const auto& job : jobs) {
        SCOPED_TRACE(job.document.toStdString());
        ASSERT_TRUE(byDocument.contains(job.document));
        const QSqlRecord& r = byDocument[job.document];
        EXPECT_EQ(r.value("Print_Name").toString(), job.printer);
        EXPECT_EQ(r.value("Usuario_Id").toString(), job.user);
        EXPECT_EQ(r.value("Computer_Id").toString(), olm::test::hostName());
        EXPECT_EQ(r.value("Print_Drive").toString(), QStringLiteral("Local Raw Printer"));
        EXPECT_EQ(r.value("Print_Pages").toInt(), job.pages);
        EXPECT_EQ(r.value("dmPaperSize").toInt(), job.paperSize);
        EXPECT_EQ(r.value("Print_PaperLength").toInt(), job.paperLength);
        EXPECT_EQ(r.value("Print_PaperWidth").toInt(), job.paperWidth);
        EXPECT_EQ(r.value("Print_Color").toString(), job.color);
        EXPECT_EQ(r.value("Print_Duplex").toString(), job.duplex);
        EXPECT_EQ(r.value("Print_Data").toDate(), QDate::currentDate());
        const QDateTime hora = r.value("Print_Hora").toDateTime();
        // The stored time has whole seconds, so the caller passes a bound one second early. A test
        // begun at 10:00:05.7 may see 10:00:05, which is below its own start but above 10:00:04.7.
        EXPECT_GE(hora, importedAfter);
        EXPECT_LE(hora, QDateTime::currentDateTime());
        EXPECT_EQ(r.value("Projeto_Id").toInt(), 1); // users without a row of their own: the default project
        EXPECT_TRUE(r.value("Print_Entregue").isNull());
        EXPECT_TRUE(r.value("Print_Port").isNull());
        EXPECT_DOUBLE_EQ(r.value(olm::kCalcCusto).toDouble(), job.cost);
    }
    // The job queued behind the first one printed, and was recorded, after it.
    EXPECT_LT(
        byDocument[jobs[0].document].value("Print_Id").toInt(), byDocument[jobs[1].document].value("Print_Id").toInt());

    for (const auto& job : jobs) {
        // The test created no users, so these rows come from the import: the name repeats the id,
        // and the user is active.
        const auto user
            = d.rows(QStringLiteral("select Usuario_Nome, Setor_id, Usuario_Ativo from Usuario where Usuario_id = ?"),
                { job.user });
        ASSERT_EQ(user.size(), 1u) << job.user.toStdString();
        EXPECT_EQ(user[0][0].toString(), job.user);
        EXPECT_EQ(user[0][1].toString(), QStringLiteral("ADM")); // the first sector
        EXPECT_EQ(user[0][2].toString(), QStringLiteral("S"));
    }
    const auto printers = d.rows(QStringLiteral("select Print_Name from Impressora order by Print_Name"));
    // Two of the three jobs share Test1, so a printer seen twice must still give one row.
    ASSERT_EQ(printers.size(), 2u);
    for (const auto& printer : printers) {
        SCOPED_TRACE(printer[0].toString().toStdString());
        // Sorted by Custo_Id, the rows come in the order they were created: paper 9 (A4) first,
        // then paper 1 (Letter).
        const auto prices = d.rows(QStringLiteral("select dmPaperSize, Custo_Mono, Custo_Color from CustoImpressao"
                                                  " where Print_Name = ? order by Custo_Id"),
            { printer[0] });
        ASSERT_EQ(prices.size(), 2u);
        EXPECT_EQ(prices[0][0].toInt(), 9);
        EXPECT_EQ(prices[1][0].toInt(), 1);
        for (const auto& price : prices) {
            // moneyUnits counts ten-thousandths, so 2000 is 0.20 and 2500 is 0.25. Comparing
            // integers avoids rounding, and the optional makes an unreadable price fail as well.
            EXPECT_EQ(olm::moneyUnits(price[1]), std::optional<qint64>(2000));
            EXPECT_EQ(olm::moneyUnits(price[2]), std::optional<qint64>(2500));
        }
    }
}

// The log's lines after the start; the date and category prefix removed.
// The service's messages, without what its start says once about the scheduler: the one the
// collector watches, and the warnings about cupsd's configuration (the private cupsd does not
// authenticate print requests), which the tests look at on their own.
QStringList logMessages(const QString& log)
{
    QStringList messages;
    for (const QString& line : log.split(u'\n', Qt::SkipEmptyParts)) {
        const auto at = line.indexOf(QStringLiteral("olm.service: "));
        const QString message = at < 0 ? line : line.mid(at + 13);
        const bool scheduler = message.startsWith(QStringLiteral("cupsd "))
            || message.startsWith(QStringLiteral("cupsd's "))
            || message.startsWith(QStringLiteral("the collector watches "))
            || message.startsWith(QStringLiteral("the collector's scheduler "));
        if (!scheduler)
            messages << message;
    }
    return messages;
}

enum class Engine { SQLite, PostgreSQL };

// The database the service writes, and the signal that ends it (SIGTERM from systemd,
// SIGINT from a console).
struct Ending {
    Engine engine;
    int signal;
};

// Declared in the same namespace as Ending so that gtest finds it. It makes a failure name the
// engine and the signal instead of dumping bytes.
void PrintTo(const Ending& ending, std::ostream* out)
{
    *out << (ending.engine == Engine::SQLite ? "SQLite" : "PostgreSQL") << ", " << strsignal(ending.signal);
}

class ThreeJobs : public ::testing::TestWithParam<Ending> { };

TEST_P(ThreeJobs, AreRecordedWhileTheServiceRunsAndImportedWhenItIsStopped)
{
    std::unique_ptr<PrivatePostgres> postgres;
    InstalledApp app;
    if (GetParam().engine == Engine::PostgreSQL) {
        postgres = std::make_unique<PrivatePostgres>();
        app.setConfig(QStringLiteral("DataBase"), postgres->createDatabase(QStringLiteral("service_three_jobs")));
    }
    PrivateCupsd cupsd;
    cupsd.addQueue("Test1", 2);
    cupsd.addQueue("Test2", 1);
    const Documents docs = writeDocuments(app);
    // Print_Hora has whole seconds.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);

    ServiceRun service(app, cupsd, {});
    ASSERT_TRUE(service.waitForLog(kStarted, 30s)) << service.log().toStdString();
    EXPECT_TRUE(service.log().contains(QStringLiteral("monitoring owner"))) << service.log().toStdString();
    // Before the first job, the log says where the collector looks.
    EXPECT_TRUE(service.waitForLog(QStringLiteral("the collector watches 2 queue(s) of the scheduler ")
            + QString::fromStdString(cupsd.socketPath()),
        10s))
        << service.log().toStdString();
    EXPECT_EQ(app.config(QStringLiteral("PID")), QString::number(service.pid()));
    ASSERT_TRUE(waitFor([&] { return app.collectors().size() == 1; }, 10s));

    const auto jobs = printThreeJobs(cupsd, docs);
    const QString spool = app.path(QStringLiteral("jobs/spoolcap.spq"));
    ASSERT_TRUE(waitFor([&] { return fileLines(spool).size() == 3; }, 10s))
        << fileLines(spool).join(u'\n').toStdString();

    // Well before the first cycle: what the collector wrote is imported at the end.
    service.signal(GetParam().signal);
    const auto exit = service.waitForExit(60s);
    ASSERT_TRUE(exit) << service.log().toStdString();
    EXPECT_TRUE(exit->exited);
    EXPECT_EQ(exit->code, 0) << service.log().toStdString();
    EXPECT_TRUE(service.log().contains(QStringLiteral("stopped; 3 records imported at the end, 0 set aside")))
        << service.log().toStdString();
    EXPECT_FALSE(QFile::exists(spool));
    EXPECT_FALSE(QFile::exists(app.path(QStringLiteral("jobs/spoolcapnew.spq"))));
    EXPECT_TRUE(app.collectors().empty());
    if (postgres) {
        EXPECT_FALSE(service.log().contains(postgres->password())) << service.log().toStdString();
    }

    expectImported(app.dataBase(), jobs, before);
}

// Each engine is paired with one of the two signals, which covers all four values in two runs.
INSTANTIATE_TEST_SUITE_P(Engines, ThreeJobs,
    ::testing::Values(Ending { Engine::SQLite, SIGTERM }, Ending { Engine::PostgreSQL, SIGINT }), [](const auto& info) {
        // gtest accepts only letters, digits and underscores in these names, and they must differ
        // from each other. The text of PrintTo, with its comma and space, would not do.
        return std::string(info.param.engine == Engine::SQLite ? "SQLite" : "PostgreSQL")
            + (info.param.signal == SIGTERM ? "_SIGTERM" : "_SIGINT");
    });

TEST(ServiceCycle, RunsEveryFiftySecondsWithExactlyOneCollectorAndLogsOneLinePerCycle)
{
    InstalledApp app;
    PrivateCupsd cupsd;
    cupsd.addQueue("Test1", 1);
    const Documents docs = writeDocuments(app);

    // Left over from an earlier run: it goes on from its own place in the job history, so
    // the start keeps it rather than leave a moment without a collector.
    StrayCollector leftover(app, cupsd);
    ASSERT_TRUE(waitFor([&] { return app.collectors().size() == 1; }, 10s));
    ServiceRun service(app, cupsd, {});
    ASSERT_TRUE(service.waitForLog(kStarted, 30s)) << service.log().toStdString();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(logMessages(service.log()).first().endsWith(QStringLiteral("; collector running")))
        << service.log().toStdString();
    EXPECT_EQ(app.collectors(), std::vector<pid_t> { leftover.pid() });

    const int id = cupsd.submit(
        "Test1", docs.postScript.toStdString(), PrintOptions().title("Etiquetas").user("rita").media("A4"));
    ASSERT_TRUE(cupsd.waitForJobState(id, "completed", 60s)) << cupsd.jobState(id);
    const QString spool = app.path(QStringLiteral("jobs/spoolcap.spq"));
    ASSERT_TRUE(waitFor([&] { return fileLines(spool).size() == 1; }, 10s));

    // A second collector: within seconds both are ended and one is started.
    StrayCollector second(app, cupsd);
    ASSERT_TRUE(service.waitForLog(QStringLiteral("2 collectors ran: ended; collector started"), 10s))
        << service.log().toStdString();
    for (StrayCollector* stray : { &leftover, &second }) {
        const auto end = stray->waitForExit(10s);
        ASSERT_TRUE(end) << "a stray collector is still running";
        // Terminated: it ends cleanly, as on its key.
        EXPECT_TRUE(end->exited);
        EXPECT_EQ(end->code, 0);
    }
    ASSERT_TRUE(waitFor([&] { return app.collectors().size() == 1; }, 10s));

    ASSERT_TRUE(service.waitForLog(QStringLiteral("records imported"), 75s)) << service.log().toStdString();
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_GE(elapsed, 48s);
    EXPECT_LE(elapsed, 56s);
    const QStringList messages = logMessages(service.log());
    ASSERT_EQ(messages.size(), 3) << service.log().toStdString();
    const QString cycle = messages[2];
    // The scheduler is named once, at the start, not at every cycle.
    EXPECT_EQ(service.log().count(QStringLiteral("the collector watches 1 queue(s) of the scheduler ")
                  + QString::fromStdString(cupsd.socketPath())),
        1)
        << service.log().toStdString();
    for (const char* part : { "collector running", "1 records imported, 0 set aside", "users registered: rita",
             "printers registered: Test1" })
        EXPECT_TRUE(cycle.contains(QLatin1String(part))) << part << " in: " << cycle.toStdString();

    EXPECT_FALSE(QFile::exists(spool));
    EXPECT_FALSE(QFile::exists(app.path(QStringLiteral("jobs/spoolcapnew.spq"))));
    {
        // Imported while the service keeps running.
        Database d(app.dataBase());
        const auto rows = d.rows(QStringLiteral("select Usuario_Id, Print_Document, Print_Pages from Impressao"));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][0].toString(), QStringLiteral("rita"));
        EXPECT_EQ(rows[0][1].toString(), QStringLiteral("Etiquetas"));
        EXPECT_EQ(rows[0][2].toInt(), 2);
    }

    service.signal(SIGTERM);
    const auto exit = service.waitForExit(60s);
    ASSERT_TRUE(exit) << service.log().toStdString();
    EXPECT_TRUE(exit->exited);
    EXPECT_EQ(exit->code, 0);
    const QStringList all = logMessages(service.log());
    ASSERT_EQ(all.size(), 4) << service.log().toStdString();
    EXPECT_EQ(all[3], QStringLiteral("stopped; 0 records imported at the end, 0 set aside"));
    EXPECT_TRUE(app.collectors().empty());
    EXPECT_EQ(app.config(QStringLiteral("PID")), QString()) << "the clean end leaves PID to the next manager";
}

// An installation that brought only the 32-bit collector: the manager starts that one and
// names it in its log.
// A second manager on the same installation is not the monitoring owner: its end leaves the
// collector running and the spool file in place, for the owner's next cycle.
TEST(ServiceEnd, ANonOwnerLeavesTheCollectorAndTheSpoolFileToTheOwner)
{
    InstalledApp app;
    PrivateCupsd cupsd;
    cupsd.addQueue("Test1", 0);
    const Documents docs = writeDocuments(app);
    // Its start message is awaited before the second manager is launched, so it is settled which
    // of the two becomes the owner.
    ServiceRun owner(app, cupsd, {});
    ASSERT_TRUE(owner.waitForLog(kStarted, 30s)) << owner.log().toStdString();
    ServiceRun other(app, cupsd, {});
    ASSERT_TRUE(other.waitForLog(kStarted, 30s)) << other.log().toStdString();
    EXPECT_TRUE(other.log().contains(QStringLiteral("not the monitoring owner"))) << other.log().toStdString();
    // The second start must not overwrite the process id of the owner in the configuration.
    EXPECT_EQ(app.config(QStringLiteral("PID")), QString::number(owner.pid()));
    ASSERT_TRUE(waitFor([&] { return app.collectors().size() == 1; }, 10s));
    // Kept so that the check after the second manager ends can tell the same process from a
    // restarted one.
    const pid_t collector = app.collectors().front();

    const int id = cupsd.submit("Test1", docs.postScript.toStdString(), PrintOptions().title("Etiquetas").user("rita"));
    ASSERT_TRUE(cupsd.waitForJobState(id, "completed", 30s));
    const QString spool = app.path(QStringLiteral("jobs/spoolcap.spq"));
    ASSERT_TRUE(waitFor([&] { return fileLines(spool).size() == 1; }, 10s));

    other.signal(SIGTERM);
    ASSERT_TRUE(other.waitForExit(30s));
    EXPECT_TRUE(other.log().contains(QStringLiteral("stopped; not the monitoring owner: the collector keeps running")))
        << other.log().toStdString();
    // Comparing the whole list checks two things at once: the same collector is alive, and no
    // other was started beside it.
    EXPECT_EQ(app.collectors(), std::vector<pid_t> { collector });
    EXPECT_EQ(fileLines(spool).size(), 1);

    // The owner now ends with the line still in the spool file and imports it, which shows that
    // the other manager left the record unused.
    owner.signal(SIGTERM);
    ASSERT_TRUE(owner.waitForExit(30s));
    EXPECT_TRUE(owner.log().contains(QStringLiteral("stopped; 1 records imported at the end, 0 set aside")))
        << owner.log().toStdString();
    EXPECT_TRUE(app.collectors().empty());
    EXPECT_FALSE(QFile::exists(spool));
}

TEST(ServiceCollector, WithoutThe64BitBuildTheInstalled32BitOneIsStartedAndNamed)
{
    InstalledApp app;
    PrivateCupsd cupsd;
    cupsd.addQueue("Test1");
    // The expected message names bin/x64, so the test makes sense only for a build that installs
    // its collector there.
    ASSERT_EQ(QStringLiteral(OLM_ARCH_DIR), QStringLiteral("x64"));
    const QString x86 = app.path(QStringLiteral("bin/x86/Spoolcap"));
    // The folder must exist first, as QFile::rename does not create one.
    ASSERT_TRUE(QDir().mkpath(app.path(QStringLiteral("bin/x86"))));
    // Moved, not copied: bin/x64 has to be left without a collector for the manager to turn to the
    // 32-bit folder.
    ASSERT_TRUE(QFile::rename(app.collectorPath(), x86));

    ServiceRun run(app, cupsd, { QStringLiteral("--once") });
    const auto exit = run.waitForExit(60s);
    ASSERT_TRUE(exit) << run.log().toStdString();
    EXPECT_EQ(exit->code, 0) << run.log().toStdString();
    const QStringList messages = logMessages(run.log());
    // A run with --once logs three messages. The first names the collector that was chosen, and
    // the second is the line of its single cycle.
    ASSERT_EQ(messages.size(), 3) << run.log().toStdString();
    EXPECT_TRUE(
        messages[0].contains(QStringLiteral("collector %1, the 32-bit build, as bin/x64 holds no collector)").arg(x86)))
        << messages[0].toStdString();
    EXPECT_TRUE(messages[1].contains(QStringLiteral("collector running"))) << messages[1].toStdString();
}

// One valid spool line per job: distinct documents, a spread of users, printers and pages.
QByteArray spoolLine(int job, const QString& user, const QString& printer, const QString& document, int pages)
{
    // Nineteen fields, each closed by a bar, then CR LF. The user (%3) fills fields 4 and 6, the
    // title field 5 and the page count field 11. The malformed lines further down are variations
    // of this layout.
    return QStringLiteral("%1|%2|\\\\PC-07|%3|%4|%3|application/pdf|(null)|(null)|Local Raw Printer|%5|131072|"
                          "07/24/2016|14:03:09|9|2970|2100|N|N|\r\n")
        .arg(job)
        .arg(printer, user, document)
        .arg(pages)
        .toUtf8();
}

TEST(ServiceImport, AKillInTheMiddleOfAnImportLosesAndDoublesNothing)
{
    InstalledApp app;
    PrivateCupsd cupsd;
    cupsd.addQueue("Test1");

    // Large enough that the import's transaction stays open for a while, so the kill below can
    // land inside it.
    constexpr int kJobs = 200000;
    QByteArray copy;
    copy.reserve(kJobs * 140);
    qint64 pages = 0;
    for (int job = 1; job <= kJobs; ++job) {
        // Job 7 becomes user7 on Laser 1 with 3 pages. The remainders give 10 users, 3 printers
        // and 1 to 5 pages, which are the totals checked at the end.
        copy += spoolLine(job, QStringLiteral("user%1").arg(job % 10), QStringLiteral("Laser %1").arg(job % 3),
            QStringLiteral("Doc %1").arg(job), 1 + job % 5);
        // Summed with the same formula as the line above: 40000 jobs for each page count from 1 to
        // 5, 600000 pages in all.
        pages += 1 + job % 5;
    }
    // A copy made by a cycle whose import did not finish.
    const QString copyPath = app.path(QStringLiteral("jobs/spoolcapnew.spq"));
    writeFile(copyPath, copy);
    // SQLite names its rollback journal after the database file with -journal added, and deletes
    // it on commit in its default mode.
    const QString journal = app.path(QStringLiteral("database/OlmPrintServer.db-journal"));

    {
        ServiceRun first(app, cupsd, { QStringLiteral("--once") });
        // SQLite keeps its rollback journal while the import's transaction is open.
        ASSERT_TRUE(waitFor([&] { return QFile::exists(journal); }, 60s)) << first.log().toStdString();
        // SIGKILL cannot be caught, so the manager has no chance to roll back, delete the copy or
        // end its collector.
        first.signal(SIGKILL);
        const auto exit = first.waitForExit(10s);
        ASSERT_TRUE(exit);
        EXPECT_FALSE(exit->exited);
    }
    EXPECT_TRUE(QFile::exists(journal)) << "the kill came after the import's transaction";
    // The copy is the one source for a second attempt, so it must be untouched until its import is
    // committed.
    EXPECT_EQ(QFileInfo(copyPath).size(), copy.size());

    // On its first access SQLite finds the journal of the dead process and rolls the half-done
    // import back. The second run then imports the whole copy from its first line.
    ServiceRun second(app, cupsd, { QStringLiteral("--once") });
    const auto exit = second.waitForExit(180s);
    ASSERT_TRUE(exit) << second.log().toStdString();
    EXPECT_TRUE(exit->exited);
    EXPECT_EQ(exit->code, 0) << second.log().toStdString();
    EXPECT_FALSE(QFile::exists(copyPath));
    EXPECT_FALSE(QFile::exists(journal));
    EXPECT_TRUE(app.collectors().empty());

    Database d(app.dataBase());
    // This count shows that nothing is missing or added. With the equal count of distinct titles
    // below, it shows that no record is stored twice in place of another.
    EXPECT_EQ(d.scalar(QStringLiteral("select count(*) from Impressao")).toInt(), kJobs);
    EXPECT_EQ(d.scalar(QStringLiteral("select count(distinct Print_Document) from Impressao")).toInt(), kJobs);
    EXPECT_EQ(d.scalar(QStringLiteral("select sum(Print_Pages) from Impressao")).toLongLong(), pages);
    const auto batches = d.rows(QStringLiteral("select Lote_Linhas from Importacao_Lote"));
    // One batch row with all the lines: the interrupted attempt left no row of its own, so its
    // batch was undone together with its records.
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0][0].toInt(), kJobs);
    EXPECT_EQ(d.scalar(QStringLiteral("select count(*) from Usuario where Usuario_id like 'user%'")).toInt(), 10);
    EXPECT_EQ(d.scalar(QStringLiteral("select count(*) from Impressora")).toInt(), 3);
    // Two prices, A4 and Letter, for each of the 3 printers.
    EXPECT_EQ(d.scalar(QStringLiteral("select count(*) from CustoImpressao")).toInt(), 6);
}

// The cycle's log line of a start that finds a copy left over and no spool file.
TEST(ServiceImport, TheCycleLineCountsTheRecordsOfALeftoverCopy)
{
    InstalledApp app;
    PrivateCupsd cupsd;
    cupsd.addQueue("Test1");
    writeFile(app.path(QStringLiteral("jobs/spoolcapnew.spq")),
        spoolLine(1, QStringLiteral("ana"), QStringLiteral("Laser 1"), QStringLiteral("Um"), 1)
            + spoolLine(2, QStringLiteral("ana"), QStringLiteral("Laser 1"), QStringLiteral("Dois"), 1));

    ServiceRun run(app, cupsd, { QStringLiteral("--once") });
    const auto exit = run.waitForExit(60s);
    ASSERT_TRUE(exit) << run.log().toStdString();
    EXPECT_EQ(exit->code, 0) << run.log().toStdString();
    const QStringList messages = logMessages(run.log());
    ASSERT_EQ(messages.size(), 3) << run.log().toStdString();
    EXPECT_TRUE(messages[1].contains(QStringLiteral("2 records imported, 0 set aside"))) << messages[1].toStdString();
    // The private cupsd takes the user name a client claims; said once, at the start.
    EXPECT_EQ(run.log().count(QStringLiteral("cupsd does not authenticate print requests")), 1)
        << run.log().toStdString();
    Database d(app.dataBase());
    EXPECT_EQ(d.scalar(QStringLiteral("select count(*) from Impressao")).toInt(), 2);
}

// A kill after the cycle wrote the copy but before it removed the spool file leaves the same
// records in both files; the collector, still running, then appends the next job to the
// spool file.
// The rotation moves the spool file to the copy's name in one step, so a manager killed
// right after it leaves the old records in the copy only; the collector, which outlives it,
// starts a new spool file. The next start imports both, each record once.
TEST(ServiceImport, AKillRightAfterTheSpoolFileWasMovedDoublesNothing)
{
    InstalledApp app;
    PrivateCupsd cupsd;
    cupsd.addQueue("Test1");

    QByteArray copied;
    // The state after such a kill is built by hand: jobs 1 to 3 are in the copy, and job 4 alone
    // is in the new spool file.
    for (int job = 1; job <= 3; ++job)
        copied += spoolLine(
            job, QStringLiteral("ana"), QStringLiteral("Laser 1"), QStringLiteral("Copiado %1").arg(job), 1);
    writeFile(app.path(QStringLiteral("jobs/spoolcapnew.spq")), copied);
    writeFile(app.path(QStringLiteral("jobs/spoolcap.spq")),
        spoolLine(4, QStringLiteral("ana"), QStringLiteral("Laser 1"), QStringLiteral("Depois"), 1));

    ServiceRun run(app, cupsd, { QStringLiteral("--once") });
    const auto exit = run.waitForExit(60s);
    ASSERT_TRUE(exit) << run.log().toStdString();
    EXPECT_EQ(exit->code, 0) << run.log().toStdString();

    Database d(app.dataBase());
    QStringList documents;
    for (const auto& row : d.rows(QStringLiteral("select Print_Document from Impressao order by Print_Id")))
        documents << row[0].toString();
    // Ordered by Print_Id, the list shows that the copy is imported before the spool file, which
    // keeps the records in printing order. Comparing whole lists also catches a missing or
    // repeated one.
    EXPECT_EQ(documents,
        QStringList({ QStringLiteral("Copiado 1"), QStringLiteral("Copiado 2"), QStringLiteral("Copiado 3"),
            QStringLiteral("Depois") }))
        << run.log().toStdString();
}

TEST(ServiceImport, SetsAsideMalformedLinesWithTheirReasonAndImportsTheLinesAfterThem)
{
    InstalledApp app;
    PrivateCupsd cupsd;
    cupsd.addQueue("Test1");

    const QByteArray first
        = spoolLine(1, QStringLiteral("ana"), QStringLiteral("Laser 1"), QStringLiteral("Primeiro"), 4);
    const QByteArray second
        = spoolLine(2, QStringLiteral("bia"), QStringLiteral("Laser 1"), QStringLiteral("Segundo"), 1);
    const QByteArray third
        = spoolLine(3, QStringLiteral("ana"), QStringLiteral("Laser 2"), QStringLiteral("Terceiro"), 2);
    // The first line has a word where the page count belongs. The second breaks off after field
    // 13, and its reason is expected to name field 15. The third has a job number that starts with
    // a letter.
    const struct {
        QString line;
        QString field; // the field the reason must name
    } malformed[] = {
        { QStringLiteral("10|Laser 1|\\\\PC-07|ana|Paginas|ana|application/pdf|(null)|(null)|Local Raw Printer|quatro|"
                         "131072|07/24/2016|14:03:09|9|2970|2100|N|N|"),
            QStringLiteral("field 11") },
        { QStringLiteral("11|Laser 1|\\\\PC-07|ana|Cortada|ana|application/pdf|(null)|(null)|Local Raw Printer|4|"
                         "131072|07/24/2016|"),
            QStringLiteral("field 15") },
        { QStringLiteral("x12|Laser 1|\\\\PC-07|ana|Sem numero|ana|application/pdf|(null)|(null)|Local Raw Printer|4|"
                         "131072|07/24/2016|14:03:09|9|2970|2100|N|N|"),
            QStringLiteral("field 1") },
    };
    // The bad lines stand between good ones, two of them in a row, so the import has to pick up
    // again after a single bad line and after a pair.
    writeFile(app.path(QStringLiteral("jobs/spoolcap.spq")),
        first + malformed[0].line.toUtf8() + "\r\n" + second + malformed[1].line.toUtf8() + "\r\n"
            + malformed[2].line.toUtf8() + "\r\n" + third);

    ServiceRun run(app, cupsd, { QStringLiteral("--once") });
    const auto exit = run.waitForExit(60s);
    ASSERT_TRUE(exit) << run.log().toStdString();
    // Lines set aside do not count as a failure: the run still ends with 0, and both files are
    // removed.
    EXPECT_EQ(exit->code, 0) << run.log().toStdString();
    EXPECT_TRUE(run.log().contains(QStringLiteral("3 records imported, 3 set aside"))) << run.log().toStdString();
    EXPECT_FALSE(QFile::exists(app.path(QStringLiteral("jobs/spoolcap.spq"))));
    EXPECT_FALSE(QFile::exists(app.path(QStringLiteral("jobs/spoolcapnew.spq"))));

    Database d(app.dataBase());
    QStringList documents;
    for (const auto& row : d.rows(QStringLiteral("select Print_Document from Impressao order by Print_Id")))
        documents << row[0].toString();
    EXPECT_EQ(
        documents, QStringList({ QStringLiteral("Primeiro"), QStringLiteral("Segundo"), QStringLiteral("Terceiro") }));

    const QStringList rejected = fileLines(app.path(QStringLiteral("jobs/spoolcap.rejected")));
    for (const auto& bad : malformed) {
        SCOPED_TRACE(bad.line.toStdString());
        // indexOf compares whole entries, so the rejected line must be kept exactly as it was,
        // with nothing cut or added.
        const auto at = rejected.indexOf(bad.line);
        // Greater than 0, not just found: the reason is read from the entry before, which must
        // exist. A missing line gives -1 and fails here too.
        ASSERT_GT(at, 0) << rejected.join(u'\n').toStdString();
        // The reason stands on the line before, as a comment.
        EXPECT_TRUE(rejected[at - 1].startsWith(u'#')) << rejected[at - 1].toStdString();
        // The added space keeps the numbers apart: without it, "field 1" would also be found in
        // "field 11" and "field 15".
        EXPECT_TRUE(rejected[at - 1].contains(bad.field + u' ')) << rejected[at - 1].toStdString();
    }
    // The three lines and their reasons, between the lines that open and close their block.
    EXPECT_EQ(rejected.size(), 8) << rejected.join(u'\n').toStdString();
}

} // namespace
