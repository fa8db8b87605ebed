// The shipped schema and seed rows, loaded on both engines: the columns the program relies
// on, the first rows, the keys that keep two print servers from registering a user or a
// printer twice, and the limits both engines enforce alike.

#include "engines.h"
#include "olm_version.h"
#include "qt_print.h"
#include "sql_values.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

using olm::test::Engine;
using olm::test::TestDatabase;

class Schema : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override { m_database = std::make_unique<TestDatabase>(GetParam()); }

    QSqlDatabase& db() { return m_database->db(); }

    // The rows of a one-column-or-more query, each as a list of texts.
    QList<QStringList> rows(const QString& sql)
    {
        QSqlQuery query(db());
        if (!query.exec(sql))
            throw std::runtime_error((query.lastError().text() + " in " + sql).toStdString());
        QList<QStringList> result;
        while (query.next()) {
            QStringList row;
            for (int i = 0; i < query.record().count(); ++i)
                row << query.value(i).toString();
            result << row;
        }
        return result;
    }

    bool tryExec(const QString& sql, const QVariantList& values = {})
    {
        QSqlQuery query(db());
        if (!query.prepare(sql))
            return false;
        for (qsizetype i = 0; i < values.size(); ++i)
            query.bindValue(static_cast<int>(i), values[i]);
        return query.exec();
    }

    std::unique_ptr<TestDatabase> m_database;
};

TEST_P(Schema, EveryTableHasTheColumnsTheProgramUsesUnderAnySpelling)
{
    // Mixed spellings as the program's queries write them.
    const char* selects[] = {
        "select Print_Id, Print_Name, Print_Drive, Print_Port, Print_Data, Print_Hora, Usuario_Id, Usuario_id, "
        "usuario_id, Print_Pages, Print_Document, Print_Entregue, Computer_Id, dmPaperSize, Print_Color, "
        "Print_Duplex, Print_PaperLength, Print_PaperWidth, Projeto_Id, Print_data from Impressao",
        "select Usuario_id, Usuario_Id, Usuario_Nome, Setor_id, Setor_Id, Projeto_Id, Usuario_Ativo from Usuario",
        "select Setor_Id, setor_id from Setor",
        "select Projeto_Id, Projeto_id, Projeto_Codigo, Projeto_Nome, Projeto_Cliente, Projeto_Data from Projeto",
        "select Print_Name from Impressora",
        "select Print_Name, dmPaperSize, Custo_Mono, Custo_Color from CustoImpressao",
        "select ID, PaperName, dmPaperSize from Papel",
        "select Usuario_Login, Usuario_Senha, Usuario_SenhaHash, Usuario_Email, SMTP_Host, SMTP_Login, SMTP_Senha, "
        "SMTP_Porta, "
        "SMTP_Autenticar, Ativar_Login, SMTP_HabilitarSSL, SMTP_HabilitarTLS, Versao_Sistema from Configuracao",
    };
    for (const char* sql : selects)
        EXPECT_NO_THROW(rows(QString::fromLatin1(sql))) << sql;
}

TEST_P(Schema, SeedRowsGiveAWorkingFirstStart)
{
    const auto settings = rows(QStringLiteral("select Versao_Sistema, Ativar_Login, SMTP_Host, SMTP_Login, "
                                              "SMTP_Senha, Usuario_Email from Configuracao"));
    ASSERT_EQ(settings.size(), 1);
    EXPECT_EQ(settings[0][0].trimmed(), QStringLiteral(OLM_VERSION_TEXT));
    EXPECT_EQ(settings[0][1], QStringLiteral("N"));
    for (int i = 2; i < 6; ++i)
        EXPECT_TRUE(settings[0][i].isEmpty()) << i;

    EXPECT_EQ(rows(QStringLiteral("select Setor_Id from Setor")), QList<QStringList>({ { QStringLiteral("ADM") } }));
    EXPECT_EQ(rows(QStringLiteral("select Projeto_Id, Projeto_Nome from Projeto")),
        QList<QStringList>({ { QStringLiteral("1"), QStringLiteral("Padrão") } }));
    EXPECT_EQ(rows(QStringLiteral("select Usuario_id, Setor_id, Projeto_Id, Usuario_Ativo from Usuario")),
        QList<QStringList>(
            { { QStringLiteral("Admin"), QStringLiteral("ADM"), QStringLiteral("1"), QStringLiteral("S") } }));

    // Every paper size code of the Windows device mode, 1 to 118, and the custom size.
    const auto papers = rows(QStringLiteral("select dmPaperSize, PaperName from Papel order by dmPaperSize"));
    ASSERT_EQ(papers.size(), 119);
    for (int code = 1; code <= 118; ++code) {
        EXPECT_EQ(papers[code - 1][0].toInt(), code);
        EXPECT_FALSE(papers[code - 1][1].isEmpty()) << code;
        EXPECT_LE(papers[code - 1][1].size(), 30) << code; // the look-ups show 30 characters
    }
    EXPECT_EQ(papers[0][1], QStringLiteral("Letter"));
    EXPECT_EQ(papers[8][1], QStringLiteral("A4"));
    EXPECT_EQ(papers[118][0].toInt(), 256);
}

