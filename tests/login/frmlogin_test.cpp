// The login dialog offscreen on both engines: typed credentials against the stored row, the
// three ways to close it, the wait after wrong attempts on a clock the test releases, a
// settings row that cannot be read, the link, and how it looks in each language.

#include "fake_dialogs.h"
#include "frmlogin.h"
#include "login_fixture.h"
#include "login_password.h"
#include "login_throttle.h"
#include "modal.h"
#include "qt_dialogs.h"
#include "standard_texts.h"
#include "text_lookup.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <gtest/gtest.h>

namespace olm {
namespace {

using test::Engine;

// Holds every wait until the test releases it.
class ManualClock : public LoginClock {
public:
    struct Wait {
        int ms;
        QPointer<QObject> context;
        std::function<void()> then;
    };

    void wait(int ms, QObject* context, std::function<void()> then) override
    {
        waits.append({ ms, context, std::move(then) });
    }
    // Lets the oldest pending wait pass.
    void release()
    {
        ASSERT_FALSE(waits.isEmpty());
        Wait w = waits.takeFirst();
        released << w.ms;
        if (w.context)
            w.then();
    }

    QList<Wait> waits;
    QList<int> released;
};

class LoginDialog : public ::testing::TestWithParam<Engine> {
protected:
    LoginDialog()
        : database(GetParam())
    {
        test::useSourceLanguageFiles();
        test::setLoginRow(database, QString(), QString(), QString());
        storeLoginPassword(database.db(), QStringLiteral("admin"), QStringLiteral("Segredo1"));
    }

    std::unique_ptr<TfrmLogin> open()
    {
        auto form = std::make_unique<TfrmLogin>(
            database.db().connectionName(), dialogs, throttle, clock, [this](const QUrl& url) { opened << url; });
        form->show();
        return form;
    }

    static void type(TfrmLogin& form, const QString& login, const QString& password)
    {
        auto* editLogin = form.findChild<QLineEdit*>(QStringLiteral("EditLogin"));
        auto* editSenha = form.findChild<QLineEdit*>(QStringLiteral("EditSenha"));
        editLogin->clear();
        editSenha->clear();
        QTest::keyClicks(editLogin, login);
        QTest::keyClicks(editSenha, password);
    }

    static QPushButton* button(TfrmLogin& form, const char* name)
    {
        return form.findChild<QPushButton*>(QLatin1String(name));
    }

    QString loginError() const { return ReadDialogText(QStringLiteral("Login"), QStringLiteral("sMsgLoginErro")); }

