/*
 * Gives a job-view test a fresh database on the engine its parameter names and reads job rows back
 * by plain SQL, so what a model or page wrote is checked without that model. SetUp creates the
 * database that addJob, stored and jobCount use, and TearDown drops it.
 */
#include "job_fixture.h"

#include "sql_values.h"

#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>

namespace olm::test {

void JobDatabase::SetUp()
{
    m_database = std::make_unique<TestDatabase>(GetParam());
    const QString price = QStringLiteral(
        "insert into CustoImpressao (Print_Name, dmPaperSize, Custo_Mono, Custo_Color) values (?, ?, ?, ?)");
    m_database->exec(price, { QStringLiteral("hp"), 9, QStringLiteral("0.20"), QStringLiteral("0.25") });
    m_database->exec(price, { QStringLiteral("hp"), 1, QStringLiteral("0.10"), QVariant() });
}

void JobDatabase::TearDown()
{
    m_database.reset();
}

int JobDatabase::addJob(const NewJob& job)
{
    m_database->exec(QStringLiteral("insert into Impressao (Print_Name, Computer_Id, Usuario_Id, Print_Document, "
                                    "Print_Drive, Print_Pages, Print_Data, Print_Hora, dmPaperSize, Print_Color, "
                                    "Print_Duplex, Print_Entregue, Projeto_Id) "
                                    "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        { job.printer, QStringLiteral("PC-01"), job.user, job.document, QStringLiteral("HP Universal"), job.pages,
            sqlDate(job.day), sqlDateTime(QDateTime(job.day, job.time)), job.paper, job.color, QStringLiteral("N"),
            job.delivered, 1 });
    // The new key is taken as the highest Print_Id, which holds while ids grow and nothing else
    // inserts in between.
    QSqlQuery query(m_database->db());
    EXPECT_TRUE(query.exec(QStringLiteral("select max(Print_Id) from Impressao")));
    EXPECT_TRUE(query.next());
    return query.value(0).toInt();
}

QVariant JobDatabase::stored(int printId, const QString& column)
{
    QSqlQuery query(m_database->db());
    // The column name comes from the test's own text.
    EXPECT_TRUE(query.prepare(QStringLiteral("select %1 from Impressao where Print_Id = ?").arg(column)));
    query.addBindValue(printId);
    EXPECT_TRUE(query.exec());
    if (!query.next())
        return QVariant();
    const QVariant value = query.value(0);
    // A NULL column comes back as a null but valid QString variant, so isValid() tells it from a
    // row that is gone.
    return value.isNull() ? QVariant(QMetaType::fromType<QString>()) : value;
}

int JobDatabase::jobCount()
{
    QSqlQuery query(m_database->db());
    EXPECT_TRUE(query.exec(QStringLiteral("select count(*) from Impressao")));
    EXPECT_TRUE(query.next());
    return query.value(0).toInt();
}

bool waitLoaded(JobGridModel& model)
{
    // Call this right after load(): the spy sees only failures signalled while qWaitFor runs the
    // event loop. A model that is not loading passes at once.
    QSignalSpy failed(&model, &JobGridModel::loadFailed);
    if (!QTest::qWaitFor([&] { return !model.isLoading(); }, 20000))
        return false;
    return failed.isEmpty();
}

std::string engineParamName(const ::testing::TestParamInfo<Engine>& info)
{
    return engineName(info.param);
}

} // namespace olm::test
