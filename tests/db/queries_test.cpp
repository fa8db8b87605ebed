// The priced queries of the job views and the reports, run on a small fixture database on
// both engines: the fields each one hands on, the rows of a period (both ends included),
// their order, and the cost of every row.
//
// The fixture, a period from 5 to 7 March 2024:
//   prices  hp/A4 0.20 mono 0.25 colour; hp/Letter 0.10 mono, colour left empty;
//           dup/A4 has two price rows (0.30/0.50 and 0.40/0.60), as a database made before the
//           pair was unique may hold; noprice has none
//   users   Admin (ADM, project 1), ana "Ana Lima" (FIN, project 2), bia "Bia" (ADM, project 0,
//           which names no project); zeca prints without a user row
//   jobs    id day   time      user  printer  paper colour pages project
//           1  04/03 09:00:00  ana   hp       A4    N      5     2       before the period
//           2  05/03 08:00:00  ana   hp       A4    S      3     2       0.75
//           3  05/03 08:00:00  ana   hp       Letter S     4     2       0 (no colour price)
//           4  06/03 12:00:00  bia   hp       A4    s      2     0       0.40 (lower case: mono)
//           5  06/03 12:30:00  zeca  noprice  A4    N      7     1       0 (no price row)
//           6  07/03 23:59:59  Admin dup      A4    N      10    1       listed twice: 3.00, 4.00
//           7  07/03 07:00:00  ana   hp       A4    NULL   1     2       0.20
//           8  08/03 00:00:00  ana   hp       A4    S      1     2       after the period

#include "db_error.h"
#include "engines.h"
#include "qt_print.h"
#include "query_model.h"
#include "sql_values.h"

#include <QDate>
#include <QDateTime>
#include <QSqlQuery>
#include <QSqlRecord>
#include <gtest/gtest.h>
#include <map>

namespace {

using olm::QueryModel;
using olm::test::Engine;
using olm::test::TestDatabase;

const QDate kStart(2024, 3, 5);
const QDate kEnd(2024, 3, 7);
const double kPeriodCost = 8.35; // 0.75 + 0.40 + 3.00 + 4.00 + 0.20
const int kPeriodPages = 37; // job 6 counts twice where prices are joined

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

QStringList names(std::initializer_list<const char*> list)
{
    QStringList result;
    for (const char* name : list)
        result << QString::fromLatin1(name);
    return result;
}

class PricedQueries : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override
    {
        m_database = std::make_unique<TestDatabase>(GetParam());
        TestDatabase& d = *m_database;
        d.exec(s("insert into Setor (Setor_Id) values ('FIN')"));
        d.exec(s("insert into Projeto (Projeto_Codigo, Projeto_Nome) values ('P-02', 'Obra Centro')"));
        d.exec(s("insert into Usuario (Usuario_id, Usuario_Nome, Setor_id, Projeto_Id, Usuario_Ativo) "
                 "values (?, ?, ?, ?, 'S')"),
            { s("ana"), s("Ana Lima"), s("FIN"), 2 });
        d.exec(s("insert into Usuario (Usuario_id, Usuario_Nome, Setor_id, Projeto_Id, Usuario_Ativo) "
                 "values (?, ?, ?, ?, 'S')"),
            { s("bia"), s("Bia"), s("ADM"), 0 });
        const QString price
            = s("insert into CustoImpressao (Print_Name, dmPaperSize, Custo_Mono, Custo_Color) values (?, ?, ?, ?)");
        d.exec(price, { s("hp"), 9, s("0.20"), s("0.25") });
        d.exec(price, { s("hp"), 1, s("0.10"), QVariant() });
        // A database made before the pair was unique, where a pair may hold two price rows.
        // Statements of the schema's own, which PostgreSQL does not prepare.
        QSqlQuery ddl(d.db());
        ASSERT_TRUE(ddl.exec(s("drop index custoimpressao_print_paper_idx")));
        ASSERT_TRUE(
            ddl.exec(s("create index custoimpressao_print_paper_idx on CustoImpressao (Print_Name, dmPaperSize)")));
        d.exec(price, { s("dup"), 9, s("0.30"), s("0.50") });
        d.exec(price, { s("dup"), 9, s("0.40"), s("0.60") });

