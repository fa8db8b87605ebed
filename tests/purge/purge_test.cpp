// The purge of a period without windows, on SQLite and on a private PostgreSQL: which rows
// a period takes, the archive of exactly those rows, and a failing archive that leaves the
// table as it was.

#include "core_fixture.h"
#include "csv_reader.h"
#include "db_error.h"
#include "job_fixture.h"
#include "job_purge.h"
#include "language_context.h"
#include "period_purge.h"
#include "sql_values.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace olm {
namespace {

using test::Engine;

const QDate kD0(2024, 3, 9);
const QDate kD1(2024, 3, 10);
const QDate kD2(2024, 3, 11);

class Purge : public test::JobDatabase {
protected:
    void SetUp() override
    {
        JobDatabase::SetUp();
        i18n::setAppFolder(QStringLiteral(OLM_SOURCE_DIR "/data"));
        i18n::setLanguage(QStringLiteral("pt_BR"));
    }

    // Two jobs on D0, three on D1 (the first and the last second of the day among them),
    // one on D2: 22 pages in all.
    void addWeek()
    {
        database().exec(QStringLiteral("delete from Impressao"));
        addJob({ kD0, QTime(9, 0), QStringLiteral("ana"), QStringLiteral("hp"), 9, QStringLiteral("N"), 2 });
        addJob({ kD0, QTime(17, 0), QStringLiteral("rui"), QStringLiteral("hp"), 9, QStringLiteral("N"), 3 });
        addJob({ kD1, QTime(0, 0), QStringLiteral("ana"), QStringLiteral("hp"), 9, QStringLiteral("S"), 1 });
        addJob({ kD1, QTime(12, 0), QStringLiteral("rui"), QStringLiteral("hp"), 1, QStringLiteral("N"), 4 });
        addJob({ kD1, QTime(23, 59, 59), QStringLiteral("ana"), QStringLiteral("hp"), 9, QStringLiteral("N"), 5 });
        addJob({ kD2, QTime(8, 0), QStringLiteral("ana"), QStringLiteral("hp"), 9, QStringLiteral("N"), 7 });
    }

    // The import days of the rows left, in order.
    QStringList daysLeft()
    {
        QStringList days;
        QSqlQuery query(database().db());
        EXPECT_TRUE(query.exec(QStringLiteral("select Print_Data from Impressao order by Print_Data, Print_Id")));
        while (query.next())
            days << dateFromSql(query.value(0)).toString(Qt::ISODate);
        return days;
    }

