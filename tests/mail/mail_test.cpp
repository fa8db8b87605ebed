// The sender against a real SMTP server (aiosmtpd) with STARTTLS, AUTH LOGIN / PLAIN and a
// test CA.

#include "db_error.h"
#include "olm_mail.h"
#include "smtp_peer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace olm;

namespace {

// Everything the program said while a test ran: notices and log lines.
QStringList g_log;

void captureLog(QtMsgType, const QMessageLogContext&, const QString& text)
{
    g_log << text;
}

struct Notice {
    MailNotice kind;
    QString text;
};

class MailTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_log.clear();
        m_previousHandler = qInstallMessageHandler(captureLog);
        mail.setNotifier([this](MailNotice kind, const QString& text) { notices.push_back({ kind, text }); });
        mail.CertificadoCA = test::testCertificates().caPem;
    }
    void TearDown() override { qInstallMessageHandler(m_previousHandler); }

    // A complete, valid mail to the peer: TLS, authentication, a kept copy.
    void fill(const test::SmtpPeer& peer)
    {
        mail.LimpaDados();
        mail.Host = QStringLiteral("localhost");
        mail.Porta = peer.port();
        mail.LoginUsuario = peer.options().user;
        mail.Senha = peer.options().password;
        mail.EmailOrigem = QStringLiteral("relatorios@escritorio.example");
        mail.EmailDestino = { QStringLiteral("chefe@escritorio.example") };
        mail.Assunto = QStringLiteral("Relatório mensal");
        mail.Mensagem = { QStringLiteral("<p>Segue o relatório.</p>") };
        mail.HabilitarTLS = true;
        mail.GravarEmail = true;
        mail.GravarLocal = copyDir.path();
    }

    QString copyPath() const { return copyDir.path() + QStringLiteral("/MsgMail.eml"); }

    // The password (and its Base64 form, as AUTH LOGIN sends it) in anything the program
    // showed, logged or kept.
    void expectPasswordNowhere(const QString& password)
    {
        const QByteArray b64 = password.toUtf8().toBase64();
        QStringList outputs = g_log;
        for (const Notice& n : notices)
            outputs << n.text;
        outputs << mail.lastError();
        QFile copy(copyPath());
        if (copy.open(QIODevice::ReadOnly))
            outputs << QString::fromLatin1(copy.readAll());
        for (const QString& o : outputs) {
            EXPECT_FALSE(o.contains(password)) << o.toStdString();
            EXPECT_FALSE(o.contains(QString::fromLatin1(b64))) << o.toStdString();
        }
    }

    TOlmMail mail;
    std::vector<Notice> notices;
    QTemporaryDir copyDir;
    QtMessageHandler m_previousHandler = nullptr;
};