        job(QDate(2024, 3, 4), QTime(9, 0), "ana", "hp", 9, s("N"), 5, 2);
        job(QDate(2024, 3, 5), QTime(8, 0), "ana", "hp", 9, s("S"), 3, 2);
        job(QDate(2024, 3, 5), QTime(8, 0), "ana", "hp", 1, s("S"), 4, 2);
        job(QDate(2024, 3, 6), QTime(12, 0), "bia", "hp", 9, s("s"), 2, 0);
        job(QDate(2024, 3, 6), QTime(12, 30), "zeca", "noprice", 9, s("N"), 7, 1);
        job(QDate(2024, 3, 7), QTime(23, 59, 59), "Admin", "dup", 9, s("N"), 10, 1);
        job(QDate(2024, 3, 7), QTime(7, 0), "ana", "hp", 9, QVariant(), 1, 2);
        job(QDate(2024, 3, 8), QTime(0, 0), "ana", "hp", 9, s("S"), 1, 2);
    }

    void job(QDate day, QTime time, const char* user, const char* printer, int paper, const QVariant& colour, int pages,
        int project)
    {
        m_database->exec(s("insert into Impressao (Print_Name, Print_Drive, Print_Data, Print_Hora, Usuario_Id, "
                           "Print_Pages, Print_Document, Computer_Id, dmPaperSize, Print_Color, Print_Duplex, "
                           "Print_PaperLength, Print_PaperWidth, Projeto_Id) "
                           "values (?, 'driver', ?, ?, ?, ?, 'doc.pdf', 'pc1', ?, ?, 'N', 2970, 2100, ?)"),
            { s(printer), olm::sqlDate(day), olm::sqlDateTime(QDateTime(day, time)), s(user), pages, paper, colour,
                project });
    }

    QueryModel& run(const char* name, const QVariantList& params)
    {
        m_model.run(m_database->db(), QString::fromLatin1(name), params);
        return m_model;
    }

    QList<int> ids() const
    {
        QList<int> result;
        for (int row = 0; row < m_model.rowCount(); ++row)
            result << m_model.value(row, s("Print_Id")).toInt();
        return result;
    }

    // The cost of each job id, duplicate rows summed.
    std::map<int, double> costsById() const
    {
        std::map<int, double> result;
        for (int row = 0; row < m_model.rowCount(); ++row)
            result[m_model.value(row, s("Print_Id")).toInt()] += m_model.value(row, olm::kCalcCusto).toDouble();
        return result;
    }

    double sum(const QString& field) const
    {
        double total = 0;
        for (int row = 0; row < m_model.rowCount(); ++row)
            total += m_model.value(row, field).toDouble();
        return total;
    }

    // Every row of the model with every field, for the summaries.
    QList<QVariantList> table() const
    {
        QList<QVariantList> result;
        for (int row = 0; row < m_model.rowCount(); ++row) {
            QVariantList values;
            for (int column = 0; column < m_model.columnCount(); ++column)
                values << m_model.value(row, column);
            result << values;
        }
        return result;
    }

    std::unique_ptr<TestDatabase> m_database;
    QueryModel m_model;
};

