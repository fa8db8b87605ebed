// The job-row writes by Print_Id and the batched reading of the job views, on both engines.

#include "db_error.h"
#include "job_edits.h"
#include "job_fixture.h"
#include "job_view_rows.h"
#include "qt_print.h"

#include <QSqlQuery>
#include <gtest/gtest.h>

namespace olm::test {
namespace {

// Most rows here fall on this one day, and the batched-read test filters on it, so a row dated a
// day later can show that the filter works.
const QDate kDay(2024, 3, 5);

class JobRows : public JobDatabase { };

// Each write, on a row that exists and on one that another server removed.
TEST_P(JobRows, WritesByKeyAndReportsARowThatIsGone)
{
    struct Case {
        const char* name;
        std::function<RowWrite(const QSqlDatabase&, int)> write;
        const char* column;
        // The delete case leaves this invalid, which matches what stored() gives back for a row
        // that no longer exists.
        QVariant expected; // the column afterwards; invalid: the row is gone
    };
    const QList<Case> cases {
        { "delete", [](const QSqlDatabase& db, int id) { return deleteJob(db, id); }, "Print_Id", QVariant() },
        { "mark", [](const QSqlDatabase& db, int id) { return markDelivered(db, id); }, "Print_Entregue",
            QStringLiteral("S") },
        { "update",
            [](const QSqlDatabase& db, int id) {
                return updateJob(db, id,
                    { { QStringLiteral("Print_Pages"), 7 },
                        { QStringLiteral("Print_Document"), QStringLiteral("novo") } });
            },
            "Print_Pages", 7 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two rows per case: target takes the write, while kept shows that the key limits it to
        // one row and later serves as the missing row.
        const int kept = addJob({ kDay, QTime(9, 0) });
        const int target = addJob({ kDay, QTime(10, 0) });
        const int before = jobCount();
        EXPECT_EQ(c.write(database().db(), target), RowWrite::Written);
        const QVariant after = stored(target, QString::fromLatin1(c.column));
        // Values are compared as text, so the int 7 matches whatever numeric type an engine
        // returns for Print_Pages.
        if (c.expected.isValid())
            EXPECT_EQ(after.toString(), c.expected.toString());
        else
            EXPECT_FALSE(after.isValid());
        // The other row is untouched.
        EXPECT_TRUE(stored(kept, QStringLiteral("Print_Entregue")).isNull());
        EXPECT_EQ(stored(kept, QStringLiteral("Print_Pages")).toInt(), 1);

        // The same write once the row is gone.
        ASSERT_EQ(deleteJob(database().db(), kept), RowWrite::Written);
        // The count before the write included both rows. It is now two lower in the delete case,
        // where target is gone as well, and one lower in the other two. RowNotFound must leave it
        // unchanged.
        const int remaining = jobCount();
        EXPECT_EQ(c.write(database().db(), kept), RowWrite::RowNotFound);
        EXPECT_EQ(jobCount(), remaining);
        EXPECT_LE(remaining, before);
    }
}

TEST_P(JobRows, MarkingADeliveredJobWritesItAgain)
{
    const int id = addJob({ kDay, QTime(9, 0), QStringLiteral("ana"), QStringLiteral("hp"), 9, QStringLiteral("N"), 1,
        QStringLiteral("S") });
    // Print_Entregue already holds S, so Written means that the row was found, not that its value
    // changed.
    EXPECT_EQ(markDelivered(database().db(), id), RowWrite::Written);
    EXPECT_EQ(stored(id, QStringLiteral("Print_Entregue")).toString(), QStringLiteral("S"));
}

TEST_P(JobRows, AnEditThatDoesNotFitWritesNothing)
{
    struct Case {
        const char* column;
        // Each value breaks one rule: text for a page count, 51 characters where 50 fit, an
        // invalid date, a time given as text, a missing user, and two columns that an edit may not
        // name at all.
        QVariant value;
        const char* reason;
    };
    const QList<Case> cases {
        { "Print_Pages", QStringLiteral("abc"), "inteiro" },
        { "Usuario_Id", QString(51, u'x'), "50 caracteres" },
        { "Print_Data", QDate(), "data" },
        { "Print_Hora", QStringLiteral("10:00"), "hora" },
        { "Usuario_Id", QVariant(), "obrigatório" },
        { "Custo_Mono", 1, "não pode ser alterado" },
        { "Print_Id", 99, "não pode ser alterado" },
    };
    const int id = addJob({ kDay, QTime(9, 0) });
    // One row serves all the cases, because a refused edit must leave it exactly as addJob made
    // it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        try {
            // A good value first: the whole statement must be refused, not only the bad part.
            updateJob(database().db(), id,
                { { QStringLiteral("Print_Document"), QStringLiteral("mudou") },
                    { QString::fromLatin1(c.column), c.value } });
            ADD_FAILURE() << "accepted";
        } catch (const DbError& error) {
            EXPECT_TRUE(error.text().contains(QString::fromUtf8(c.reason))) << error.text().toStdString();
        }
        EXPECT_EQ(stored(id, QStringLiteral("Print_Document")).toString(), QStringLiteral("Relatorio.pdf"));
    }
}

// The writes touch the job row alone: the price rows the views join stay as they were, and
// a changed printer is priced by its own row when read back.
TEST_P(JobRows, AnEditWritesTheJobRowAloneAndReadsBackItsNewCost)
{
    const int id
        = addJob({ kDay, QTime(9, 0), QStringLiteral("ana"), QStringLiteral("hp"), 9, QStringLiteral("S"), 4 });
    QList<JobViewRow> rows = readJobViewRows(database().db(), id);
    ASSERT_EQ(rows.size(), 1);
    // Four colour pages on paper 9 at 0.25 each give 1.0.
    EXPECT_DOUBLE_EQ(rows[0].cost, 1.0);

    ASSERT_EQ(updateJob(database().db(), id,
                  { { QStringLiteral("Print_Name"), QStringLiteral("laser") },
                      { QStringLiteral("Print_Hora"), QDateTime(kDay, QTime(23, 59, 58)) },
                      { QStringLiteral("Print_Data"), QDate(2024, 3, 6) } }),
        RowWrite::Written);
    rows = readJobViewRows(database().db(), id);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].printName, QStringLiteral("laser"));
    // Print_Hora carries a full date and time and keeps March 5, while Print_Data moves to March
    // 6. The two columns are written independently, and neither is derived from the other.
    EXPECT_EQ(rows[0].hora, QDateTime(kDay, QTime(23, 59, 58)));
    EXPECT_EQ(rows[0].data, QDate(2024, 3, 6));
    // Pages, paper and colour were not edited, so the fall from 1.0 to 0.0 comes from the change
    // of printer.
    EXPECT_DOUBLE_EQ(rows[0].cost, 0.0);

    QSqlQuery prices(database().db());
    ASSERT_TRUE(
        prices.exec(QStringLiteral("select count(*), sum(Custo_Color) from CustoImpressao where Print_Name = 'hp'")));
    ASSERT_TRUE(prices.next());
    EXPECT_EQ(prices.value(0).toInt(), 2);
    // The sum comes back as a floating-point number that may differ in its last digits between
    // engines, hence the tolerance.
    EXPECT_NEAR(prices.value(1).toDouble(), 0.25, 1e-9);
    // An unknown id gives an empty list, not an error.
    EXPECT_TRUE(readJobViewRows(database().db(), id + 1000).isEmpty());
}