TEST_F(MailTest, SendsOverStartTlsWithLoginAndKeepsTheExactBytesSent)
{
    test::SmtpPeer peer;
    fill(peer);
    QTemporaryDir files;
    const QString pdf = files.path() + QStringLiteral("/Relatorio.pdf");
    QByteArray pdfBytes("%PDF-1.4\n");
    for (int i = 0; i < 3000; ++i)
        pdfBytes += char(i * 7 % 256);
    {
        QFile f(pdf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(pdfBytes);
    }
    mail.EmailOrigemNome = QStringLiteral("Servidor de Impressão");
    mail.EmailDestino
        = { QStringLiteral("  chefe@escritorio.example "), QString(), QStringLiteral("rh@escritorio.example") };
    mail.ComCopia = { QStringLiteral("copia@escritorio.example") };
    mail.ComCopiaOculta = { QStringLiteral("oculta@escritorio.example") };
    mail.Anexo = { pdf };
    mail.GravarLocal = copyDir.path(); // without a trailing separator

    ASSERT_TRUE(mail.SendMail()) << mail.lastError().toStdString();

    ASSERT_EQ(peer.messageCount(), 1);
    const QByteArray received = peer.receivedBytes();
    QFile copy(copyPath());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), received);
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(copyPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(mail.GravarLocal.endsWith(QLatin1Char('/')));

    const QJsonObject info = peer.receivedInfo();
    EXPECT_TRUE(info["tls"].toBool());
    EXPECT_EQ(info["login"].toString(), peer.options().user);
    EXPECT_EQ(peer.authAttempts(), QStringList { "tls" }); // one login, after STARTTLS
    EXPECT_EQ(info["mail_from"].toString(), "relatorios@escritorio.example");
    const QJsonArray rcpts = info["rcpt_tos"].toArray();
    QStringList envelope;
    for (const auto& r : rcpts)
        envelope << r.toString();
    EXPECT_EQ(envelope,
        QStringList({ "chefe@escritorio.example", "rh@escritorio.example", "copia@escritorio.example",
            "oculta@escritorio.example" }));

    const QJsonObject msg = info["message"].toObject();
    const QJsonObject headers = msg["headers"].toObject();
    EXPECT_EQ(headers["Subject"].toString(), "Relatório mensal");
    EXPECT_EQ(headers["From"].toString(), "Servidor de Impressão <relatorios@escritorio.example>");
    EXPECT_EQ(headers["Reply-To"].toString(), "relatorios@escritorio.example");
    EXPECT_EQ(headers["To"].toString(), "chefe@escritorio.example, rh@escritorio.example");
    EXPECT_EQ(headers["Cc"].toString(), "copia@escritorio.example");
    EXPECT_EQ(headers["X-Mailer"].toString(), "OlmMail");
    EXPECT_FALSE(headers.contains("Bcc"));
    EXPECT_FALSE(received.contains("oculta@"));
    EXPECT_EQ(msg["content_type"].toString(), "multipart/mixed");
    EXPECT_EQ(msg["body_type"].toString(), "text/html");
    EXPECT_EQ(msg["body_charset"].toString(), "utf-8");
    EXPECT_EQ(msg["body"].toString().trimmed(), "<p>Segue o relatório.</p>");
    const QJsonArray attachments = msg["attachments"].toArray();
    ASSERT_EQ(attachments.size(), 1);
    EXPECT_EQ(attachments[0]["filename"].toString(), "Relatorio.pdf");
    EXPECT_EQ(attachments[0]["content_type"].toString(), "application/pdf");
    EXPECT_EQ(QByteArray::fromHex(attachments[0]["data_hex"].toString().toLatin1()), pdfBytes);

    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, MailNotice::Information);
    EXPECT_EQ(notices[0].text, "Email enviado com sucesso para: chefe@escritorio.example, rh@escritorio.example");
    expectPasswordNowhere(peer.options().password);
}

TEST_F(MailTest, WithoutAttachmentsTheMessageIsOneHtmlPartAndASecondCopyReplacesTheFirst)
{
    test::SmtpPeer peer;
    fill(peer);
    mail.HabilitarSSL = true; // both flags: the same as one
    mail.NoficarMsg = false;
    mail.Mensagem = { QString() }; // one empty line is a body
    ASSERT_TRUE(mail.SendMail()) << mail.lastError().toStdString();
    mail.Assunto = QStringLiteral("Segunda");
    ASSERT_TRUE(mail.SendMail()) << mail.lastError().toStdString();

    ASSERT_EQ(peer.messageCount(), 2);
    const QJsonObject msg = peer.receivedInfo(2)["message"].toObject();
    EXPECT_EQ(msg["content_type"].toString(), "text/html");
    EXPECT_EQ(msg["charset"].toString(), "utf-8");
    QFile copy(copyPath());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), peer.receivedBytes(2));
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(QDir(copyDir.path()).entryList(QDir::Files), QStringList { "MsgMail.eml" });
}

// The server has the mail when the copy fails: that is said, and the send counts as done.
TEST_F(MailTest, ACopyFailingAfterTheServerAcceptedIsReportedAsSentButNotKept)
{
    test::SmtpPeer::Options slow;
    slow.mode = test::SmtpPeer::Mode::Slow;
    test::SmtpPeer peer(slow);
    fill(peer);
    // The copy's folder goes away while the server still holds the message: the checks made
    // before connecting passed, the write after acceptance fails.
    QTimer::singleShot(0, [this] { QDir(copyDir.path()).removeRecursively(); });
    EXPECT_TRUE(mail.SendMail());
    EXPECT_EQ(peer.messageCount(), 1);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, MailNotice::Warning);
    EXPECT_FALSE(notices[0].text.startsWith("Erro na conexão")) << notices[0].text.toStdString();
    EXPECT_TRUE(notices[0].text.contains("chefe@escritorio.example")) << notices[0].text.toStdString();
    EXPECT_TRUE(notices[0].text.contains("não foi gravada")) << notices[0].text.toStdString();
    expectPasswordNowhere(peer.options().password);
}