TEST_P(PricedQueries, EveryQueryHandsOnItsFieldsInOrder)
{
    const QStringList viewFields = names(
        { "Print_Data", "Print_Hora", "Print_Document", "Usuario_Id", "Print_Pages", "Computer_Id", "Print_Color",
            "Print_Entregue", "Print_Name", "Print_Drive", "Print_Id", "Projeto_Id", "dmPaperSize", "Print_Duplex",
            "Print_PaperLength", "Print_PaperWidth", "Print_Port", "Custo_Mono", "Custo_Color", "calc_Custo" });
    const QStringList reportJob = names({ "Print_Id", "Print_Name", "Print_Drive", "Print_Port", "Print_Data",
        "Print_Hora", "Usuario_Id", "Print_Pages", "Print_Document", "Print_Entregue", "Computer_Id", "dmPaperSize",
        "Print_Color", "Print_Duplex", "Print_PaperLength", "Print_PaperWidth", "Custo_Mono", "Custo_Color" });
    const QVariantList period = { kStart, kEnd };
    struct Case {
        const char* name;
        QVariantList params;
        QStringList fields;
    };
    const Case cases[] = {
        { "SQL_Controle", { kStart }, viewFields },
        { "SQL_Impressao", { s("ana"), kStart, kEnd }, viewFields },
        { "SQL_Data", period, viewFields },
        { "SQL_ImpUsuario", period, reportJob + names({ "calc_Custo" }) },
        { "SQL_ImpSetor", period, reportJob + names({ "Setor_id", "calc_Custo" }) },
        { "SQL_ImpProjeto", period,
            reportJob + names({ "Projeto_Id", "Projeto_Nome", "Projeto_Codigo", "calc_Custo" }) },
        { "SQL_ImpUsuarioR", period,
            names({ "Usuario_Id", "Print_Color", "Print_Pages", "Custo_Mono", "Custo_Color", "calc_Custo" }) },
        { "SQL_ImpSetorR", period,
            names({ "Setor_id", "Print_Color", "Print_Pages", "Custo_Mono", "Custo_Color", "calc_Custo" }) },
        { "SQL_ImpProjetoR", period,
            names({ "Projeto_Codigo", "Projeto_Nome", "Usuario_Id", "Usuario_Nome", "dmPaperSize", "Print_Color",
                "Print_Pages", "Custo_Mono", "Custo_Color", "calc_Custo" }) },
        { "SQL_ImpPrint", period, names({ "Usuario_Id", "Print_Name", "Pages" }) },
        { "SQL_ImpPrint2", period, names({ "Print_Name", "Pages" }) },
    };
    for (const Case& c : cases) {
        QueryModel& model = run(c.name, c.params);
        EXPECT_EQ(model.fieldNames(), c.fields) << c.name;
        EXPECT_EQ(model.columnCount(), c.fields.size()) << c.name;
        EXPECT_GT(model.rowCount(), 0) << c.name;
        for (int column = 0; column < c.fields.size(); ++column)
            EXPECT_EQ(model.headerData(column, Qt::Horizontal).toString(), c.fields[column]) << c.name;
    }
}

TEST_P(PricedQueries, ViewOfTheDayListsThatDayNewestFirst)
{
    run("SQL_Controle", { kStart });
    EXPECT_EQ(ids(), QList<int>({ 3, 2 })); // same second: the later job first
    EXPECT_EQ(costsById(), (std::map<int, double> { { 2, 0.75 }, { 3, 0.0 } }));

    run("SQL_Controle", { kEnd });
    EXPECT_EQ(ids(), QList<int>({ 6, 6, 7 }));
    EXPECT_EQ(costsById(), (std::map<int, double> { { 6, 7.0 }, { 7, 0.2 } }));
}

TEST_P(PricedQueries, UserViewTakesBothEndsOfThePeriod)
{
    run("SQL_Impressao", { s("ana"), kStart, kEnd });
    EXPECT_EQ(ids(), QList<int>({ 2, 3, 7 }));
    EXPECT_EQ(costsById(), (std::map<int, double> { { 2, 0.75 }, { 3, 0.0 }, { 7, 0.2 } }));

    run("SQL_Impressao", { s("ana"), QDate(2024, 3, 8), QDate(2024, 3, 8) });
    EXPECT_EQ(ids(), QList<int>({ 8 }));
    run("SQL_Impressao", { s("zeca"), kStart, kEnd });
    EXPECT_EQ(ids(), QList<int>({ 5 }));
    run("SQL_Impressao", { s("nobody"), kStart, kEnd });
    EXPECT_EQ(m_model.rowCount(), 0);
}

