// Reports without the window (--report): a PDF written, a report mailed through the real SMTP
// server, and every bad request or failed send refused with a message and a non-zero status.

#include "core_fixture.h"
#include "report_command.h"
#include "report_fixture.h"
#include "smtp_peer.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

using olm::test::Engine;

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

class ReportCommandTest : public ::testing::Test {
protected:
    ReportCommandTest()
        : data(Engine::SQLite)
        , app({ { s("DataBase"), data.database().dataBase() }, { s("Language"), s("pt_BR") },
              { s("SMTP_CAFile"), olm::test::testCertificates().caPem } })
    {
        olm::test::installReportData(app.config().appFolder);
    }

    int run(const olm::ReportCommand& command, int smtpPort = 25)
    {
        data.database().exec(s("update Configuracao set SMTP_Host = 'localhost', SMTP_Porta = ?, SMTP_Login = ?, "
                               "SMTP_Senha = ?, Usuario_Email = 'relatorios@example.com', SMTP_Autenticar = 'S', "
                               "SMTP_HabilitarTLS = 'S'"),
            { smtpPort, s("olm-user"), s("S3nha-de-teste") });
        out.clear();
        err.clear();
        QTextStream o(&out);
        QTextStream e(&err);
        return olm::runReportCommand(command, app.config(), o, e);
    }

    olm::ReportCommand pdfTo(const QString& path) const
    {
        olm::ReportCommand c;
        c.report = s("Relat_UsuarioR");
        c.from = s("2024-03-05");
        c.to = s("2024-03-07");
        c.pdfGiven = true;
        c.pdf = path;
        return c;
    }

    olm::test::ReportDatabase data;
    olm::test::AppFolder app;
    QString out;
    QString err;
};

TEST_F(ReportCommandTest, WritesThePdfAndSaysWhere)
{
    const QString pdf = app.path(s("mensal.pdf"));
    ASSERT_EQ(run(pdfTo(pdf)), 0) << err.toStdString();
    EXPECT_EQ(out, s("Relatório Relat_UsuarioR gravado em %1.\n").arg(pdf));
    const QString text = olm::test::pdfText(pdf);
    EXPECT_TRUE(text.contains(s("Impressão por Usuário - Resumo")));
    EXPECT_FALSE(olm::test::linesWith(text, { s("Custo total"), s("3.704,85") }).isEmpty()) << text.toStdString();

    // In the configured language, numbers included.
    app.config().write(s("Language"), s("en"));
    ASSERT_EQ(run(pdfTo(pdf)), 0) << err.toStdString();
    EXPECT_TRUE(out.startsWith(s("Report Relat_UsuarioR written to"))) << out.toStdString();
    EXPECT_FALSE(olm::test::linesWith(olm::test::pdfText(pdf), { s("Total cost"), s("3,704.85") }).isEmpty());
}

TEST_F(ReportCommandTest, MailsTheReportThroughTheConfiguredAccount)
{
    olm::test::SmtpPeer peer;
    olm::ReportCommand c = pdfTo(QString());
    c.pdfGiven = false;
    c.mailGiven = true;
    c.mail = s("chefe@example.com");
    ASSERT_EQ(run(c, peer.port()), 0) << err.toStdString();
    EXPECT_EQ(out, s("Relatório Relat_UsuarioR enviado para chefe@example.com.\n"));
    ASSERT_EQ(peer.messageCount(), 1);
    EXPECT_EQ(peer.receivedInfo()[s("message")][s("attachments")][0][s("filename")].toString(), s("Relatorio.pdf"));
}

TEST_F(ReportCommandTest, BadRequestsAndFailedSendsEndWithAMessage)
{
    struct Case {
        const char* what;
        std::function<void(olm::ReportCommand&)> change;
        int status;
        const char* message; // part of what goes to stderr
    };
    const int deadPort = olm::test::unusedPort();
    const Case cases[] = {
        { "unknown report", [](olm::ReportCommand& c) { c.report = s("Relat_Nada"); }, 2, "Relat_Nada" },
        { "bad date", [](olm::ReportCommand& c) { c.from = s("2024-13-01"); }, 2, "--from" },
        { "day first", [](olm::ReportCommand& c) { c.to = s("07/03/2024"); }, 2, "--to" },
        { "empty address",
            [](olm::ReportCommand& c) {
                c.pdfGiven = false;
                c.mailGiven = true;
                c.mail = s("  ");
            },
            2, "--mail" },
        { "no destination", [](olm::ReportCommand& c) { c.pdfGiven = false; }, 2, "--pdf" },
        { "both destinations",
            [](olm::ReportCommand& c) {
                c.mailGiven = true;
                c.mail = s("a@example.com");
            },
            2, "--pdf" },
        { "unwritable file", [](olm::ReportCommand& c) { c.pdf = s("/nonexistent/folder/r.pdf"); }, 1, "PDF" },
        { "server down",
            [](olm::ReportCommand& c) {
                c.pdfGiven = false;
                c.mailGiven = true;
                c.mail = s("chefe@example.com");
            },
            1, "Erro na conexão" },
    };
    for (const Case& c : cases) {
        olm::ReportCommand command = pdfTo(app.path(s("r.pdf")));
        c.change(command);
        EXPECT_EQ(run(command, deadPort), c.status) << c.what;
        EXPECT_TRUE(out.isEmpty()) << c.what << ": " << out.toStdString();
        EXPECT_TRUE(err.contains(s(c.message))) << c.what << ": " << err.toStdString();
        EXPECT_FALSE(err.contains(s("S3nha-de-teste"))) << c.what;
    }
}

} // namespace
