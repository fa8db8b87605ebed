// "Configuração do Sistema" as the administrator meets it: the real dialog offscreen over a
// real database of either engine, its boxes answered through the test dialog service, and
// its SMTP test against a real SMTP server.

#include "collector_control.h"
#include "core_fixture.h"
#include "error_handler.h"
#include "fake_dialogs.h"
#include "form_language.h"
#include "frmconfiguracao.h"
#include "frmopsprincipal.h"
#include "funcoes.h"
#include "job_fixture.h"
#include "language_context.h"
#include "login_password.h"
#include "manager_window.h"
#include "modal.h"
#include "smtp_peer.h"
#include "tdm.h"
#include "text_lookup.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace olm {
namespace {

using test::Engine;

QStringList g_log;

void captureLog(QtMsgType, const QMessageLogContext&, const QString& text)
{
    g_log << text;
}

class SettingsDialog : public test::JobDatabase {
protected:
    void SetUp() override
    {
        JobDatabase::SetUp();
        app = std::make_unique<test::AppFolder>(
            QList<std::pair<QString, QString>> { { QStringLiteral("DataBase"), database().dataBase() },
                { QStringLiteral("Language"), QStringLiteral("pt_BR") },
                { TOlmMail::caFileConfigKey(), test::testCertificates().caPem } });
        tdm = std::make_unique<Tdm>(app->config());
        ASSERT_EQ(tdm->create(), Tdm::Outcome::Ready) << tdm->message().toStdString();
        i18n::setAppFolder(QStringLiteral(OLM_SOURCE_DIR "/data"));
        i18n::setLanguage(QStringLiteral("pt_BR"));
        g_log.clear();
        previousHandler = qInstallMessageHandler(captureLog);
    }

    void TearDown() override
    {
        qInstallMessageHandler(previousHandler);
        delete dialog.data();
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the busy cursor stayed";
        tdm.reset();
        JobDatabase::TearDown();
    }

    TfrmConfiguracao& open()
    {
        delete dialog.data();
        dialogs.prompts.clear();
        dialog = new TfrmConfiguracao(*tdm, dialogs, errors);
        dialog->show();
        dialog->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.data()));
        return *dialog;
    }

    template <typename T = QLineEdit> T* w(const char* name) { return dialog->findChild<T*>(QLatin1String(name)); }

    // Types into a field as a person does: select all, type over it.
    void type(const char* name, const QString& text)
    {
        QLineEdit* edit = w(name);
        dialog->findChild<QTabWidget*>(QStringLiteral("PageControl1"))
            ->setCurrentWidget(edit->parentWidget()->objectName().startsWith(QLatin1String("GroupBox"))
                    ? edit->parentWidget()->parentWidget()
                    : edit->parentWidget());
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        // Key events carrying their text, accented letters included.
        for (QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(edit, &press);
        }
    }

    // A check box takes clicks on its box and text only, not on the rest of its row.
    void click(const char* name)
    {
        QAbstractButton* button = w<QAbstractButton>(name);
        const QPoint at = qobject_cast<QCheckBox*>(button) ? QPoint(6, button->height() / 2) : button->rect().center();
        QTest::mouseClick(button, Qt::LeftButton, {}, at);
    }
    void settle() { QCoreApplication::processEvents(); }

    QVariant column(const char* name)
    {
        return test::scalar(database().db(), QStringLiteral("select %1 from Configuracao").arg(QLatin1String(name)));
    }
    void set(const char* name, const QVariant& value)
    {
        database().exec(QStringLiteral("update Configuracao set %1 = ?").arg(QLatin1String(name)), { value });
    }

    QString text(const char* key) { return ReadDialogText(QStringLiteral("Config"), QLatin1String(key)); }

    std::unique_ptr<test::AppFolder> app;
    std::unique_ptr<Tdm> tdm;
    test::FakeDialogs dialogs;
    ErrorHandler errors { dialogs };
    QPointer<TfrmConfiguracao> dialog;
    QtMessageHandler previousHandler = nullptr;
};