// Each check stops the send with its own text, in this order, before any connection.
TEST_F(MailTest, ChecksRaiseTheirTextsInOrderWithoutConnecting)
{
    struct Case {
        const char* expected;
        std::function<void(TOlmMail&)> spoil;
    };
    const std::vector<Case> cases = {
        { "O host não foi informado",
            [](TOlmMail& m) {
                m.Host = "  ";
                m.Assunto.clear();
            } },
        { "O assunto da mensagem não foi informado",
            [](TOlmMail& m) {
                m.Assunto.clear();
                m.LoginUsuario.clear();
            } },
        { "O LoginUsuario não foi informado",
            [](TOlmMail& m) {
                m.Autenticar = false;
                m.LoginUsuario.clear();
                m.Porta = 0;
            } },
        { "A Porta não foi informada",
            [](TOlmMail& m) {
                m.Porta = 0;
                m.Senha.clear();
            } },
        { "A Senha não foi informada",
            [](TOlmMail& m) {
                m.Autenticar = false;
                m.Senha.clear();
                m.Mensagem.clear();
            } },
        { "Corpo da Mensagem não foi informado",
            [](TOlmMail& m) {
                m.Mensagem.clear();
                m.EmailDestino.clear();
            } },
        { "O e-mail do Destinatário não foi informado",
            [](TOlmMail& m) {
                m.EmailDestino = { " ", "" };
            } },
    };
    const int port = test::unusedPort();
    for (const Case& c : cases) {
        mail.LimpaDados();
        mail.Host = "localhost";
        mail.Porta = port;
        mail.LoginUsuario = "u";
        mail.Senha = "p";
        mail.Assunto = "a";
        mail.Mensagem = { "b" };
        mail.EmailDestino = { "x@y.example" };
        mail.EmailOrigem = "o@y.example";
        c.spoil(mail);
        try {
            mail.SendMail();
            ADD_FAILURE() << "no error for " << c.expected;
        } catch (const GeneralError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), QString::fromUtf8(c.expected));
        }
    }
    EXPECT_TRUE(notices.empty());
}

TEST_F(MailTest, LimpaDadosRestoresTheDefaults)
{
    mail.Host = "h";
    mail.Porta = 587;
    mail.Senha = "s";
    mail.EmailDestino = { "a@b.example" };
    mail.Anexo = { "/x" };
    mail.GravarEmail = true;
    mail.GravarLocal = "/srv/x/";
    mail.Autenticar = false;
    mail.HabilitarSSL = mail.HabilitarTLS = true;
    mail.NoficarMsg = false;
    mail.LimpaDados();
    TOlmMail fresh;
    EXPECT_EQ(mail.Host, fresh.Host);
    EXPECT_EQ(mail.Porta, 25);
    EXPECT_TRUE(mail.Senha.isEmpty());
    EXPECT_TRUE(mail.EmailDestino.isEmpty());
    EXPECT_TRUE(mail.Anexo.isEmpty());
    EXPECT_FALSE(mail.GravarEmail);
    EXPECT_EQ(mail.GravarLocal, QDir::tempPath());
    EXPECT_TRUE(mail.Autenticar);
    EXPECT_FALSE(mail.HabilitarSSL || mail.HabilitarTLS);
    EXPECT_TRUE(mail.NoficarMsg);
    EXPECT_EQ(mail.CertificadoCA, test::testCertificates().caPem); // the installation's, kept
}