TEST_P(PricedQueries, PeriodViewListsEveryJobNewestDateFirstWithItsValues)
{
    run("SQL_Data", { kStart, kEnd });
    EXPECT_EQ(ids(), QList<int>({ 7, 6, 6, 5, 4, 3, 2 }));
    EXPECT_NEAR(sum(olm::kCalcCusto), kPeriodCost, 1e-9);

    // Values come in one shape whichever engine read them.
    const int last = m_model.rowCount() - 1; // job 2
    EXPECT_EQ(m_model.value(last, s("Print_Data")), QVariant(kStart));
    EXPECT_EQ(m_model.value(last, s("Print_Hora")), QVariant(QDateTime(kStart, QTime(8, 0))));
    EXPECT_EQ(m_model.value(last, s("Print_Pages")), QVariant(3));
    EXPECT_EQ(m_model.value(last, s("Custo_Mono")), QVariant(0.2));
    EXPECT_EQ(m_model.value(last, s("Custo_Color")), QVariant(0.25));
    EXPECT_EQ(m_model.value(last, s("Print_Color")), QVariant(s("S")));
    EXPECT_EQ(m_model.value(last, s("Print_PaperLength")), QVariant(2970));
    EXPECT_FALSE(m_model.value(last, s("Print_Entregue")).isValid());
    EXPECT_FALSE(m_model.value(last, s("Print_Port")).isValid());
    // Job 5 has no price row: empty prices, no cost.
    const int noPrice = static_cast<int>(ids().indexOf(5));
    EXPECT_FALSE(m_model.value(noPrice, s("Custo_Mono")).isValid());
    EXPECT_FALSE(m_model.value(noPrice, s("Custo_Color")).isValid());
    EXPECT_EQ(m_model.value(noPrice, olm::kCalcCusto), QVariant(0.0));
    // A grid and a report read the same through the model and record interfaces.
    EXPECT_EQ(m_model.data(m_model.index(last, m_model.fieldIndex(s("calc_Custo")))), QVariant(0.75));
    const QSqlRecord record = m_model.record(last);
    ASSERT_EQ(record.count(), m_model.columnCount());
    EXPECT_EQ(record.fieldName(0), s("Print_Data"));
    EXPECT_EQ(record.value(s("Print_Data")), QVariant(kStart));
    EXPECT_EQ(record.value(olm::kCalcCusto), QVariant(0.75));
    EXPECT_TRUE(m_model.record(noPrice).isNull(s("Custo_Mono")));
}

TEST_P(PricedQueries, DetailReportsGroupTheirJobsAndCarryTheirExtraFields)
{
    run("SQL_ImpUsuario", { kStart, kEnd });
    EXPECT_EQ(ids(), QList<int>({ 6, 6, 2, 3, 7, 4, 5 }));
    EXPECT_NEAR(sum(olm::kCalcCusto), kPeriodCost, 1e-9);
    EXPECT_EQ(m_model.fieldIndex(s("Projeto_Id")), -1);

    // A job without a user row sorts under an empty sector, first.
    run("SQL_ImpSetor", { kStart, kEnd });
    EXPECT_EQ(ids(), QList<int>({ 5, 6, 6, 4, 2, 3, 7 }));
    QStringList sectors;
    for (int row = 0; row < m_model.rowCount(); ++row)
        sectors << m_model.value(row, s("Setor_id")).toString();
    EXPECT_EQ(sectors, names({ "", "ADM", "ADM", "ADM", "FIN", "FIN", "FIN" }));
    EXPECT_FALSE(m_model.value(0, s("Setor_id")).isValid());
    EXPECT_NEAR(sum(olm::kCalcCusto), kPeriodCost, 1e-9);

    // Project 0 names no project: empty code and name, first.
    run("SQL_ImpProjeto", { kStart, kEnd });
    EXPECT_EQ(ids(), QList<int>({ 4, 6, 6, 5, 2, 3, 7 }));
    EXPECT_EQ(m_model.value(0, s("Projeto_Id")), QVariant(0));
    EXPECT_FALSE(m_model.value(0, s("Projeto_Codigo")).isValid());
    EXPECT_FALSE(m_model.value(0, s("Projeto_Nome")).isValid());
    EXPECT_EQ(m_model.value(3, s("Projeto_Nome")), QVariant(s("Padrão")));
    EXPECT_EQ(m_model.value(6, s("Projeto_Codigo")), QVariant(s("P-02")));
    EXPECT_NEAR(sum(olm::kCalcCusto), kPeriodCost, 1e-9);
}