TEST_P(SettingsDialog, FieldsStoreTheirColumnsAndShowThemBack)
{
    open();
    EXPECT_EQ(dialog->findChild<QTabWidget*>(QStringLiteral("PageControl1"))->currentIndex(), 0);
    EXPECT_EQ(QApplication::focusWidget(), w("DBEdit1"));
    struct Field {
        const char* widget;
        const char* column;
        QString typed;
        QVariant stored;
    };
    const Field fields[] = {
        { "DBEdit1", "Usuario_Login", QString(30, QLatin1Char('L')) + "excesso", QString(30, QLatin1Char('L')) },
        { "DBEdit3", "Usuario_Email", "relatorios@escritorio.example", "relatorios@escritorio.example" },
        { "DBEdit4", "SMTP_Host", "smtp.escritorio.example", "smtp.escritorio.example" },
        { "DBEdit5", "SMTP_Login", "contábil", "contábil" },
        { "DBEdit6", "SMTP_Senha", "Segr3do-SMTP", "Segr3do-SMTP" },
        { "DBEdit7", "SMTP_Porta", "5870", 5870 },
    };
    for (const Field& f : fields)
        type(f.widget, f.typed);
    auto* combo = w<QComboBox>("wwDBComboBox1");
    EXPECT_EQ(combo->itemText(0), "Sim");
    EXPECT_EQ(combo->itemText(1), "Não");
    const int ativar = column("Ativar_Login").toString() == "S" ? 1 : 0;
    combo->setCurrentIndex(ativar);
    emit combo->activated(ativar);
    struct Flag {
        const char* widget;
        const char* column;
    };
    const Flag flags[] = { { "DBCheckBox1", "SMTP_Autenticar" }, { "DBCheckBox3", "SMTP_HabilitarTLS" },
        { "DBCheckBox2", "SMTP_HabilitarSSL" } };
    std::map<std::string, QString> expectedFlags;
    for (const Flag& f : flags) {
        dialog->findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentIndex(1);
        const bool was = w<QCheckBox>(f.widget)->isChecked();
        click(f.widget);
        EXPECT_NE(w<QCheckBox>(f.widget)->isChecked(), was) << f.widget;
        expectedFlags[f.column] = w<QCheckBox>(f.widget)->isChecked() ? "S" : "N";
    }
    EXPECT_TRUE(dialog->editing());
    click("BitBtn1");
    settle();
    EXPECT_EQ(dialogs.texts(), QStringList { text("sMsgSalvar") });
    EXPECT_FALSE(dialog->editing());

    for (const Field& f : fields)
        EXPECT_EQ(column(f.column).toString(), f.stored.toString()) << f.column;
    EXPECT_EQ(column("Ativar_Login").toString(), ativar == 0 ? "S" : "N");
    for (const Flag& f : flags)
        EXPECT_EQ(column(f.column).toString(), expectedFlags[f.column]) << f.column;

    // And back: what is stored is what the dialog shows, passwords excepted.
    set("SMTP_Host", "outro.example");
    set("SMTP_Porta", 465);
    set("SMTP_HabilitarSSL", "S");
    set("SMTP_Autenticar", "N");
    open();
    for (const Field& f : fields) {
        const QString expected = QLatin1String(f.widget) == QLatin1String("DBEdit6") ? QString()
            : QLatin1String(f.column) == QLatin1String("SMTP_Host")                  ? QStringLiteral("outro.example")
            : QLatin1String(f.column) == QLatin1String("SMTP_Porta")                 ? QStringLiteral("465")
                                                                                     : f.stored.toString();
        EXPECT_EQ(w(f.widget)->text(), expected) << f.widget;
    }
    EXPECT_TRUE(w("DBEdit2")->text().isEmpty());
    EXPECT_EQ(w("DBEdit2")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(w("DBEdit6")->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(w<QCheckBox>("DBCheckBox2")->isChecked());
    EXPECT_FALSE(w<QCheckBox>("DBCheckBox1")->isChecked());
    EXPECT_EQ(w<QComboBox>("wwDBComboBox1")->currentData().toString(), column("Ativar_Login").toString());

    // "Salvar" without changes still says so, and the SMTP password left empty is kept.
    dialogs.prompts.clear();
    click("BitBtn1");
    EXPECT_EQ(dialogs.texts(), QStringList { text("sMsgSalvar") });
    EXPECT_EQ(column("SMTP_Senha").toString(), "Segr3do-SMTP");
}

// The login password is stored only after a matching confirmation, whatever starts the save.
TEST_P(SettingsDialog, ANewLoginPasswordNeedsItsConfirmation)
{
    enum class Via { LeavingTheField, Salvar, Enter, SmtpTest };
    struct Case {
        const char* name;
        Via via;
        std::optional<QString> confirmation;
        bool stored;
    };
    const Case cases[] = {
        { "leaving, matching", Via::LeavingTheField, QStringLiteral("Nova-S3nha"), true },
        { "leaving, mistyped", Via::LeavingTheField, QStringLiteral("nova-s3nha"), false },
        { "leaving, cancelled", Via::LeavingTheField, std::nullopt, false },
        { "Salvar, matching", Via::Salvar, QStringLiteral("Nova-S3nha"), true },
        { "Salvar, mistyped", Via::Salvar, QStringLiteral("Outra"), false },
        { "Enter, mistyped", Via::Enter, QStringLiteral("Outra"), false },
        { "SMTP test, mistyped", Via::SmtpTest, QStringLiteral("Outra"), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set("Usuario_Senha", "antiga");
        set("Usuario_SenhaHash", QVariant());
        open();
        type("DBEdit2", "Nova-S3nha");
        dialogs.inputs = { c.confirmation };
        switch (c.via) {
        case Via::LeavingTheField:
            QTest::keyClick(w("DBEdit2"), Qt::Key_Tab);
            break;
        case Via::Salvar:
            click("BitBtn1");
            break;
        case Via::Enter:
            QTest::keyClick(w("DBEdit2"), Qt::Key_Return);
            break;
        case Via::SmtpTest:
            dialog->findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentIndex(2);
            click("Button3");
            break;
        }
        settle();
        const auto inputs = std::count_if(dialogs.prompts.begin(), dialogs.prompts.end(),
            [](const test::Prompt& p) { return p.type == test::Prompt::Type::Input; });
        ASSERT_EQ(inputs, 1) << "asked once";
        const test::Prompt& ask = dialogs.prompts.first();
        EXPECT_TRUE(ask.masked);
        EXPECT_EQ(ask.caption, text("sMsgConfirmaInputCaption"));
        EXPECT_EQ(ask.text, ReadDialogText(QStringLiteral("Consulta"), QStringLiteral("sMsgConfirmaInputPrompt")));
        EXPECT_TRUE(ask.value.isEmpty());
        if (c.stored) {
            // Kept only as its hash.
            EXPECT_TRUE(column("Usuario_Senha").toString().isEmpty());
            EXPECT_TRUE(verifyLoginPassword(column("Usuario_SenhaHash").toString(), QStringLiteral("Nova-S3nha")));
        } else {
            EXPECT_EQ(column("Usuario_Senha").toString(), "antiga");
            EXPECT_TRUE(column("Usuario_SenhaHash").toString().isEmpty());
        }
        if (c.stored) {
            // Told once by "Salvar"; leaving the field saves without a word, and a "Salvar"
            // right after has nothing left to save but still says it once.
            const auto messages = [this] {
                QStringList shown;
                for (const test::Prompt& p : dialogs.prompts) {
                    if (p.type != test::Prompt::Type::Input)
                        shown << p.text;
                }
                return shown;
            };
            if (c.via == Via::LeavingTheField) {
                EXPECT_TRUE(messages().isEmpty()) << messages().join(u'|').toStdString();
                click("BitBtn1");
                settle();
            }
            EXPECT_EQ(messages(), QStringList { text("sMsgSalvar") });
            EXPECT_TRUE(verifyLoginPassword(column("Usuario_SenhaHash").toString(), QStringLiteral("Nova-S3nha")));
        } else {
            EXPECT_TRUE(dialogs.texts().contains(text("sMsgSenhaNaoConfere")));
            EXPECT_FALSE(dialogs.texts().contains(text("sMsgSalvar")));
            EXPECT_TRUE(w("DBEdit2")->text().isEmpty());
            EXPECT_EQ(QApplication::focusWidget(), w("DBEdit2"));
            // A later "Salvar" stores the rest and keeps the stored password.
            dialogs.prompts.clear();
            click("BitBtn1");
            settle();
            EXPECT_EQ(column("Usuario_Senha").toString(), "antiga");
            EXPECT_EQ(dialogs.texts(), QStringList { text("sMsgSalvar") });
        }
    }
    // Leaving the field without a change asks nothing.
    open();
    w("DBEdit2")->setFocus();
    QTest::keyClick(w("DBEdit2"), Qt::Key_Tab);
    settle();
    EXPECT_TRUE(dialogs.prompts.isEmpty());
}

TEST_P(SettingsDialog, AFailedSaveShowsTheErrorKeepsTheEditsAndNeverSaysSaved)
{
    if (GetParam() == Engine::SQLite) {
        database().exec(QStringLiteral("create trigger nao_grava before update on Configuracao "
                                       "begin select raise(abort, 'gravação recusada pelo teste'); end"));
    } else {
        test::execute(database().db(),
            QStringLiteral("create function nao_grava() returns trigger language plpgsql as "
                           "$$ begin raise exception 'gravação recusada pelo teste'; end $$"));
        test::execute(database().db(),
            QStringLiteral("create trigger nao_grava before update on Configuracao "
                           "for each row execute function nao_grava()"));
    }
    const QString before = column("SMTP_Host").toString();
    open();
    type("DBEdit4", "novo.example");
    type("DBEdit6", "Segr3do-Novo");
    click("BitBtn1");
    settle();
    ASSERT_EQ(dialogs.prompts.size(), 1);
    EXPECT_TRUE(dialogs.prompts[0].text.contains("gravação recusada pelo teste"))
        << dialogs.prompts[0].text.toStdString();
    EXPECT_NE(dialogs.prompts[0].kind, DialogKind::Information);
    EXPECT_FALSE(dialogs.texts().contains(text("sMsgSalvar")));
    EXPECT_TRUE(dialog->editing());
    EXPECT_EQ(w("DBEdit4")->text(), "novo.example");
    EXPECT_EQ(column("SMTP_Host").toString(), before);
    for (const QString& t : dialogs.texts() + g_log)
        EXPECT_FALSE(t.contains("Segr3do-Novo")) << t.toStdString();
}

TEST_P(SettingsDialog, FecharDiscardsTheEditsAndTheProgramKeepsTheStoredValues)
{
    set("SMTP_Host", "guardado.example");
    tdm->reloadSettings();
    open();
    type("DBEdit4", "descartado.example");
    click("BitBtn2");
    settle();
    EXPECT_EQ(column("SMTP_Host").toString(), "guardado.example");
    EXPECT_EQ(tdm->settings().SMTP_Host, "guardado.example");
    EXPECT_TRUE(dialogs.prompts.isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull()) << "the dialog frees itself when closed";

    // A value stored behind the program's back reaches it at the next close.
    set("SMTP_Host", "alterado.example");
    open();
    dialog->close();
    EXPECT_EQ(tdm->settings().SMTP_Host, "alterado.example");
}

// The SMTP test sends what the dialog holds, saved or not, through a real server.
class SmtpTest : public SettingsDialog {
protected:
    void fillAccount(const test::SmtpPeer& peer, const QString& password)
    {
        type("DBEdit3", "relatorios@escritorio.example");
        type("DBEdit4", "localhost");
        type("DBEdit5", peer.options().user);
        type("DBEdit6", password);
        type("DBEdit7", QString::number(peer.port()));
        for (const char* box : { "DBCheckBox1", "DBCheckBox3" })
            if (!w<QCheckBox>(box)->isChecked())
                click(box);
        dialog->findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentIndex(2);
        type("EditEmail", " chefe@escritorio.example ");
    }

    void expectPasswordNowhere(const QString& password)
    {
        for (const QString& t : dialogs.texts() + g_log) {
            EXPECT_FALSE(t.contains(password)) << t.toStdString();
            EXPECT_FALSE(t.contains(QString::fromLatin1(password.toUtf8().toBase64()))) << t.toStdString();
        }
    }
};

TEST_P(SmtpTest, TheTestMailArrivesWithTheDialogsSettings)
{
    test::SmtpPeer peer;
    open();
    fillAccount(peer, peer.options().password);
    click("Button3");
    settle();
    EXPECT_EQ(dialogs.texts(), QStringList { "Email enviado com sucesso para: chefe@escritorio.example" });
    EXPECT_EQ(dialogs.prompts.last().kind, DialogKind::Information);
    ASSERT_EQ(peer.messageCount(), 1);
    const QJsonObject info = peer.receivedInfo();
    EXPECT_TRUE(info["tls"].toBool());
    EXPECT_EQ(info["login"].toString(), peer.options().user);
    EXPECT_EQ(info["rcpt_tos"].toArray(), QJsonArray { "chefe@escritorio.example" });
    const QJsonObject msg = info["message"].toObject();
    const QJsonObject headers = msg["headers"].toObject();
    EXPECT_EQ(headers["Subject"].toString(), "OlmPrintServer - Teste de SMTP");
    EXPECT_EQ(headers["From"].toString(), "\"relatorios@escritorio.example\" <relatorios@escritorio.example>");
    EXPECT_EQ(headers["To"].toString(), "chefe@escritorio.example");
    EXPECT_EQ(msg["content_type"].toString(), "text/html");
    EXPECT_EQ(msg["charset"].toString(), "utf-8");
    EXPECT_EQ(msg["body"].toString().trimmed(), "Teste do Serviço de Envio de Email SMTP - OlmPrintServer");
    // The unsaved edits were saved first, and no copy was kept.
    EXPECT_EQ(column("SMTP_Porta").toInt(), peer.port());
    EXPECT_FALSE(dialog->editing());
    EXPECT_FALSE(QFile::exists(QDir::tempPath() + "/MsgMail.eml")
        && QFileInfo(QDir::tempPath() + "/MsgMail.eml").lastModified() > QDateTime::currentDateTime().addSecs(-30));
    expectPasswordNowhere(peer.options().password);
}

TEST_P(SmtpTest, FailuresGiveTheWarningAndNoPassword)
{
    const auto& certs = test::testCertificates();
    struct Case {
        const char* name;
        QString cert, key;
        QString password;
        bool closedPort;
        const char* cause;
    };
    const Case cases[] = {
        { "wrong password", {}, {}, "Senha-Errada-1", false, "recusou o usuário ou a senha" },
        { "untrusted certificate", certs.untrustedCert, certs.untrustedKey, {}, false, "não é confiável" },
        { "closed port", {}, {}, {}, true, "não foi possível conectar" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::SmtpPeer peer({ test::SmtpPeer::Mode::Normal, c.cert, c.key });
        const QString password = c.password.isEmpty() ? peer.options().password : c.password;
        open();
        fillAccount(peer, password);
        if (c.closedPort)
            type("DBEdit7", QString::number(test::unusedPort()));
        dialogs.prompts.clear();
        g_log.clear();
        click("Button3");
        settle();
        ASSERT_EQ(dialogs.prompts.size(), 1) << dialogs.texts().join('\n').toStdString();
        EXPECT_EQ(dialogs.prompts[0].kind, DialogKind::Warning);
        EXPECT_TRUE(dialogs.prompts[0].text.startsWith("Erro na conexão e/ou autenticação: "));
        EXPECT_TRUE(dialogs.prompts[0].text.contains(QString::fromUtf8(c.cause)))
            << dialogs.prompts[0].text.toStdString();
        EXPECT_EQ(peer.messageCount(), 0);
        expectPasswordNowhere(password);
        expectPasswordNowhere(peer.options().password);
    }
}

TEST_P(SmtpTest, MissingSettingsStopBeforeSending)
{
    // No recipient: its own message, no mail.
    open();
    click("Button3");
    settle();
    EXPECT_EQ(dialogs.texts(), QStringList { text("sMsgEnviarPara") });

    // No SMTP login, authentication off: the sender's check reaches the error dialog.
    set("SMTP_Login", "");
    set("SMTP_Autenticar", "N");
    set("SMTP_Host", "localhost");
    set("SMTP_Senha", "x");
    open();
    dialog->findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentIndex(2);
    type("EditEmail", "chefe@escritorio.example");
    click("Button3");
    settle();
    ASSERT_EQ(dialogs.prompts.size(), 1);
    EXPECT_TRUE(dialogs.prompts[0].text.contains("O LoginUsuario não foi informado"))
        << dialogs.prompts[0].text.toStdString();
}

// No collector at all: the window's cycle is not what these tests look at.
using olm::test::NoCollectors;

TEST_P(SettingsDialog, TheMenuItemOpensItModalOverTheMainWindow)
{
    ManagerWindow window(
        *tdm, dialogs, errors, false, [] { return std::make_unique<NoCollectors>(); }, [] { return QStringList(); });
    TfrmOPSPrincipal& main = window.manager().window();
    main.show();
    auto* item = main.findChild<QAction*>(QStringLiteral("Configurao1"));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isEnabled());
    item->trigger();
    dialog = qobject_cast<TfrmConfiguracao*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog.data(), nullptr);
    EXPECT_EQ(dialog->parentWidget(), &main);
    dialog->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
}

// The SMTP port is a number from 1 to 65535; anything else is refused with its message and
// nothing of the row is stored.
TEST_P(SettingsDialog, ThePortTakesOneTo65535)
{
    const struct {
        const char* typed;
        std::optional<int> stored;
    } cases[]
        = { { "0", std::nullopt }, { "65536", std::nullopt }, { "", std::nullopt }, { "1", 1 }, { "65535", 65535 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        set("SMTP_Porta", 25);
        set("SMTP_Host", "antes.example");
        open();
        type("DBEdit4", "depois.example");
        type("DBEdit7", QString::fromLatin1(c.typed));
        EXPECT_EQ(w("DBEdit7")->text(), QString::fromLatin1(c.typed)) << "as typed";
        click("BitBtn1");
        settle();
        if (c.stored) {
            EXPECT_EQ(dialogs.texts(), QStringList { text("sMsgSalvar") });
            EXPECT_EQ(column("SMTP_Porta").toInt(), *c.stored);
            EXPECT_EQ(column("SMTP_Host").toString(), "depois.example");
        } else {
            EXPECT_EQ(dialogs.texts(), QStringList { text("sMsgPortaInvalida") });
            EXPECT_EQ(column("SMTP_Porta").toInt(), 25);
            EXPECT_EQ(column("SMTP_Host").toString(), "antes.example");
            EXPECT_TRUE(dialog->editing()) << "the edits stay for a correction";
            EXPECT_EQ(QApplication::focusWidget(), w("DBEdit7"));
        }
    }
}

// The pictures do not depend on the engine.
class SettingsPictures : public SettingsDialog { };

// A text field takes no more characters than its column holds, in either schema.
TEST_P(SettingsPictures, EveryDataEditTakesItsColumnsWidth)
{
    const auto widths = [](const char* file) {
        QFile schema(QStringLiteral(OLM_SOURCE_DIR "/data/schema/%1").arg(QLatin1String(file)));
        EXPECT_TRUE(schema.open(QIODevice::ReadOnly)) << file;
        const QString text = QString::fromUtf8(schema.readAll());
        const auto begin = text.indexOf(QLatin1String("CREATE TABLE Configuracao"));
        const QString table = text.mid(begin, text.indexOf(QLatin1String(");"), begin) - begin);
        std::map<QString, int> out;
        static const QRegularExpression column(
            QStringLiteral("^\\s*(\\w+) VARCHAR\\((\\d+)\\)"), QRegularExpression::MultilineOption);
        for (auto it = column.globalMatch(table); it.hasNext();) {
            const auto m = it.next();
            out[m.captured(1)] = m.captured(2).toInt();
        }
        return out;
    };
    const auto sqlite = widths("sqlite.sql");
    const auto postgres = widths("postgresql.sql");
    open();
    const struct {
        const char* edit;
        const char* column; // none: not a text column
    } edits[] = { { "DBEdit1", "Usuario_Login" }, { "DBEdit3", "Usuario_Email" }, { "DBEdit4", "SMTP_Host" },
        { "DBEdit5", "SMTP_Login" }, { "DBEdit6", "SMTP_Senha" }, { "DBEdit2", nullptr }, { "DBEdit7", nullptr } };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.edit);
        QLineEdit* edit = w(e.edit);
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->property("olmKind").toString(), "DBEdit");
        if (!e.column)
            continue;
        const QString name = QLatin1String(e.column);
        ASSERT_TRUE(sqlite.count(name) && postgres.count(name)) << e.column;
        EXPECT_EQ(sqlite.at(name), postgres.at(name)) << e.column;
        EXPECT_EQ(edit->maxLength(), sqlite.at(name)) << e.column;
    }
    // The login password is kept as its hash, of any length up to the field's; the port
    // as a number of at most five digits.
    EXPECT_EQ(w("DBEdit7")->maxLength(), 5);
    EXPECT_EQ(dialog->findChildren<QLineEdit*>(QRegularExpression(QStringLiteral("^DBEdit\\d+$"))).size(), 7);
}

