// The way into the main window with the login switched on, through the real assembly of
// the window: at start (a closed login ends the start before the collector and the
// monitoring claim), after a restore from the tray (a closed login leaves the program in
// the tray), and a second start, which restores like the tray and never opens a second
// login. The about box from the menu.

#include "core_fixture.h"
#include "error_handler.h"
#include "fake_dialogs.h"
#include "frmabout.h"
#include "frmlogin.h"
#include "frmopsprincipal.h"
#include "login_fixture.h"
#include "login_gate.h"
#include "login_password.h"
#include "manager_window.h"
#include "modal.h"
#include "tdm.h"
#include "tray.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace olm {
namespace {

using test::Engine;

// The three ways a person closes the login without logging in.
using CloseWay = std::pair<const char*, std::function<void(QWidget*)>>;
const CloseWay kCloseWays[] = {
    { "Esc",
        [](QWidget* d) { QTest::keyClick(d->findChild<QLineEdit*>(QStringLiteral("EditLogin")), Qt::Key_Escape); } },
    { "window manager", [](QWidget* d) { d->close(); } },
    { "Fechar",
        [](QWidget* d) {
            QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("btnCancelar")), Qt::LeftButton);
        } },
};

void logIn(QWidget* dialog, const QString& login, const QString& password)
{
    QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("EditLogin")), login);
    QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("EditSenha")), password);
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnOk")), Qt::LeftButton);
}

int loginDialogs()
{
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        n += qobject_cast<TfrmLogin*>(w) && w->isVisible() ? 1 : 0;
    return n;
}

class LoginStart : public ::testing::TestWithParam<Engine> {
protected:
    LoginStart()
        : database(GetParam())
        , app({ { QStringLiteral("DataBase"), database.dataBase() },
              { QStringLiteral("Language"), QStringLiteral("pt_BR") }, { QStringLiteral("PID"), QString() } })
    {
        storeLoginPassword(database.db(), QStringLiteral("admin"), QStringLiteral("Segredo1"));
        setLoginOn(true);
    }

    void setLoginOn(bool on)
    {
        database.exec(QStringLiteral("update Configuracao set Ativar_Login = ?"),
            { on ? QStringLiteral("S") : QStringLiteral("N") });
    }

    std::unique_ptr<ManagerWindow> assemble(bool trayAvailable = true)
    {
        tdm = std::make_unique<Tdm>(app.config());
        EXPECT_EQ(tdm->create(), Tdm::Outcome::Ready) << tdm->message().toStdString();
        test::useSourceLanguageFiles();
        return std::make_unique<ManagerWindow>(
            *tdm, dialogs, errors, trayAvailable,
            [this] { return std::make_unique<test::CountedCollectors::View>(collectors); },
            [] { return QStringList(); });
    }

    test::TestDatabase database;
    test::AppFolder app;
    std::unique_ptr<Tdm> tdm;
    test::FakeDialogs dialogs;
    ErrorHandler errors { dialogs };
    test::CountedCollectors collectors { 0 };
};

TEST_P(LoginStart, ClosingTheLoginAtStartEndsTheStartBeforeTheCollector)
{
    for (const auto& [what, close] : kCloseWays) {
        collectors.clearCalls();
        auto assembly = assemble();
        bool wasVisible = true;
        test::whenModalOpens([&, close = close](QWidget* dialog) {
            wasVisible = assembly->manager().window().isVisible();
            close(dialog);
        });
        EXPECT_FALSE(assembly->manager().FormShow()) << what;
        EXPECT_FALSE(wasVisible) << what << ": the main window stays out of reach behind the login";
        EXPECT_TRUE(collectors.calls().isEmpty()) << what << ": " << collectors.calls().join(u' ').toStdString();
        EXPECT_EQ(app.config().read(QStringLiteral("PID")), QString()) << what;
    }
}

TEST_P(LoginStart, TheRightLoginAtStartGoesOnWithTheStart)
{
    auto assembly = assemble();
    test::whenModalOpens([](QWidget* dialog) { logIn(dialog, QStringLiteral("Admin"), QStringLiteral("Segredo1")); });
    ASSERT_TRUE(assembly->manager().FormShow());
    // The cycle's worker starts it once its connection is open.
    QTRY_VERIFY_WITH_TIMEOUT(collectors.calls().contains(QStringLiteral("start")), 10000);
    EXPECT_EQ(app.config().read(QStringLiteral("PID")), QString::number(QApplication::applicationPid()));
    EXPECT_EQ(assembly->login().dialog(), nullptr);
}