TEST_P(PricedQueries, SummariesMatchTheJobsTheyGroup)
{
    const QVariant null;
    run("SQL_ImpUsuarioR", { kStart, kEnd });
    EXPECT_EQ(table(),
        QList<QVariantList>({
            { s("Admin"), s("N"), 20.0, 7.0, 11.0, 7.0 },
            { s("ana"), null, 1.0, 0.2, 0.25, 0.2 },
            { s("ana"), s("S"), 7.0, 1.0, 0.75, 0.75 },
            { s("bia"), s("s"), 2.0, 0.4, 0.5, 0.4 },
            { s("zeca"), s("N"), 7.0, null, null, 0.0 },
        }));
    EXPECT_NEAR(sum(olm::kCalcCusto), kPeriodCost, 1e-9);
    EXPECT_EQ(sum(s("Print_Pages")), kPeriodPages);

    run("SQL_ImpSetorR", { kStart, kEnd });
    EXPECT_EQ(table(),
        QList<QVariantList>({
            { null, s("N"), 7.0, null, null, 0.0 },
            { s("ADM"), s("N"), 20.0, 7.0, 11.0, 7.0 },
            { s("ADM"), s("s"), 2.0, 0.4, 0.5, 0.4 },
            { s("FIN"), null, 1.0, 0.2, 0.25, 0.2 },
            { s("FIN"), s("S"), 7.0, 1.0, 0.75, 0.75 },
        }));
    EXPECT_NEAR(sum(olm::kCalcCusto), kPeriodCost, 1e-9);
    EXPECT_EQ(sum(s("Print_Pages")), kPeriodPages);

    // zeca has no user row: his 7 pages (no cost) stay, under an empty name, so that the
    // project summary agrees with the detailed project report.
    run("SQL_ImpProjetoR", { kStart, kEnd });
    EXPECT_EQ(table(),
        QList<QVariantList>({
            { null, null, s("bia"), s("Bia"), 9, s("s"), 2.0, 0.4, 0.5, 0.4 },
            { s("0001"), s("Padrão"), s("zeca"), null, 9, s("N"), 7.0, null, null, 0.0 },
            { s("0001"), s("Padrão"), s("Admin"), s("Administrador"), 9, s("N"), 20.0, 7.0, 11.0, 7.0 },
            { s("P-02"), s("Obra Centro"), s("ana"), s("Ana Lima"), 1, s("S"), 4.0, 0.4, null, 0.0 },
            { s("P-02"), s("Obra Centro"), s("ana"), s("Ana Lima"), 9, null, 1.0, 0.2, 0.25, 0.2 },
            { s("P-02"), s("Obra Centro"), s("ana"), s("Ana Lima"), 9, s("S"), 3.0, 0.6, 0.75, 0.75 },
        }));
    EXPECT_NEAR(sum(olm::kCalcCusto), kPeriodCost, 1e-9);
    EXPECT_EQ(sum(s("Print_Pages")), kPeriodPages);
}

TEST_P(PricedQueries, PrinterSummariesCountPagesWithoutPrices)
{
    // No price join here, so job 6 counts once.
    run("SQL_ImpPrint", { kStart, kEnd });
    EXPECT_EQ(table(),
        QList<QVariantList>({
            { s("Admin"), s("dup"), 10.0 },
            { s("ana"), s("hp"), 8.0 },
            { s("bia"), s("hp"), 2.0 },
            { s("zeca"), s("noprice"), 7.0 },
        }));
    run("SQL_ImpPrint2", { kStart, kEnd });
    EXPECT_EQ(table(),
        QList<QVariantList>({
            { s("dup"), 10.0 },
            { s("hp"), 10.0 },
            { s("noprice"), 7.0 },
        }));
}

TEST_P(PricedQueries, AStartAfterTheEndListsNothing)
{
    // Every entry of the catalogue, so that a query added later is held to it too.
    for (const olm::QueryDef& def : olm::queryCatalogue()) {
        if (def.params.size() == 1)
            continue; // the view of the day takes one day, not a period
        QVariantList params;
        if (def.params.first().kind == olm::ParamKind::Text)
            params << s("ana");
        params << kEnd << kStart;
        run(def.name.toLatin1().constData(), params);
        EXPECT_EQ(m_model.rowCount(), 0) << def.name.toStdString();
    }
}