TEST_P(JobRows, TheReaderHandsOverTheWholeResultInBatches)
{
    // One transaction around the 251 inserts spares a commit for each row, which would be slow on
    // a database that syncs to disk.
    ASSERT_TRUE(database().db().transaction());
    // Odd i uses paper 9 and even i paper 1; every third row has a NULL colour. Times run from
    // 08:00:00 to 08:04:09, one second apart, so no two rows tie in the ordering check below.
    for (int i = 0; i < 250; ++i)
        addJob({ kDay, QTime(8, 0).addSecs(i), QStringLiteral("ana"), QStringLiteral("hp"), i % 2 ? 9 : 1,
            i % 3 ? QVariant(QStringLiteral("S")) : QVariant(), 2 });
    // This row lies outside the requested day. If the filter let it through, the last batch would
    // hold 51 rows.
    addJob({ kDay.addDays(1), QTime(8, 0) });
    ASSERT_TRUE(database().db().commit());

    JobViewReader reader(database().db(), QStringLiteral("SQL_Controle"), { kDay });
    QList<int> sizes;
    QList<JobViewRow> all;
    for (;;) {
        // The argument is an upper limit: the last batch may be shorter, and an empty one marks
        // the end of the result.
        const QList<JobViewRow> batch = reader.next(100);
        if (batch.isEmpty())
            break;
        sizes << static_cast<int>(batch.size());
        all << batch;
    }
    EXPECT_EQ(sizes, (QList<int> { 100, 100, 50 }));
    // Newest first, each row with its own cost.
    for (qsizetype i = 1; i < all.size(); ++i)
        EXPECT_GT(all[i - 1].hora, all[i].hora);
    for (const JobViewRow& row : all) {
        const bool colour = row.color == u"S";
        // With two pages per row, i = 1 costs 0.50 (paper 9, colour), i = 3 costs 0.40 (paper 9,
        // no colour), i = 0 costs 0.20 and i = 2 costs nothing.
        const double price = row.paperSize == 9 ? (colour ? 0.25 : 0.20) : (colour ? 0.0 : 0.10);
        EXPECT_DOUBLE_EQ(row.cost, 2 * price) << row.printId;
        // A NULL colour must stay recognisable as NULL after reading, although its row is priced
        // like a monochrome one.
        EXPECT_EQ(row.isNull(JobField::Print_Color), !colour);
    }
    // The users' texts share one copy.
    EXPECT_TRUE(all[0].usuario.isSharedWith(all[1].usuario));

    const QHash<int, QString> papers = paperNames(database().db());
    EXPECT_FALSE(papers.value(9).isEmpty());
    EXPECT_FALSE(papers.value(1).isEmpty());
}

// Every test above runs once per engine, so expectations must hold for both.
INSTANTIATE_TEST_SUITE_P(Engines, JobRows, ::testing::Values(Engine::SQLite, Engine::PostgreSQL), engineParamName);

} // namespace
} // namespace olm::test