TEST_P(LoginStart, ASecondStartDuringTheStartLoginOpensNoSecondOne)
{
    auto assembly = assemble();
    ManagerApp& manager = assembly->manager();
    int dialogsSeen = 0;
    test::whenModalOpens([&](QWidget* dialog) {
        manager.restore(); // what a second start asks for
        dialogsSeen = loginDialogs();
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    EXPECT_FALSE(manager.FormShow()) << "the start's login still ends the start when closed";
    EXPECT_EQ(dialogsSeen, 1);
    EXPECT_TRUE(collectors.calls().isEmpty());
}

TEST_P(LoginStart, ClosingTheLoginAfterATrayRestoreKeepsTheProgramInTheTray)
{
    setLoginOn(false);
    auto assembly = assemble();
    ManagerApp& manager = assembly->manager();
    ASSERT_TRUE(manager.FormShow()) << "no login while it is off";
    manager.window().show();
    setLoginOn(true); // the settings dialog switched it on meanwhile
    manager.tray().sendAway();
    QSignalSpy finished(&manager, &ManagerApp::finished);

    for (const auto& [what, close] : kCloseWays) {
        bool windowShown = true;
        test::whenModalOpens([&, close = close](QWidget* dialog) {
            windowShown = manager.window().isVisible();
            close(dialog);
        });
        emit manager.tray().restoreRequested();
        EXPECT_FALSE(windowShown) << what;
        EXPECT_TRUE(manager.trayRestoreMark());
        EXPECT_FALSE(manager.window().isVisible()) << what;
        EXPECT_TRUE(manager.tray().inTray()) << what;
        EXPECT_EQ(finished.count(), 0) << what;
    }

    // A click on the icon while the login is open brings that one to the front.
    int dialogsSeen = 0;
    test::whenModalOpens([&](QWidget* dialog) {
        emit manager.tray().restoreRequested();
        dialogsSeen = loginDialogs();
        logIn(dialog, QStringLiteral("ADMIN"), QStringLiteral("Segredo1"));
    });
    emit manager.tray().restoreRequested();
    EXPECT_EQ(dialogsSeen, 1);
    EXPECT_TRUE(manager.window().isVisible());
    EXPECT_FALSE(manager.tray().inTray());
}

TEST_P(LoginStart, WithoutATrayTheTaskBarWayBackAlsoGoesThroughTheLogin)
{
    setLoginOn(false);
    auto assembly = assemble(false);
    ManagerApp& manager = assembly->manager();
    TfrmOPSPrincipal& window = manager.window();
    ASSERT_TRUE(manager.FormShow());
    window.show();
    setLoginOn(true); // the settings dialog switched it on meanwhile
    auto* menu = window.menuBar();
    auto* pages = window.centralWidget();

    // A minimised window waits in the task bar, its pages and menu out of reach.
    window.showMinimized();
    EXPECT_TRUE(window.locked());
    EXPECT_FALSE(pages->isVisible());
    EXPECT_FALSE(menu->isEnabled());

    // A click in the task bar brings the login first; closing it sends the window back.
    for (const auto& [what, close] : kCloseWays) {
        bool pagesShown = true;
        int logins = 0;
        test::whenModalOpens([&, close = close](QWidget* dialog) {
            ++logins;
            pagesShown = pages->isVisible() || menu->isEnabled();
            close(dialog);
        });
        window.showNormal();
        ASSERT_TRUE(QTest::qWaitFor([&] { return logins == 1 && window.isMinimized(); }, 5000));
        EXPECT_FALSE(pagesShown) << what;
        EXPECT_TRUE(window.locked()) << what;
    }

    // The right login opens it.
    test::whenModalOpens([](QWidget* dialog) { logIn(dialog, QStringLiteral("admin"), QStringLiteral("Segredo1")); });
    window.showNormal();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.locked(); }, 5000));
    EXPECT_TRUE(pages->isVisible());
    EXPECT_TRUE(menu->isEnabled());
    EXPECT_FALSE(window.isMinimized());

    // With the login off the way back asks nothing. A login that did open would be closed
    // by this guard (scoped to the test) instead of hanging it.
    setLoginOn(false);
    bool asked = false;
    QObject guard;
    QTimer::singleShot(3000, &guard, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            asked = true;
            modal->close();
        }
    });
    window.showMinimized();
    window.showNormal();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.locked(); }, 5000));
    EXPECT_FALSE(asked);
    EXPECT_EQ(loginDialogs(), 0);
    EXPECT_TRUE(pages->isVisible());
}

TEST_P(LoginStart, ASecondStartRestoresFromTheTrayThroughTheLoginButNotAShownWindow)
{
    setLoginOn(false);
    auto assembly = assemble();
    ManagerApp& manager = assembly->manager();
    ASSERT_TRUE(manager.FormShow());
    manager.window().show();
    setLoginOn(true);

    // Shown and in use: it only comes to the front.
    manager.restore();
    EXPECT_EQ(assembly->login().dialog(), nullptr);
    EXPECT_TRUE(manager.window().isVisible());

    manager.tray().sendAway();
    bool asked = false;
    test::whenModalOpens([&](QWidget* dialog) {
        asked = qobject_cast<TfrmLogin*>(dialog) != nullptr;
        logIn(dialog, QStringLiteral("admin"), QStringLiteral("Segredo1"));
    });
    manager.restore();
    EXPECT_TRUE(asked);
    EXPECT_TRUE(manager.window().isVisible());
}

TEST_P(LoginStart, TheHelpMenuOpensTheAboutBox)
{
    setLoginOn(false);
    auto assembly = assemble();
    TfrmOPSPrincipal& window = assembly->manager().window();
    auto* item = window.findChild<QAction*>(QStringLiteral("SobreoSistema1"));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isEnabled());
    item->trigger();
    auto* box = window.findChild<TfrmAbout*>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(box->isModal());
    QPointer<TfrmAbout> watched(box);
    box->accept();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull()) << "freed when closed";
}

INSTANTIATE_TEST_SUITE_P(Engines, LoginStart, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
    [](const auto& info) { return test::engineName(info.param); });

} // namespace
} // namespace olm