TEST_P(PricedQueries, BadRunsAreRefusedAndLeaveTheModelEmpty)
{
    struct Case {
        const char* name;
        QVariantList params;
    };
    const Case cases[] = {
        { "SQL_Nothing", { kStart, kEnd } },
        { "SQL_Data", { kStart } },
        { "SQL_Data", { kStart, kEnd, kEnd } },
        // A date as month/day/year text, the way the old parameters came.
        { "SQL_Data", { s("03/05/2024"), s("03/07/2024") } },
        { "SQL_Data", { kStart, QDate() } },
        { "SQL_Impressao", { 42, kStart, kEnd } },
    };
    for (const Case& c : cases) {
        run("SQL_Data", { kStart, kEnd });
        ASSERT_GT(m_model.rowCount(), 0);
        EXPECT_THROW(run(c.name, c.params), olm::DbError) << c.name;
        EXPECT_EQ(m_model.rowCount(), 0) << c.name;
        EXPECT_EQ(m_model.columnCount(), 0) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, PricedQueries, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
    [](const auto& info) { return olm::test::engineName(info.param); });

// A value from either engine comes out in the one shape of its field's kind, whether the
// job views or the reports read it; only money differs between the two.
TEST(ShapedField, EachKindTakesOneShapeWhicheverEngineGaveIt)
{
    using olm::FieldKind;
    using olm::MoneyShape;
    struct Case {
        const char* what;
        FieldKind kind;
        QVariant value;
        QVariant amount; // the job views' shape
        QVariant units; // the reports' shape, where it differs
    };
    const QDateTime noon(QDate(2024, 3, 5), QTime(12, 30, 15));
    const Case cases[] = {
        { "null", FieldKind::Integer, QVariant(QMetaType::fromType<int>()), QVariant(), {} },
        { "no value", FieldKind::Text, QVariant(), QVariant(), {} },
        { "number as text", FieldKind::Text, QVariant(42), QVariant(QStringLiteral("42")), {} },
        { "text as integer", FieldKind::Integer, QVariant(QStringLiteral("7")), QVariant(7), {} },
        { "page sum as float", FieldKind::Float, QVariant(qlonglong(12)), QVariant(12.0), {} },
        { "ISO date text", FieldKind::Date, QVariant(QStringLiteral("2024-03-05")), QVariant(QDate(2024, 3, 5)), {} },
        { "date", FieldKind::Date, QVariant(QDate(2024, 3, 5)), QVariant(QDate(2024, 3, 5)), {} },
        { "bad date text", FieldKind::Date, QVariant(QStringLiteral("5 March")), QVariant(), {} },
        { "ISO timestamp text", FieldKind::DateTime, QVariant(QStringLiteral("2024-03-05 12:30:15")), QVariant(noon),
            {} },
        { "bad timestamp text", FieldKind::DateTime, QVariant(QStringLiteral("noon")), QVariant(), {} },
        { "numeric text", FieldKind::Money, QVariant(QStringLiteral("0.2500")), QVariant(0.25),
            QVariant(qint64(2500)) },
        { "float", FieldKind::Money, QVariant(0.1 + 0.2), QVariant(0.3), QVariant(qint64(3000)) },
        { "integer", FieldKind::Money, QVariant(3), QVariant(3.0), QVariant(qint64(30000)) },
        { "money that is no number", FieldKind::Money, QVariant(QStringLiteral("abc")), QVariant(), QVariant() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QVariant units = c.kind == FieldKind::Money ? c.units : c.amount;
        for (const auto& [shape, expected] :
            { std::pair { MoneyShape::Amount, c.amount }, { MoneyShape::Units, units } }) {
            const QVariant got = olm::shapedField(c.kind, c.value, shape);
            EXPECT_EQ(got.metaType(), expected.metaType());
            EXPECT_EQ(got, expected);
        }
    }
}

} // namespace