    QList<int> idsLeft()
    {
        QList<int> ids;
        QSqlQuery query(database().db());
        EXPECT_TRUE(query.exec(QStringLiteral("select Print_Id from Impressao order by Print_Id")));
        while (query.next())
            ids << query.value(0).toInt();
        return ids;
    }
};

TEST(PurgePeriod, NeedsBothDatesInOrder)
{
    const std::optional<QDate> none;
    struct Case {
        std::optional<QDate> from, to;
        PeriodProblem problem;
    } cases[] = {
        { none, none, PeriodProblem::Missing },
        { kD0, none, PeriodProblem::Missing },
        { none, kD0, PeriodProblem::Missing },
        { QDate(), kD0, PeriodProblem::Missing },
        { kD1, kD0, PeriodProblem::Reversed },
        { kD1, kD1, PeriodProblem::None },
        { kD0, kD2, PeriodProblem::None },
    };
    for (const Case& c : cases)
        EXPECT_EQ(checkPeriod(c.from, c.to), c.problem)
            << (c.from ? c.from->toString(Qt::ISODate).toStdString() : "-") << " "
            << (c.to ? c.to->toString(Qt::ISODate).toStdString() : "-");
}

TEST_P(Purge, APeriodTakesTheRowsOfItsDaysBothEndsIncluded)
{
    struct Case {
        const char* name;
        QDate from, to;
        qint64 rows, pages;
        QStringList left;
    } cases[] = {
        { "same day", kD1, kD1, 3, 10, { "2024-03-09", "2024-03-09", "2024-03-11" } },
        { "two days", kD0, kD1, 5, 15, { "2024-03-11" } },
        { "wider than the rows", kD0.addDays(-30), kD2.addDays(30), 6, 22, {} },
        { "no rows", kD2.addDays(1), kD2.addDays(9), 0, 0,
            { "2024-03-09", "2024-03-09", "2024-03-10", "2024-03-10", "2024-03-10", "2024-03-11" } },
        { "reversed", kD2, kD0, 0, 0,
            { "2024-03-09", "2024-03-09", "2024-03-10", "2024-03-10", "2024-03-10", "2024-03-11" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        addWeek();
        const PeriodJobs counted = periodJobs(database().db(), c.from, c.to);
        EXPECT_EQ(counted.rows, c.rows);
        EXPECT_EQ(counted.pages, c.pages);
        const PeriodJobs deleted = purgeJobs(database().db(), c.from, c.to, nullptr);
        EXPECT_EQ(deleted.rows, c.rows);
        EXPECT_EQ(deleted.pages, c.pages);
        EXPECT_EQ(daysLeft(), c.left);
    }
    // Nothing but job rows goes.
    EXPECT_GT(test::scalar(database().db(), QStringLiteral("select count(*) from CustoImpressao")).toInt(), 0);
    EXPECT_GT(test::scalar(database().db(), QStringLiteral("select count(*) from Usuario")).toInt(), 0);
}

TEST_P(Purge, TheArchiveHoldsExactlyTheDeletedRowsWithEveryValueAsStored)
{
    addWeek();
    // Texts a spreadsheet file can get wrong, a NULL apart from an empty text, a job of the
    // day after.
    const QStringList documents { QStringLiteral("a;b"), QStringLiteral("diz \"oi\""),
        QStringLiteral("linha1\r\nlinha2"), QStringLiteral("Relatório ação ñ €"), QStringLiteral(" margem "),
        QStringLiteral(""), QStringLiteral("=1+2") };
    // What the archive holds for each: a text a spreadsheet would compute gets an apostrophe.
    QStringList archivedDocuments = documents;
    archivedDocuments.last() = QStringLiteral("'=1+2");
    const QString insert = QStringLiteral(
        "insert into Impressao (Print_Name, Print_Drive, Print_Port, Print_Data, Print_Hora, Usuario_Id, "
        "Print_Pages, Print_Document, Print_Entregue, Computer_Id, dmPaperSize, Print_Color, Print_Duplex, "
        "Print_PaperLength, Print_PaperWidth, Projeto_Id) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (int i = 0; i < documents.size(); ++i) {
        database().exec(insert,
            { QStringLiteral("Laser ;1"), QStringLiteral("Driver \"X\""), QVariant(), sqlDate(kD1),
                sqlDateTime(QDateTime(kD1, QTime(10, i))), QStringLiteral("joão"), 10 + i, documents[i],
                QStringLiteral("S"), QStringLiteral("PC-0%1").arg(i), 9, QStringLiteral("N"), QStringLiteral("S"), 2970,
                2100, 5 });
    }
    database().exec(insert,
        { QStringLiteral("hp"), QVariant(), QVariant(), sqlDate(kD1), sqlDateTime(QDateTime(kD1, QTime(11, 0))),
            QStringLiteral("rui"), 1, QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
            QVariant(), QVariant(), QVariant() });
    const QList<int> before = idsLeft();

    QTemporaryDir folder;
    PurgeRequest request { kD1, kD1, folder.filePath(QStringLiteral("archive")) };
    const PurgeOutcome outcome = runPurge(database().db(), request);
    EXPECT_FALSE(outcome.compactionFailed) << outcome.compactionFailed.value_or(QString()).toStdString();
    EXPECT_EQ(outcome.deleted.rows, 3 + documents.size() + 1);
    EXPECT_EQ(QFileInfo(outcome.archiveFile).absolutePath(), QDir(request.archiveFolder).absolutePath());
    EXPECT_EQ(
        QDir(request.archiveFolder).entryList(QDir::Files), QStringList { QFileInfo(outcome.archiveFile).fileName() })
        << "no temporary file stays beside the archive";

    QFile file(outcome.archiveFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QStringList> records = test::readArchiveCsv(file.readAll());
    ASSERT_EQ(records.size(), outcome.deleted.rows + 1);
    EXPECT_EQ(records[0].join(u';'),
        "Print_Id;Print_Name;Print_Drive;Print_Port;Print_Data;Print_Hora;Usuario_Id;Print_Pages;Print_Document;"
        "Print_Entregue;Computer_Id;dmPaperSize;Print_Color;Print_Duplex;Print_PaperLength;Print_PaperWidth;"
        "Projeto_Id");

    // The archive's ids are exactly those that went.
    QList<int> archived;
    for (qsizetype r = 1; r < records.size(); ++r)
        archived << records[r][0].toInt();
    std::sort(archived.begin(), archived.end());
    QList<int> deleted;
    const QList<int> after = idsLeft();
    for (int id : before)
        if (!after.contains(id))
            deleted << id;
    EXPECT_EQ(archived, deleted);
    EXPECT_EQ(daysLeft(), (QStringList { "2024-03-09", "2024-03-09", "2024-03-11" }));

    // Each value as it was written.
    const QString null = test::kNullField;
    for (qsizetype r = 1; r < records.size(); ++r) {
        const QStringList& f = records[r];
        ASSERT_EQ(f.size(), 17);
        EXPECT_EQ(f[4], "2024-03-10");
        if (f[1] == QLatin1String("Laser ;1")) {
            const int i = f[7].toInt() - 10;
            ASSERT_TRUE(i >= 0 && i < documents.size()) << f[7].toStdString();
            const QStringList expected { f[0], "Laser ;1", "Driver \"X\"", null, "2024-03-10",
                QStringLiteral("2024-03-10 10:%1:00").arg(i, 2, 10, QLatin1Char('0')), "joão", f[7],
                archivedDocuments[i], "S", QStringLiteral("PC-0%1").arg(i), "9", "N", "S", "2970", "2100", "5" };
            EXPECT_EQ(f, expected);
        } else if (f[6] == QLatin1String("rui") && f[5] == QLatin1String("2024-03-10 11:00:00")) {
            const QStringList expected { f[0], "hp", null, null, "2024-03-10", "2024-03-10 11:00:00", "rui", "1", null,
                null, null, null, null, null, null, null, null };
            EXPECT_EQ(f, expected);
        }
    }
}

// Cells of a file as gnumeric's ssconvert reads it (through the export tests' script).
QJsonArray readBySpreadsheet(const QString& path)
{
    QProcess reader;
    reader.start(QStringLiteral(OLM_PYTHON),
        { QStringLiteral(OLM_READ_SHEET), path, QStringLiteral("--ssconvert"), QStringLiteral(OLM_SSCONVERT) });
    EXPECT_TRUE(reader.waitForFinished(60000));
    EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(reader.readAllStandardOutput()).array();
}

// Names a printing user chose go into the archive as texts that a spreadsheet opening it
// never computes, and each reads back as it was; numbers, a negative one too, stay numbers.
TEST_P(Purge, HostileDocumentNamesInTheArchiveStayText)
{
    database().exec(QStringLiteral("delete from Impressao"));
    const QStringList hostile { QStringLiteral("=2+3"), QStringLiteral("=HYPERLINK(\"http://x\",\"y\")"),
        QStringLiteral("+1"), QStringLiteral("-1+1"), QStringLiteral("@SUM(A1)"), QStringLiteral("\t=1"),
        QStringLiteral("\r=1"), QStringLiteral("a;b"), QStringLiteral("a,b"), QStringLiteral("\"q\""),
        QStringLiteral("a|b"), QStringLiteral("'marcado") };
    for (int i = 0; i < hostile.size(); ++i) {
        database().exec(QStringLiteral("insert into Impressao (Print_Name, Print_Data, Print_Hora, Usuario_Id, "
                                       "Print_Pages, Print_Document, Computer_Id, Print_PaperWidth) "
                                       "values (?, ?, ?, ?, ?, ?, ?, ?)"),
            { QStringLiteral("hp"), sqlDate(kD1), sqlDateTime(QDateTime(kD1, QTime(9, i))), QStringLiteral("ana"),
                i + 1, hostile[i], hostile[i], -5 - i });
    }
    QTemporaryDir folder;
    const PurgeOutcome outcome = runPurge(database().db(), { kD1, kD1, folder.filePath(QStringLiteral("archive")) });
    ASSERT_EQ(outcome.deleted.rows, hostile.size());

    // The archive's own layout is kept: each field parses back whole.
    QFile file(outcome.archiveFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QStringList> records = test::readArchiveCsv(file.readAll());
    ASSERT_EQ(records.size(), hostile.size() + 1);
    for (qsizetype r = 1; r < records.size(); ++r)
        ASSERT_EQ(records[r].size(), 17);

    const QJsonArray rows = readBySpreadsheet(outcome.archiveFile);
    ASSERT_EQ(rows.size(), hostile.size() + 1);
    const QVariantList titles = rows[0].toArray().toVariantList();
    const auto document = titles.indexOf(QStringLiteral("Print_Document"));
    const auto computer = titles.indexOf(QStringLiteral("Computer_Id"));
    const auto pages = titles.indexOf(QStringLiteral("Print_Pages"));
    const auto width = titles.indexOf(QStringLiteral("Print_PaperWidth"));
    ASSERT_TRUE(document >= 0 && computer >= 0 && pages >= 0 && width >= 0) << titles.size();
    for (qsizetype r = 1; r < rows.size(); ++r) {
        const QJsonArray row = rows[r].toArray();
        SCOPED_TRACE(QJsonDocument(row).toJson(QJsonDocument::Compact).toStdString());
        ASSERT_TRUE(row[pages].isDouble());
        const int i = row[pages].toInt() - 1;
        ASSERT_TRUE(i >= 0 && i < hostile.size());
        // The spreadsheet reads a CR inside a field as a line break.
        QString expected = hostile[i];
        expected.replace(u'\r', u'\n');
        for (auto column : { document, computer }) {
            EXPECT_TRUE(row[column].isString()) << "computed";
            EXPECT_EQ(row[column].toString(), expected);
        }
        EXPECT_TRUE(row[width].isDouble());
        EXPECT_EQ(row[width].toInt(), -5 - i);
    }
}

// What a sink does to the deletion when it fails.
class FailingSink : public PurgedRowsSink {
public:
    explicit FailingSink(int failAtRow)
        : m_failAt(failAtRow)
    {
    }
    void row(const QVariantList&) override
    {
        if (++m_rows == m_failAt)
            throw GeneralError(QStringLiteral("disco cheio"));
    }
    void complete() override
    {
        if (m_failAt == 0)
            throw GeneralError(QStringLiteral("disco cheio"));
    }
    void abandon() noexcept override { abandoned = true; }
    bool abandoned = false;

private:
    int m_failAt;
    int m_rows = 0;
};

TEST_P(Purge, AnArchiveThatCannotBeWrittenLeavesEveryRow)
{
    for (int failAt : { 2, 0 }) {
        SCOPED_TRACE(failAt == 0 ? "on completion" : "on the second row");
        addWeek();
        const QList<int> before = idsLeft();
        FailingSink sink(failAt);
        EXPECT_THROW(purgeJobs(database().db(), kD0, kD2, &sink), GeneralError);
        EXPECT_TRUE(sink.abandoned);
        EXPECT_EQ(idsLeft(), before);
    }

    // A folder that cannot be made: the file is named, nothing is deleted, nothing is left.
    addWeek();
    const QList<int> before = idsLeft();
    QTemporaryDir folder;
    QFile blocker(folder.filePath(QStringLiteral("archive")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    try {
        runPurge(database().db(), { kD0, kD2, folder.filePath(QStringLiteral("archive")) });
        ADD_FAILURE() << "the purge went on without its archive";
    } catch (const GeneralError& e) {
        const QString text = QString::fromStdString(e.what());
        EXPECT_TRUE(text.contains(QDir::toNativeSeparators(folder.filePath(QStringLiteral("archive/Impressao_")))))
            << e.what();
        EXPECT_TRUE(text.contains(QStringLiteral("Nada foi excluído"))) << e.what();
    }
    EXPECT_EQ(idsLeft(), before);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
        QStringList { QStringLiteral("archive") });
}

TEST_P(Purge, ADeletionTheEngineRefusesRollsBackAndDropsTheArchive)
{
    addWeek();
    const QList<int> before = idsLeft();
    // A foreign row that still points at a job: the engine refuses the whole deletion.
    test::execute(database().db(),
        QStringLiteral("create table Entrega (Print_Id integer not null references Impressao (Print_Id))"));
    database().exec(QStringLiteral("insert into Entrega (Print_Id) values (?)"), { before.last() });
    if (GetParam() == Engine::SQLite)
        test::execute(database().db(), QStringLiteral("PRAGMA foreign_keys = ON"));
    QTemporaryDir folder;
    EXPECT_THROW(runPurge(database().db(), { kD0, kD2, folder.filePath(QStringLiteral("archive")) }), DbError);
    EXPECT_EQ(idsLeft(), before);
    EXPECT_TRUE(QDir(folder.filePath(QStringLiteral("archive"))).entryList(QDir::Files).isEmpty());
}

TEST_P(Purge, ThePurgeCompactsWhatItDeleted)
{
    const QString file = database().db().databaseName();
    test::execute(database().db(), QStringLiteral("BEGIN"));
    for (int i = 0; i < 3000; ++i) {
        database().exec(QStringLiteral("insert into Impressao (Print_Name, Print_Data, Print_Hora, Usuario_Id, "
                                       "Print_Pages, Print_Document) values (?, ?, ?, ?, ?, ?)"),
            { QStringLiteral("hp"), sqlDate(kD0), sqlDateTime(QDateTime(kD0, QTime(9, 0))), QStringLiteral("ana"), 1,
                QString(200, u'x') });
    }
    test::execute(database().db(), QStringLiteral("COMMIT"));
    const qint64 full = QFileInfo(file).size();
    const QString vacuumed = QStringLiteral("select last_vacuum is not null and last_analyze is not null and "
                                            "n_dead_tup = 0 from pg_stat_user_tables where relname = 'impressao'");
    if (GetParam() == Engine::PostgreSQL) {
        ASSERT_FALSE(test::scalar(database().db(), vacuumed).toBool()) << "vacuumed before the purge";
    }
    const PurgeOutcome outcome = runPurge(database().db(), { kD0, kD0, QString() });
    EXPECT_EQ(outcome.deleted.rows, 3000);
    EXPECT_FALSE(outcome.compactionFailed) << outcome.compactionFailed.value_or(QString()).toStdString();
    if (GetParam() == Engine::SQLite) {
        // The file is rewritten without the deleted rows' pages.
        EXPECT_LT(QFileInfo(file).size(), full / 4);
        EXPECT_EQ(test::scalar(database().db(), QStringLiteral("PRAGMA integrity_check")).toString(), "ok");
        return;
    }
    // PostgreSQL keeps the pages for new rows (never FULL), but the table was vacuumed and
    // analysed by this purge: its dead rows are reclaimed and its statistics renewed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return test::scalar(database().db(), vacuumed).toBool(); }, 5000))
        << "no vacuum and analyse of impressao recorded";
}

INSTANTIATE_TEST_SUITE_P(Engines, Purge, ::testing::Values(Engine::SQLite, Engine::PostgreSQL), test::engineParamName);

} // namespace
} // namespace olm