TEST_P(Schema, NewProjectsAndJobsNumberOnAfterTheSeedRows)
{
    ASSERT_TRUE(tryExec(QStringLiteral("insert into Projeto (Projeto_Codigo, Projeto_Nome) values ('P2', 'Obra')")));
    EXPECT_EQ(rows(QStringLiteral("select max(Projeto_Id) from Projeto"))[0][0], QStringLiteral("2"));
    const QVariantList job = { QStringLiteral("hp"), olm::sqlDate(QDate(2024, 3, 5)),
        olm::sqlDateTime(QDateTime(QDate(2024, 3, 5), QTime(10, 0))), QStringLiteral("ana"), 1 };
    const QString insertJob = QStringLiteral(
        "insert into Impressao (Print_Name, Print_Data, Print_Hora, Usuario_Id, Print_Pages) values (?, ?, ?, ?, ?)");
    ASSERT_TRUE(tryExec(insertJob, job));
    ASSERT_TRUE(tryExec(insertJob, job));
    EXPECT_EQ(rows(QStringLiteral("select Print_Id from Impressao order by Print_Id")),
        QList<QStringList>({ { QStringLiteral("1") }, { QStringLiteral("2") } }));
}

TEST_P(Schema, UsersSectorsAndPrintersAreRegisteredOnce)
{
    struct Case {
        const char* insert;
        const char* count;
    };
    const Case cases[] = {
        { "insert into Usuario (Usuario_id, Usuario_Nome, Setor_id, Usuario_Ativo) values ('ana', 'ana', 'ADM', 'S')",
            "select count(*) from Usuario where Usuario_id = 'ana'" },
        { "insert into Setor (Setor_Id) values ('FIN')", "select count(*) from Setor where Setor_Id = 'FIN'" },
        { "insert into Impressora (Print_Name) values ('hp')",
            "select count(*) from Impressora where Print_Name = 'hp'" },
    };
    for (const Case& c : cases) {
        const QString insert = QString::fromLatin1(c.insert);
        EXPECT_TRUE(tryExec(insert)) << c.insert;
        EXPECT_FALSE(tryExec(insert)) << "second " << c.insert;
        // What two servers registering at once do: the later insert gives way.
        EXPECT_TRUE(tryExec(insert + QStringLiteral(" on conflict do nothing"))) << c.insert;
        EXPECT_EQ(rows(QString::fromLatin1(c.count))[0][0], QStringLiteral("1")) << c.insert;
    }
    EXPECT_FALSE(tryExec(QStringLiteral("insert into Configuracao (Versao_Sistema) values ('x')")))
        << "a second settings row";
}

TEST_P(Schema, BothEnginesRefuseTextsLongerThanTheirColumns)
{
    const QString insertJob = QStringLiteral("insert into Impressao (Print_Name, Print_Data, Print_Hora, Usuario_Id, "
                                             "Print_Pages, Print_Document, Print_Color) values (?, ?, ?, ?, ?, ?, ?)");
    const QVariant day = olm::sqlDate(QDate(2024, 3, 5));
    const QVariant time = olm::sqlDateTime(QDateTime(QDate(2024, 3, 5), QTime(10, 0)));
    EXPECT_TRUE(tryExec(insertJob,
        { QStringLiteral("hp"), day, time, QStringLiteral("ana"), 1, QString(255, u'd'), QStringLiteral("S") }));
    EXPECT_FALSE(tryExec(insertJob,
        { QStringLiteral("hp"), day, time, QStringLiteral("ana"), 1, QString(256, u'd'), QStringLiteral("S") }));
    EXPECT_FALSE(tryExec(insertJob,
        { QStringLiteral("hp"), day, time, QStringLiteral("ana"), 1, QStringLiteral("doc"), QStringLiteral("SN") }));
    EXPECT_FALSE(tryExec(insertJob,
        { QString(101, u'p'), day, time, QStringLiteral("ana"), 1, QStringLiteral("doc"), QStringLiteral("S") }));
    EXPECT_FALSE(
        tryExec(insertJob, { QStringLiteral("hp"), QVariant(), time, QStringLiteral("ana"), 1, QString(), QString() }))
        << "a job without its day would drop out of every period";
}