    test::TestDatabase database;
    test::FakeDialogs dialogs;
    LoginThrottle throttle;
    ManualClock clock;
    QList<QUrl> opened;
};

TEST_P(LoginDialog, TypedCredentialsAgainstTheStoredOnes)
{
    struct Case {
        const char* login;
        const char* password;
        bool accepted;
    };
    const Case cases[] = {
        { "ADMIN", "Segredo1", true },
        { "Admin", "Segredo1", true },
        { "admin", "segredo1", false },
        { "administrador", "Segredo1", false },
        { "admin", "", false },
        { "", "", false },
    };
    for (const Case& c : cases) {
        auto form = open();
        dialogs.prompts.clear();
        type(*form, QString::fromUtf8(c.login), QString::fromUtf8(c.password));
        QTest::keyClick(form->findChild<QLineEdit*>(QStringLiteral("EditSenha")), Qt::Key_Return);
        if (c.accepted) {
            EXPECT_EQ(form->result(), QDialog::Accepted) << c.login << "/" << c.password;
            EXPECT_FALSE(form->isVisible());
            EXPECT_TRUE(dialogs.prompts.isEmpty());
        } else {
            EXPECT_TRUE(form->isVisible()) << c.login << "/" << c.password;
            ASSERT_EQ(dialogs.prompts.size(), 1);
            EXPECT_EQ(dialogs.prompts[0].kind, DialogKind::Information);
            EXPECT_EQ(dialogs.prompts[0].text, loginError());
            EXPECT_EQ(form->focusWidget(), form->findChild<QLineEdit*>(QStringLiteral("EditLogin")));
            EXPECT_EQ(form->findChild<QLineEdit*>(QStringLiteral("EditLogin"))->text(), QString::fromUtf8(c.login))
                << "the typed texts stay";
        }
        throttle.succeeded(); // every case starts without earlier wrong attempts
    }
}

TEST_P(LoginDialog, EscCloseAndFecharRejectIt)
{
    const std::pair<const char*, std::function<void(TfrmLogin&)>> ways[] = {
        { "Esc",
            [](TfrmLogin& f) {
                QTest::keyClick(f.findChild<QLineEdit*>(QStringLiteral("EditLogin")), Qt::Key_Escape);
            } },
        { "window manager", [](TfrmLogin& f) { f.close(); } },
        { "Fechar", [](TfrmLogin& f) { QTest::mouseClick(button(f, "btnCancelar"), Qt::LeftButton); } },
    };
    for (const auto& [what, act] : ways) {
        auto form = open();
        type(*form, QStringLiteral("admin"), QStringLiteral("Segredo1"));
        act(*form);
        EXPECT_EQ(form->result(), QDialog::Rejected) << what;
        EXPECT_FALSE(form->isVisible()) << what;
    }
    EXPECT_TRUE(dialogs.prompts.isEmpty());
}

TEST_P(LoginDialog, FromTheFourthWrongAttemptEachCheckWaitsFirstDoublingToThirtySeconds)
{
    auto form = open();
    QPushButton* ok = button(*form, "btnOk");
    auto* wait = form->findChild<QLabel*>(QStringLiteral("lbAguarde"));
    type(*form, QStringLiteral("admin"), QStringLiteral("errada"));
    for (int attempt = 1; attempt <= 3; ++attempt)
        QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_TRUE(clock.waits.isEmpty());
    EXPECT_EQ(dialogs.prompts.size(), 3);

    const int expected[] = { 1000, 2000, 4000, 8000, 16000, 30000, 30000 };
    for (int delay : expected) {
        QTest::mouseClick(ok, Qt::LeftButton);
        ASSERT_EQ(clock.waits.size(), 1);
        EXPECT_EQ(clock.waits[0].ms, delay);
        EXPECT_FALSE(ok->isEnabled()) << "OK is disabled during the wait";
        EXPECT_FALSE(wait->isHidden());
        form->btnOkClick(); // a second request meanwhile starts no second wait
        EXPECT_EQ(clock.waits.size(), 1);
        const auto before = dialogs.prompts.size();
        clock.release();
        EXPECT_EQ(dialogs.prompts.size(), before + 1) << "checked once the wait passed";
        EXPECT_TRUE(ok->isEnabled());
        EXPECT_TRUE(wait->isHidden());
    }

    // No lockout: after the wait the right password gets in, and the count starts over.
    type(*form, QStringLiteral("admin"), QStringLiteral("Segredo1"));
    QTest::mouseClick(ok, Qt::LeftButton);
    ASSERT_EQ(clock.waits.size(), 1);
    EXPECT_EQ(clock.waits[0].ms, 30000);
    clock.release();
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(throttle.failures(), 0);
    EXPECT_EQ(throttle.delayBeforeCheckMs(), 0);
}

TEST_P(LoginDialog, AWaitOutlivedByItsDialogChecksNothing)
{
    for (int i = 0; i < LoginThrottle::kFreeAttempts; ++i)
        throttle.failed();
    {
        auto form = open();
        type(*form, QStringLiteral("admin"), QStringLiteral("Segredo1"));
        QTest::mouseClick(button(*form, "btnOk"), Qt::LeftButton);
        ASSERT_EQ(clock.waits.size(), 1);
        form->reject();
    }
    clock.release();
    EXPECT_TRUE(dialogs.prompts.isEmpty());
    EXPECT_EQ(throttle.failures(), LoginThrottle::kFreeAttempts);
}

TEST_P(LoginDialog, ASettingsRowThatCannotBeReadRefusesWithTheReason)
{
    test::execDirect(database, QStringLiteral("alter table Configuracao rename to Configuracao_Fora"));
    auto form = open();
    type(*form, QStringLiteral("admin"), QStringLiteral("Segredo1"));
    QTest::mouseClick(button(*form, "btnOk"), Qt::LeftButton);
    EXPECT_TRUE(form->isVisible());
    ASSERT_EQ(dialogs.prompts.size(), 1);
    EXPECT_EQ(dialogs.prompts[0].kind, DialogKind::Error);
    const QString pattern = ReadDialogText(QStringLiteral("Login"), QStringLiteral("sMsgLoginBanco"));
    EXPECT_TRUE(dialogs.prompts[0].text.startsWith(pattern.section(QStringLiteral("%s"), 0, 0)))
        << dialogs.prompts[0].text.toStdString();
    EXPECT_TRUE(dialogs.prompts[0].text.contains(QStringLiteral("Configuracao"), Qt::CaseInsensitive));
    EXPECT_FALSE(dialogs.prompts[0].text.contains(QStringLiteral("Segredo1")));
    EXPECT_EQ(throttle.failures(), 0) << "no wrong attempt";

    test::execDirect(database, QStringLiteral("alter table Configuracao_Fora rename to Configuracao"));
    QTest::mouseClick(button(*form, "btnOk"), Qt::LeftButton);
    EXPECT_EQ(form->result(), QDialog::Accepted);
}

TEST_P(LoginDialog, TheSiteLinkTurnsBoldUnderTheMouseAndOpensTheSite)
{
    auto form = open();
    auto* site = form->findChild<QLabel*>(QStringLiteral("lbSite"));
    EXPECT_FALSE(site->font().bold());
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(site, &enter);
    EXPECT_TRUE(site->font().bold());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(site, &leave);
    EXPECT_FALSE(site->font().bold());
    QTest::mouseClick(site, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].scheme(), QStringLiteral("https"));
    EXPECT_EQ(opened[0].host(), site->text());
}

INSTANTIATE_TEST_SUITE_P(Engines, LoginDialog, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
    [](const auto& info) { return test::engineName(info.param); });

TEST(LoginDialogLook, EachLanguageTranslatesTheFormTheWaitAndTheRefusal)
{
    test::TestDatabase database(Engine::SQLite);
    storeLoginPassword(database.db(), QStringLiteral("admin"), QStringLiteral("Segredo1"));
    QtDialogs boxes; // the real message box, to be seen
    TimerLoginClock clock;
    const std::pair<const char*, const char*> captions[] = {
        { "pt_BR", "Fechar" },
        { "en", "Close" },
        { "es", "Cerrar" },
    };
    for (const auto& [language, fechar] : captions) {
        const QString lang = QString::fromLatin1(language);
        test::useSourceLanguageFiles(lang);
        translateStandardTexts(lang);
        LoginThrottle throttle;
        TfrmLogin form(database.db().connectionName(), boxes, throttle, clock, [](const QUrl&) {});
        form.show();
        EXPECT_EQ(form.findChild<QPushButton*>(QStringLiteral("btnCancelar"))->text(), QString::fromUtf8(fechar));
        auto* senha = form.findChild<QLineEdit*>(QStringLiteral("EditSenha"));
        EXPECT_EQ(senha->echoMode(), QLineEdit::Password);
        EXPECT_EQ(senha->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, senha), u'*');
        QTest::keyClicks(form.findChild<QLineEdit*>(QStringLiteral("EditLogin")), QStringLiteral("admin"));
        QTest::keyClicks(senha, QStringLiteral("errada"));
        test::saveScreenshot(&form, QStringLiteral("frmLogin_%1").arg(lang));

        QString shown;
        test::whenModalOpens([&](QWidget* box) {
            if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
                shown = label->text();
            test::saveScreenshot(box, QStringLiteral("frmLogin_refused_%1").arg(lang));
            QTest::keyClick(box, Qt::Key_Return);
        });
        form.btnOkClick();
        EXPECT_EQ(shown, ReadDialogText(QStringLiteral("Login"), QStringLiteral("sMsgLoginErro"))) << language;

        for (int i = 1; i < LoginThrottle::kFreeAttempts; ++i)
            throttle.failed();
        form.btnOkClick(); // waits a second before checking: the form as it looks meanwhile
        ASSERT_TRUE(form.waiting());
        auto* wait = form.findChild<QLabel*>(QStringLiteral("lbAguarde"));
        EXPECT_EQ(wait->text(),
            fillPattern(
                ReadDialogText(QStringLiteral("Login"), QStringLiteral("sMsgAguarde")), { QStringLiteral("1") }));
        test::saveScreenshot(&form, QStringLiteral("frmLogin_waiting_%1").arg(lang));
    }
    test::useSourceLanguageFiles();
}

} // namespace
} // namespace olm
