// The importer on a fixture database of either engine: rows in file order dated by the
// import, the project of each user, lines set aside, a copy imported once, and a failure that
// writes nothing of the copy.
//
// Fixture users: "Ana" (project 5), "semprojeto" (no project); "zeca" has no user row.

#include "core_fixture.h"
#include "db_error.h"
#include "engines.h"
#include "importer.h"
#include "qt_print.h"
#include "sql_values.h"

#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <random>

namespace {

using olm::test::Engine;
using olm::test::execute;
using olm::test::Job;
using olm::test::line;
using olm::test::scalar;
using olm::test::select;
using olm::test::spoolBytes;
using olm::test::TestDatabase;

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

const QDateTime kNow(QDate(2024, 3, 5), QTime(14, 3, 9));

class Importer : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override
    {
        m_database = std::make_unique<TestDatabase>(GetParam());
        const QString user = s("insert into Usuario (Usuario_id, Usuario_Nome, Setor_id, Projeto_Id, Usuario_Ativo) "
                               "values (?, ?, 'ADM', ?, 'S')");
        m_database->exec(user, { s("Ana"), s("Ana Lima"), 5 });
        m_database->exec(user, { s("semprojeto"), s("Sem Projeto"), QVariant() });
        m_store = std::make_unique<olm::JobStore>(m_database->db());
        m_importer = std::make_unique<olm::Importer>(*m_store, rejectsFile(), [] { return kNow; });
    }

    QString copyFile() const { return m_dir.filePath(QStringLiteral("spoolcapnew.spq")); }
    QString rejectsFile() const { return m_dir.filePath(QStringLiteral("spoolcap.rejected")); }
    QSqlDatabase& db() { return m_database->db(); }

    olm::ImportResult import(const QStringList& lines)
    {
        olm::test::writeFile(copyFile(), spoolBytes(lines));
        return m_importer->Importacao(copyFile());
    }

    // Document, user, project of every job row, in the order of their ids.
    QList<QStringList> jobs()
    {
        QList<QStringList> out;
        for (const auto& row :
            select(db(), s("select Print_Document, Usuario_Id, Projeto_Id from Impressao order by Print_Id")))
            out << QStringList { row[0].toString(), row[1].toString(), row[2].toString() };
        return out;
    }

    int count(const char* table) { return scalar(db(), s("select count(*) from %1").arg(s(table))).toInt(); }

    QTemporaryDir m_dir;
    std::unique_ptr<TestDatabase> m_database;
    std::unique_ptr<olm::JobStore> m_store;
    std::unique_ptr<olm::Importer> m_importer;
};

TEST_P(Importer, ImportsEveryLineInFileOrderDatedByTheImportAndChargedToTheUsersProject)
{
    const auto result = import({
        line({ .user = s("ana"), .document = s("um.pdf") }),
        line({ .printer = s("Laser 2"),
            .user = s("zeca"),
            .document = s("dois.pdf"),
            .duplex = s("N"),
            .color = s("S") }),
        line({ .user = s("semprojeto"), .document = s("três.pdf"), .pages = s("0") }),
    });
    EXPECT_EQ(result.imported, 3);
    EXPECT_EQ(result.rejected, 0);
    EXPECT_FALSE(result.alreadyImported);

    // A user row found in another letter case gives its project; no row gives the default
    // project 1; a row without a project gives 0.
    EXPECT_EQ(jobs(),
        (QList<QStringList> { { s("um.pdf"), s("ana"), s("5") }, { s("dois.pdf"), s("zeca"), s("1") },
            { s("três.pdf"), s("semprojeto"), s("0") } }));

    const auto rows = select(db(),
        s("select Print_Data, Print_Hora, Print_Name, Computer_Id, Print_Drive, Print_Pages, dmPaperSize, "
          "Print_PaperLength, Print_PaperWidth, Print_Color, Print_Duplex, Print_Port, Print_Entregue "
          "from Impressao order by Print_Id"));
    ASSERT_EQ(rows.size(), 3);
    for (const auto& row : rows) {
        EXPECT_EQ(olm::dateFromSql(row[0]), kNow.date());
        EXPECT_EQ(olm::dateTimeFromSql(row[1]), kNow);
        EXPECT_EQ(row[3].toString(), s("PC-07"));
        EXPECT_EQ(row[4].toString(), s("Laser 1 PCL 6"));
        EXPECT_EQ(row[6].toInt(), 9);
        EXPECT_EQ(row[7].toInt(), 2970);
        EXPECT_EQ(row[8].toInt(), 2100);
        EXPECT_TRUE(row[11].isNull()) << "Print_Port";
        EXPECT_TRUE(row[12].isNull()) << "Print_Entregue";
    }
    EXPECT_EQ(rows[1][2].toString(), s("Laser 2"));
    EXPECT_EQ(rows[1][9].toString(), s("S"));
    EXPECT_EQ(rows[1][10].toString(), s("N"));
    EXPECT_EQ(rows[0][5].toInt(), 4);
    EXPECT_EQ(rows[2][5].toInt(), 1);
}