// The data-bound edits show the row, not texts of the form: a template has no line for
// them, a language file's keys for them change nothing, and the password hints come from
// the message file.
TEST_P(SettingsPictures, TheDataEditsAreNoTextsOfTheForm)
{
    QTemporaryDir folder;
    ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("language/xx"))));
    ASSERT_TRUE(QFile::copy(QStringLiteral(OLM_SOURCE_DIR "/data/language/Default_pt_BR.lpu"),
        folder.filePath(QStringLiteral("language/Default_pt_BR.lpu"))));
    QFile file(folder.filePath(QStringLiteral("language/xx/frmConfiguracao.lpu")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[frmConfiguracao]\r\nfrmConfiguracao.Caption=Settings\r\nDBEdit1.Hint=dica\r\n"
               "DBEdit2.Hint=dica\r\nDBEdit6.Hint=dica\r\nDBEdit7.Caption=dica\r\nEditEmail.Hint=Recipient\r\n");
    file.close();
    i18n::setAppFolder(folder.path());
    open();

    const QString keep = text("sDicaSenha");
    EXPECT_FALSE(keep.isEmpty());
    EXPECT_EQ(w("DBEdit2")->toolTip(), keep);
    EXPECT_EQ(w("DBEdit6")->toolTip(), keep);
    const QStringList lines = languageTemplateLines(dialog.data());
    for (const QString& line : lines)
        EXPECT_FALSE(line.startsWith(QLatin1String("DBEdit"))) << line.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("EditEmail.Hint="))) << "a plain edit is translated";
    EXPECT_TRUE(lines.contains(QStringLiteral("DBCheckBox1.Caption=Exige Autenticação")));

    const QString port = w("DBEdit7")->text();
    LoadFormLanguage(QStringLiteral("xx"), dialog.data());
    EXPECT_EQ(dialog->windowTitle(), "Settings");
    EXPECT_EQ(w("EditEmail")->toolTip(), "Recipient");
    EXPECT_TRUE(w("DBEdit1")->toolTip().isEmpty());
    EXPECT_EQ(w("DBEdit2")->toolTip(), keep);
    EXPECT_EQ(w("DBEdit6")->toolTip(), keep);
    EXPECT_EQ(w("DBEdit7")->text(), port);
}