// Failures after the checks: one warning with the plain cause, no success, no message at the
// server, no kept copy, and the password nowhere.
TEST_F(MailTest, FailuresGiveOneClearWarningAndNoCopy)
{
    using Mode = test::SmtpPeer::Mode;
    const auto& certs = test::testCertificates();
    struct Case {
        const char* name;
        Mode mode;
        QString cert, key;
        std::function<void(TOlmMail&)> change;
        const char* cause;
    };
    const std::vector<Case> cases = {
        { "server down", Mode::Normal, {}, {}, [](TOlmMail& m) { m.Porta = test::unusedPort(); },
            "não foi possível conectar ao servidor localhost:" },
        { "wrong password", Mode::Normal, {}, {}, [](TOlmMail& m) { m.Senha = "Outra-S3nha"; },
            "o servidor recusou o usuário ou a senha" },
        { "untrusted certificate", Mode::Normal, certs.untrustedCert, certs.untrustedKey, nullptr, "não é confiável" },
        // STARTTLS offered without any box checked is verified the same way, and never
        // given up for a clear conversation.
        { "untrusted certificate, boxes unchecked", Mode::Normal, certs.untrustedCert, certs.untrustedKey,
            [](TOlmMail& m) { m.HabilitarTLS = m.Autenticar = false; }, "não é confiável" },
        { "misnamed certificate", Mode::Normal, certs.misnamedCert, certs.misnamedKey, nullptr,
            "o certificado do servidor não pertence a localhost" },
        { "no STARTTLS", Mode::NoStartTls, {}, {}, nullptr, "não oferece STARTTLS" },
        { "silent server", Mode::Silent, {}, {}, nullptr, "deixou de responder" },
        { "drop during DATA", Mode::Drop, {}, {}, nullptr, "caiu antes de o servidor aceitar a mensagem" },
        { "recipient refused", Mode::RefuseRecipients, {}, {}, nullptr,
            "o servidor recusou um destinatário (resposta 550" },
        { "missing attachment", Mode::Normal, {}, {},
            [](TOlmMail& m) { m.Anexo = { QDir::tempPath() + "/olm-no-such-file.pdf" }; }, "não pôde ser lido" },
        { "copy folder missing", Mode::Normal, {}, {},
            [](TOlmMail& m) { m.GravarLocal = QDir::tempPath() + "/olm-no-such-folder"; },
            "Diretório para Gravar o e-mail não existe" },
        { "line break in an address", Mode::Normal, {}, {},
            [](TOlmMail& m) { m.EmailDestino = { "a@b.example\r\nRCPT TO:<c@d.example>" }; },
            "endereço de e-mail inválido" },
        { "two addresses on one line", Mode::Normal, {}, {},
            [](TOlmMail& m) { m.ComCopia = { "a@b.example, c@d.example" }; }, "endereço de e-mail inválido" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notices.clear();
        g_log.clear();
        QFile::remove(copyPath());
        test::SmtpPeer peer({ c.mode, c.cert, c.key });
        fill(peer);
        mail.setTimeouts(5, 3); // the silent server
        if (c.change)
            c.change(mail);
        EXPECT_FALSE(mail.SendMail());
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].kind, MailNotice::Warning);
        EXPECT_TRUE(notices[0].text.startsWith("Erro na conexão e/ou autenticação: ")) << notices[0].text.toStdString();
        EXPECT_TRUE(notices[0].text.contains(QString::fromUtf8(c.cause))) << notices[0].text.toStdString();
        EXPECT_EQ(peer.messageCount(), 0);
        EXPECT_FALSE(QFile::exists(copyPath()));
        expectPasswordNowhere(peer.options().password);
        expectPasswordNowhere(mail.Senha);
        // Never a login in clear: without STARTTLS there is none at all.
        EXPECT_FALSE(peer.authAttempts().contains("clear")) << peer.authAttempts().join(' ').toStdString();
        if (c.mode == Mode::NoStartTls) {
            EXPECT_TRUE(peer.authAttempts().isEmpty());
        }
    }
}