TEST_P(Importer, AMalformedLineIsSetAsideWithItsReasonAndTheRestImported)
{
    const QString bad = line({ .document = s("Contrato|v2.pdf") });
    const auto result = import({ line({ .document = s("antes.pdf") }), s(""), bad, s("   "),
        line({ .document = s("depois.pdf"), .duplex = s("S") }) });
    EXPECT_EQ(result.imported, 2);
    EXPECT_EQ(result.rejected, 1);
    ASSERT_EQ(jobs().size(), 2);
    EXPECT_EQ(jobs()[0][0], s("antes.pdf"));
    EXPECT_EQ(jobs()[1][0], s("depois.pdf"));

    const QString rejects = QString::fromUtf8(olm::test::readFile(rejectsFile()));
    EXPECT_TRUE(rejects.contains(bad + s("\r\n"))) << rejects.toStdString();
    EXPECT_TRUE(rejects.contains(s("field 11 (pages) is not a number: \"Laser 1 PCL 6\""))) << rejects.toStdString();
    // Blank lines carry no job: they are skipped, not set aside.
    EXPECT_EQ(rejects.count(s("field ")), 1);
}

TEST_P(Importer, TheSameCopyIsImportedOnce)
{
    const QStringList lines { line({ .document = s("um.pdf") }), line({ .job = s("x") }),
        line({ .document = s("dois.pdf") }) };
    ASSERT_EQ(import(lines).imported, 2);
    const QByteArray rejects = olm::test::readFile(rejectsFile());

    // The copy whose deletion failed after its import comes again.
    const auto again = import(lines);
    EXPECT_TRUE(again.alreadyImported);
    EXPECT_EQ(again.imported, 0);
    EXPECT_EQ(jobs().size(), 2);
    EXPECT_EQ(olm::test::readFile(rejectsFile()), rejects);

    // A copy with other records is a batch of its own.
    EXPECT_EQ(import({ line({ .job = s("18"), .document = s("um.pdf") }) }).imported, 1);
    EXPECT_EQ(jobs().size(), 3);
}

// A batch is remembered while its copy may still stand in a jobs folder: a copy seen again
// renews it, and one not seen for the memory's days is forgotten at the next import, so the
// table does not grow by one row per copy for ever.
TEST_P(Importer, RemembersABatchOnlyWhileItsCopyMayStillStand)
{
    const auto daysAgo = [](int days) { return olm::sqlDateTime(QDateTime::currentDateTime().addDays(-days)); };
    const QStringList leftover { line({ .document = s("um.pdf") }) };
    ASSERT_EQ(import({ line({ .job = s("18") }) }).imported, 1);
    ASSERT_EQ(import(leftover).imported, 1);
    m_database->exec(s("update Importacao_Lote set Lote_Data_Hora = ?"), { daysAgo(olm::kBatchMemoryDays + 1) });

    // The leftover copy is seen again before the next copy is made.
    EXPECT_TRUE(import(leftover).alreadyImported);
    ASSERT_EQ(import({ line({ .job = s("19") }) }).imported, 1);
    EXPECT_EQ(count("Importacao_Lote"), 2) << "the batch of job 18 is forgotten, the leftover's kept";
    EXPECT_TRUE(import(leftover).alreadyImported);

    // Just inside the memory a batch stays.
    m_database->exec(s("update Importacao_Lote set Lote_Data_Hora = ?"), { daysAgo(olm::kBatchMemoryDays - 1) });
    ASSERT_EQ(import({ line({ .job = s("20") }) }).imported, 1);
    EXPECT_EQ(count("Importacao_Lote"), 3);
    EXPECT_TRUE(import(leftover).alreadyImported);
    EXPECT_EQ(jobs().size(), 4);
}