// A price is a number or nothing. Read back as decimal text and compared in ten-thousandths,
// so that no float stands between the value written and the value checked.
TEST_P(Schema, PricesAreNumbersReadBackExactly)
{
    struct Case {
        QVariant written;
        bool accepted;
        std::optional<qint64> units; // what is read back
    };
    const Case cases[] = {
        { QStringLiteral("0.20"), true, 2000 }, { QStringLiteral("1234567.0125"), true, 12345670125 },
        { QStringLiteral("99999999999.9999"), true, 999999999999999 }, { qlonglong(3), true, 30000 },
        { QVariant(), true, std::nullopt },
        // The program's decimal comma: as text it would read as no price and cost nothing.
        { QStringLiteral("0,25"), false, std::nullopt }, { QStringLiteral("abc"), false, std::nullopt },
        { QStringLiteral(""), false, std::nullopt },
        { QStringLiteral("1e15"), false, std::nullopt }, // beyond NUMERIC(19,4)
    };
    static const QRegularExpression decimal(QStringLiteral("^-?[0-9]+(\\.[0-9]+)?$"));
    for (const char* column : { "Custo_Mono", "Custo_Color" }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(column) + " = \"" + c.written.toString().toStdString() + "\"");
            ASSERT_TRUE(tryExec(QStringLiteral("delete from CustoImpressao")));
            const bool stored
                = tryExec(QStringLiteral("insert into CustoImpressao (Print_Name, dmPaperSize, %1) values ('hp', 9, ?)")
                              .arg(QLatin1String(column)),
                    { c.written });
            ASSERT_EQ(stored, c.accepted);
            if (!stored)
                continue;
            const auto read
                = rows(QStringLiteral("select cast(%1 as text) from CustoImpressao").arg(QLatin1String(column)));
            ASSERT_EQ(read.size(), 1);
            const QString text = read[0][0];
            if (!c.units) {
                EXPECT_TRUE(text.isEmpty()) << text.toStdString();
                continue;
            }
            ASSERT_TRUE(decimal.match(text).hasMatch()) << text.toStdString();
            EXPECT_EQ(olm::moneyUnits(text), c.units) << text.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, Schema, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
    [](const auto& info) { return olm::test::engineName(info.param); });

// SQLite stores dates as text: only the ISO layout sorts and compares as the periods
// need, so any other layout - the one a QDateTime binds as, or a day/month/year text - is
// refused instead of being stored.
TEST(SqliteSchema, RefusesDatesInAnyOtherLayout)
{
    TestDatabase database(Engine::SQLite);
    const QString insertJob = QStringLiteral(
        "insert into Impressao (Print_Name, Print_Data, Print_Hora, Usuario_Id, Print_Pages) values (?, ?, ?, ?, 1)");
    const QString goodTime = QStringLiteral("2024-03-05 10:00:00");
    const QString goodDay = QStringLiteral("2024-03-05");
    struct Case {
        QString day;
        QString time;
        bool accepted;
    };
    const Case cases[] = {
        { goodDay, goodTime, true },
        { QStringLiteral("2024-03-05T00:00:00.000"), goodTime, false },
        { QStringLiteral("03/05/2024"), goodTime, false },
        { QStringLiteral("2024-3-5"), goodTime, false },
        { goodDay, QStringLiteral("2024-03-05T10:00:00.000"), false },
        { goodDay, QStringLiteral("2024-03-05 10:00"), false },
    };
    for (const Case& c : cases) {
        QSqlQuery query(database.db());
        ASSERT_TRUE(query.prepare(insertJob));
        for (const QVariant& value :
            { QVariant(QStringLiteral("hp")), QVariant(c.day), QVariant(c.time), QVariant(QStringLiteral("ana")) })
            query.addBindValue(value);
        EXPECT_EQ(query.exec(), c.accepted) << c.day.toStdString() << " " << c.time.toStdString();
    }
}

} // namespace