TEST_P(SettingsPictures, EveryPageInEveryLanguage)
{
    const struct {
        const char* language;
        const char* title;
        const char* yes;
    } cases[] = { { "pt_BR", "Configuração do Sistema", "Sim" }, { "en", "System Settings", "Yes" },
        { "es", "Configuración del Sistema", "Sí" } };
    for (const auto& c : cases) {
        WriteIniValue(app->config().configIni, QStringLiteral("App"), QStringLiteral("Language"),
            QString::fromLatin1(c.language));
        i18n::setLanguage(QString::fromLatin1(c.language));
        open();
        EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(w<QComboBox>("wwDBComboBox1")->itemText(0), QString::fromUtf8(c.yes));
        auto* pages = dialog->findChild<QTabWidget*>(QStringLiteral("PageControl1"));
        for (int i = 0; i < pages->count(); ++i) {
            pages->setCurrentIndex(i);
            for (QLabel* label : pages->widget(i)->findChildren<QLabel*>())
                EXPECT_LE(label->sizeHint().width(), label->width() + 1) << label->objectName().toStdString();
            test::saveScreenshot(dialog.data(), QStringLiteral("frmConfiguracao_%1_page%2").arg(c.language).arg(i + 1));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Engines, SettingsDialog, ::testing::Values(Engine::SQLite, Engine::PostgreSQL), test::engineParamName);
INSTANTIATE_TEST_SUITE_P(Engines, SettingsPictures, ::testing::Values(Engine::SQLite), test::engineParamName);
INSTANTIATE_TEST_SUITE_P(
    Engines, SmtpTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL), test::engineParamName);

} // namespace
} // namespace olm