// A block of set-aside lines cut short (a crash or a full disk in the middle of the write) is
// not taken as written: when the copy comes again its lines are written once, whole.
TEST_P(Importer, AHalfWrittenBlockOfSetAsideLinesIsWrittenAgainWhole)
{
    const QString first = line({ .job = s("x1"), .document = s("primeira") });
    const QString second = line({ .job = s("x2"), .document = s("segunda") });
    const QStringList lines { line({ .document = s("um.pdf") }), first, line({ .document = s("dois.pdf") }), second };
    olm::test::writeFile(rejectsFile(), "# older line\r\n");
    ASSERT_EQ(import(lines).rejected, 2);
    const QByteArray whole = olm::test::readFile(rejectsFile());
    const qsizetype secondAt = whole.indexOf(second.toUtf8());
    ASSERT_GT(secondAt, 0);
    const struct {
        const char* what;
        qsizetype keep; // bytes of the whole file that were written
    } cuts[] = {
        { "after the first line", whole.indexOf(first.toUtf8()) + first.size() + 2 },
        { "inside the second line", secondAt + second.size() / 2 },
        { "inside the last line end", whole.size() - 1 },
        { "two bytes short", whole.size() - 2 },
    };
    for (const auto& cut : cuts) {
        SCOPED_TRACE(cut.what);
        olm::test::writeFile(rejectsFile(), whole.left(cut.keep));
        // The copy whose deletion failed comes again.
        const auto again = m_importer->Importacao(copyFile());
        EXPECT_TRUE(again.alreadyImported);
        EXPECT_FALSE(again.rejectsNotWritten);
        EXPECT_EQ(olm::test::readFile(rejectsFile()), whole);
    }
    EXPECT_EQ(jobs().size(), 2);
}

// The rows go to the database in statements of many rows; a copy longer than one of them
// keeps every row, in file order.
TEST_P(Importer, ALongCopyKeepsEveryLineInFileOrder)
{
    QStringList lines;
    QList<QStringList> expected;
    for (int n = 1; n <= 250; ++n) {
        const QString document = s("doc-%1.pdf").arg(n);
        lines << line({ .job = QString::number(n), .document = document });
        expected << QStringList { document, s("operador3"), s("1") };
    }
    EXPECT_EQ(import(lines).imported, 250);
    EXPECT_EQ(jobs(), expected);
}

TEST_P(Importer, AnEmptyCopyWritesNothing)
{
    for (int round = 0; round < 2; ++round) {
        const auto result = import({});
        EXPECT_EQ(result.imported, 0);
        EXPECT_EQ(result.rejected, 0);
        EXPECT_FALSE(result.alreadyImported) << "round " << round;
    }
    EXPECT_EQ(count("Impressao"), 0);
    EXPECT_EQ(count("Importacao_Lote"), 0);
    EXPECT_FALSE(QFile::exists(rejectsFile()));
}

TEST_P(Importer, TextsLongerThanTheirColumnsAreCutToTheirWidth)
{
    // Widths count characters: a character outside the Basic Multilingual Plane is one.
    const QString emoji = s("\U0001F5A8");
    const QString user = QString(49, QLatin1Char('u')) + emoji + s("x");
    const QString document = QString(254, QLatin1Char('d')) + emoji + s("tail");
    const auto result = import({ line({ .printer = QString(130, QLatin1Char('p')),
        .machine = s("\\") + QString(60, QLatin1Char('m')),
        .user = user,
        .document = document,
        .driver = QString(101, QLatin1Char('v')),
        .duplex = s("NN"),
        .color = s("SS") }) });
    ASSERT_EQ(result.imported, 1);
    const auto row = select(db(),
        s("select Print_Name, Computer_Id, Usuario_Id, Print_Document, Print_Drive, Print_Duplex, Print_Color "
          "from Impressao"))
                         .value(0);
    ASSERT_EQ(row.size(), 7);
    EXPECT_EQ(row[0].toString(), QString(100, QLatin1Char('p')));
    EXPECT_EQ(row[1].toString(), QString(50, QLatin1Char('m')));
    EXPECT_EQ(row[2].toString(), QString(49, QLatin1Char('u')) + emoji);
    EXPECT_EQ(row[3].toString(), QString(254, QLatin1Char('d')) + emoji);
    EXPECT_EQ(row[4].toString(), QString(100, QLatin1Char('v')));
    EXPECT_EQ(row[5].toString(), s("N"));
    EXPECT_EQ(row[6].toString(), s("S"));
}

