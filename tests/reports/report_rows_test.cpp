// The rows of a detail query read a batch at a time on PostgreSQL: whatever the batch, the
// same rows in the same order, the last batch full or not; and a transaction the caller
// opened stays open after a reader has come and gone, its changes still its own to commit.
#include "report_fixture.h"
#include "report_rows.h"

#include <QSqlQuery>
#include <gtest/gtest.h>

namespace olm::test {
namespace {

QList<QVariantList> readAll(const QSqlDatabase& db, const QString& query, int batch)
{
    ReportRowReader reader(db, query, kFrom, kTo, batch);
    QList<QVariantList> rows;
    while (reader.next()) {
        QVariantList row;
        for (qsizetype i = 0; i < reader.fields().size(); ++i)
            row << reader.value(static_cast<int>(i));
        rows << row;
    }
    return rows;
}

TEST(ReportRowBatches, GiveTheSameRowsInTheSameOrderWhateverTheBatchSize)
{
    ReportDatabase data(Engine::PostgreSQL);
    for (const char* query : { "SQL_ImpUsuario", "SQL_ImpSetor", "SQL_ImpProjeto" }) {
        const QString name = QString::fromLatin1(query);
        const QList<QVariantList> whole = readAll(data.db(), name, ReportRowReader::kDefaultBatch);
        ASSERT_EQ(whole.size(), 6) << query;
        // 6 rows: batches that divide them (a last FETCH that finds nothing), and ones that
        // leave a short last batch.
        for (int batch : { 1, 2, 3, 4, 5, 6, 7 }) {
            EXPECT_EQ(readAll(data.db(), name, batch), whole) << query << " in batches of " << batch;
        }
    }
}

TEST(ReportRowBatches, LeaveTheCallersTransactionOpenAndItsRowsVisible)
{
    ReportDatabase data(Engine::PostgreSQL);
    const QList<QVariantList> before = readAll(data.db(), QStringLiteral("SQL_ImpUsuario"), 2);
    ASSERT_TRUE(data.db().transaction());
    QSqlQuery(data.db()).exec(QStringLiteral("DELETE FROM Impressao WHERE Usuario_Id = 'zeca'"));
    const QList<QVariantList> inside = readAll(data.db(), QStringLiteral("SQL_ImpUsuario"), 2);
    EXPECT_EQ(inside.size(), before.size() - 1);
    // The reader did not end the transaction: the delete is still the caller's to commit.
    EXPECT_TRUE(data.db().commit());
    EXPECT_EQ(readAll(data.db(), QStringLiteral("SQL_ImpUsuario"), 2).size(), before.size() - 1);
}

} // namespace
} // namespace olm::test