// STARTTLS is used whenever the server offers it; the password goes only inside TLS, with any
// of the two mechanisms the server offers; a mail without a login still reaches a server
// without TLS. The server's log shows what the client really sent.
TEST_F(MailTest, TlsAndLoginFollowTheServersOfferAndThePasswordOnlyGoesOverTls)
{
    using Mode = test::SmtpPeer::Mode;
    struct Case {
        const char* name;
        Mode mode;
        bool open; // the server takes mail without a login
        bool tlsBox;
        bool autenticar;
        const char* password; // null: the right one
        QStringList auth; // the AUTH commands the server saw: "tls PLAIN", ...
        bool tls; // delivered, over TLS or in clear
        const char* cause; // null: delivered
    };
    const std::vector<Case> cases = {
        { "STARTTLS offered, boxes unchecked", Mode::Normal, false, false, true, nullptr, { "tls PLAIN" }, true,
            nullptr },
        { "LOGIN only, boxes unchecked", Mode::LoginOnly, false, false, true, nullptr, { "tls LOGIN" }, true, nullptr },
        { "STARTTLS offered, no login, boxes unchecked", Mode::Normal, true, false, false, nullptr, {}, true, nullptr },
        { "PLAIN only, boxes unchecked", Mode::PlainOnly, false, false, true, nullptr, { "tls PLAIN" }, true, nullptr },
        { "PLAIN only, TLS box", Mode::PlainOnly, false, true, true, nullptr, { "tls PLAIN" }, true, nullptr },
        { "no TLS, no login", Mode::NoStartTls, true, false, false, nullptr, {}, false, nullptr },
        { "no TLS, login", Mode::NoStartTls, true, false, true, nullptr, {}, false,
            "não oferece STARTTLS, e com \"Exige Autenticação\" marcado a senha só é enviada por uma conexão "
            "criptografada" },
        { "wrong password, boxes unchecked", Mode::Normal, false, false, true, "Outra-S3nha", { "tls PLAIN" }, true,
            "o servidor recusou o usuário ou a senha" },
        { "no mechanism the client uses", Mode::UnknownAuth, false, false, true, nullptr, {}, true,
            "não oferece autenticação por AUTH PLAIN nem AUTH LOGIN; a senha não foi enviada" },
        { "login required, none configured", Mode::Normal, false, false, false, nullptr, {}, true,
            "exige login (resposta 530): marque \"Exige Autenticação\"" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notices.clear();
        g_log.clear();
        QFile::remove(copyPath());
        test::SmtpPeer::Options options;
        options.mode = c.mode;
        options.open = c.open;
        test::SmtpPeer peer(options);
        fill(peer);
        mail.HabilitarTLS = c.tlsBox;
        mail.Autenticar = c.autenticar;
        if (c.password)
            mail.Senha = QString::fromUtf8(c.password);

        const bool sent = mail.SendMail();

        QStringList seen;
        for (int i = 0; i < peer.authAttempts().size(); ++i)
            seen << peer.authAttempts()[i] + u' ' + peer.authMechanisms()[i];
        EXPECT_EQ(seen.join(u',').toStdString(), c.auth.join(u',').toStdString());
        ASSERT_EQ(notices.size(), 1u);
        if (!c.cause) {
            EXPECT_TRUE(sent) << mail.lastError().toStdString();
            EXPECT_EQ(notices[0].kind, MailNotice::Information);
            ASSERT_EQ(peer.messageCount(), 1);
            EXPECT_EQ(peer.receivedInfo()["tls"].toBool(), c.tls);
            EXPECT_EQ(peer.receivedInfo()["login"].toString(), c.autenticar ? peer.options().user : QString());
        } else {
            EXPECT_FALSE(sent);
            EXPECT_EQ(notices[0].kind, MailNotice::Warning);
            EXPECT_TRUE(notices[0].text.contains(QString::fromUtf8(c.cause))) << notices[0].text.toStdString();
            EXPECT_EQ(peer.messageCount(), 0);
            EXPECT_FALSE(QFile::exists(copyPath()));
        }
        expectPasswordNowhere(peer.options().password);
        expectPasswordNowhere(mail.Senha);
    }
}

// Port 465 speaks TLS from the first byte (no STARTTLS), the login inside it, with the TLS
// boxes checked or not.
TEST_F(MailTest, Port465UsesImplicitTls)
{
    for (const bool tlsBox : { true, false }) {
        SCOPED_TRACE(tlsBox ? "TLS box" : "boxes unchecked");
        test::SmtpPeer::Options options;
        options.mode = test::SmtpPeer::Mode::ImplicitTls;
        options.port = 465;
        test::SmtpPeer peer(options);
        if (!peer.portRefused().isEmpty())
            GTEST_SKIP() << "port 465 cannot be taken here: " << peer.portRefused().toStdString();
        fill(peer);
        mail.HabilitarTLS = tlsBox;
        ASSERT_EQ(mail.Porta, 465);
        ASSERT_TRUE(mail.SendMail()) << mail.lastError().toStdString();
        ASSERT_EQ(peer.messageCount(), 1);
        EXPECT_TRUE(peer.receivedInfo()["tls"].toBool());
        EXPECT_EQ(peer.receivedInfo()["login"].toString(), peer.options().user);
        EXPECT_EQ(peer.authAttempts(), QStringList { "tls" });
        QFile copy(copyPath());
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), peer.receivedBytes());
    }
}

} // namespace

int main(int argc, char** argv)
{
    // The sender's conversation runs beside this thread's event loop, as in the window.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