// The job row holds the user name cut to its column; the project comes from the user row of
// that same name, so an over-long name keeps its project.
TEST_P(Importer, AnOverLongUserNameIsChargedToTheProjectOfTheNameAsStored)
{
    const QString emoji = s("\U0001F5A8");
    const struct {
        const char* what;
        QString stored; // the user row, with project 7
        QString printed; // the name in the record
    } cases[] = {
        { "ascii", QString(50, QLatin1Char('a')), QString(50, QLatin1Char('a')) + s("-tail") },
        { "other letter case", QString(50, QLatin1Char('b')), QString(50, QLatin1Char('B')) + s("x") },
        { "a character outside the BMP at the cut", QString(49, QLatin1Char('c')) + emoji,
            QString(49, QLatin1Char('c')) + emoji + s("x") },
    };
    const QString user = s("insert into Usuario (Usuario_id, Usuario_Nome, Setor_id, Projeto_Id, Usuario_Ativo) "
                           "values (?, 'longo', 'ADM', 7, 'S')");
    QStringList lines;
    for (const auto& c : cases) {
        m_database->exec(user, { c.stored });
        lines << line({ .job = QString::number(lines.size() + 1), .user = c.printed, .document = s(c.what) });
    }
    ASSERT_EQ(import(lines).imported, static_cast<int>(std::size(cases)));
    const auto rows = jobs();
    ASSERT_EQ(rows.size(), static_cast<qsizetype>(std::size(cases)));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(rows[i][1].toLower(), cases[i].stored.toLower());
        EXPECT_EQ(rows[i][2], s("7"));
    }
}

// Random damage to the collector's lines: whatever a line holds, no user or printer that
// cannot exist (an empty name, a control character) comes out of it, and every line is either
// imported or set aside.
TEST_P(Importer, FuzzedLinesNeverRegisterAUserOrPrinterThatCannotExist)
{
    std::mt19937 random(20240305);
    const QStringList pieces { s(""), s(" "), s("ana"), s("Laser 1"), s("7"), s("-3"), s("S"), s("é"), s("\U0001F5A8"),
        s("|"), s("||"), QString(QChar(0)), s("\x01"), s("\t"), s("\x1b"), s("\x7f"), QString(QChar(0x85)),
        s("(null)") };
    auto piece = [&] { return pieces[static_cast<qsizetype>(random() % pieces.size())]; };
    QStringList lines;
    for (int n = 0; n < 3000; ++n) {
        QStringList fields = line({ .job = QString::number(n + 1) }).split(QLatin1Char('|'));
        for (int damage = static_cast<int>(random() % 4); damage > 0; --damage) {
            QString text;
            for (int part = static_cast<int>(random() % 3); part > 0; --part)
                text += piece();
            fields[static_cast<qsizetype>(random() % 19)] = text;
        }
        lines << fields.join(QLatin1Char('|'));
    }
    const auto result = import(lines);
    m_store->registerNewUsersAndPrinters();

    EXPECT_EQ(result.imported + result.rejected, 3000);
    // The run reaches the cases it is about.
    const QString rejects = QString::fromUtf8(olm::test::readFile(rejectsFile()));
    EXPECT_TRUE(rejects.contains(s("holds the control character")));
    EXPECT_TRUE(rejects.contains(s("(printer) is empty")));
    EXPECT_GT(result.imported, 0);
    const QStringList rejectLines = rejects.split(s("\r\n"));
    const QSet<QString> setAside(rejectLines.begin(), rejectLines.end());
    int found = 0;
    for (const auto& l : lines)
        found += setAside.contains(l) ? 1 : 0;
    EXPECT_GE(found, result.rejected);

    auto cannotExist = [](const QString& name) {
        return name.trimmed().isEmpty()
            || std::any_of(name.begin(), name.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
    };
    const char* const names[] = { "select Usuario_id from Usuario", "select Print_Name from Impressora",
        "select Usuario_Id from Impressao", "select Print_Name from Impressao" };
    for (const char* sql : names) {
        for (const auto& row : select(db(), s(sql)))
            EXPECT_FALSE(cannotExist(row[0].toString())) << sql << ": \"" << row[0].toString().toStdString() << "\"";
    }
    for (const auto& row :
        select(db(), s("select Computer_Id, Print_Document, Print_Drive, Print_Color, Print_Duplex from Impressao"))) {
        for (const auto& value : row) {
            const QString text = value.toString();
            EXPECT_TRUE(std::none_of(text.begin(), text.end(), [](QChar c) {
                return c.category() == QChar::Other_Control;
            })) << text.toStdString();
        }
    }
}

TEST_P(Importer, ACopyInTheWindowsCodePageIsReadAsSuch)
{
    // "Relatório – março.pdf" in Windows-1252.
    olm::test::writeFile(copyFile(),
        olm::test::line({ .document = s("@") }).toUtf8().replace("@", "Relat\xf3rio \x96 mar\xe7o.pdf") + "\r\n");
    EXPECT_EQ(m_importer->Importacao(copyFile()).imported, 1);
    EXPECT_EQ(jobs().value(0).value(0), s("Relatório – março.pdf"));
}

TEST_P(Importer, ALineInTheWindowsCodePageSpoilsOnlyItself)
{
    // One job name that is not valid UTF-8 among names that are: each line is read in its
    // own encoding, and "joão" stays the user it is.
    QByteArray bytes = spoolBytes({ line({ .user = s("joão"), .document = s("Relatório.pdf") }) });
    bytes += line({ .job = s("18"), .document = s("@") })
                 .toUtf8()
                 .replace("@",
                     "Or\xe7"
                     "amento \x96 mar\xe7o.pdf")
        + "\r\n";
    bytes += spoolBytes({ line({ .job = s("19"), .user = s("joão"), .document = s("ação.txt") }) });
    olm::test::writeFile(copyFile(), bytes);
    EXPECT_EQ(m_importer->Importacao(copyFile()).imported, 3);
    EXPECT_EQ(jobs(),
        (QList<QStringList> { { s("Relatório.pdf"), s("joão"), s("1") },
            { s("Orçamento – março.pdf"), s("operador3"), s("1") }, { s("ação.txt"), s("joão"), s("1") } }));
}

TEST_P(Importer, CountsTheJobsWhosePagesAreNotExactAndStoresAHugeCount)
{
    const auto result = import({ line({ .parameters = s("olm-pages=document"), .pages = s("0") }),
        line({ .job = s("18"), .parameters = s("olm-pages=cupsd"), .pages = s("2") }),
        line({ .job = s("19"), .parameters = s("olm-pages=unknown"), .pages = s("0") }),
        line({ .job = s("20"), .parameters = s("olm-pages=unknown"), .pages = s("0") }),
        line({ .job = s("21"), .parameters = s("olm-pages=document"), .pages = s("4294967295") }),
        line({ .job = s("x"), .parameters = s("olm-pages=unknown") }) });
    EXPECT_EQ(result.imported, 5);
    EXPECT_EQ(result.rejected, 1);
    EXPECT_EQ(result.pagesFromSpooler, 1);
    EXPECT_EQ(result.pagesUnknown, 2);
    QList<qint64> pages;
    for (const auto& row : select(db(), s("select Print_Pages from Impressao order by Print_Id")))
        pages << row[0].toLongLong();
    EXPECT_EQ(pages, (QList<qint64> { 0, 2, 1, 1, 2147483647 }));

    // The same copy again writes nothing and counts nothing.
    const auto again = m_importer->Importacao(copyFile());
    EXPECT_TRUE(again.alreadyImported);
    EXPECT_EQ(again.pagesFromSpooler + again.pagesUnknown, 0);
}

TEST_P(Importer, AMissingCopyFailsBeforeWritingAnything)
{
    EXPECT_THROW(m_importer->Importacao(copyFile()), olm::ImportFileError);
    EXPECT_EQ(count("Importacao_Lote"), 0);
}

TEST_P(Importer, ADatabaseFailureWritesNothingOfTheCopy)
{
    // The second row breaks a constraint after the first one was written.
    execute(db(), s("create unique index one_job_per_document on Impressao (Print_Document)"));
    const QStringList lines { line({ .document = s("a.pdf") }), line({ .job = s("18"), .document = s("a.pdf") }) };
    EXPECT_THROW(import(lines), olm::DbError);
    EXPECT_EQ(count("Impressao"), 0);
    EXPECT_EQ(count("Importacao_Lote"), 0);

    // Once the cause is gone the same copy imports whole.
    execute(db(), s("drop index one_job_per_document"));
    EXPECT_EQ(m_importer->Importacao(copyFile()).imported, 2);

    // A lost connection fails the import too.
    db().close();
    EXPECT_THROW(import({ line({ .job = s("19") }) }), olm::DbError);
}

INSTANTIATE_TEST_SUITE_P(Engines, Importer, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
    [](const auto& info) { return olm::test::engineName(info.param); });

} // namespace
