#include "modal.h"
#include "tray.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <cstdlib>
#include <gtest/gtest.h>

namespace olm {
namespace {

TEST(Tray, TheWindowGoesToARealTrayWithItsBalloonAndComesBack)
{
    ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable()) << "the tray host is not running";
    QMainWindow window;
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    TrayIcon tray(window, QSystemTrayIcon::isSystemTrayAvailable());
    EXPECT_EQ(tray.icon().toolTip(), "OlmPrintServer");

    tray.sendAway();
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(tray.inTray());

    QStringList menu;
    for (auto* action : tray.menu().actions())
        menu << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(menu, (QStringList { "Restaurar", "-", "&Finalizar" }));
    QSignalSpy restore(&tray, &TrayIcon::restoreRequested);
    QSignalSpy finish(&tray, &TrayIcon::finishRequested);
    tray.menu().actions().at(0)->trigger();
    tray.menu().actions().at(2)->trigger();
    emit tray.icon().activated(QSystemTrayIcon::DoubleClick);
    emit tray.icon().messageClicked();
    EXPECT_EQ(restore.count(), 3);
    EXPECT_EQ(finish.count(), 1);
    if (qEnvironmentVariableIsSet("OLM_SCREENSHOT_DIR")) {
        tray.menu().popup(QPoint(700, 30));
        QTest::qWait(200);
        test::saveScreenshot(&tray.menu(), QStringLiteral("TrayMenu"));
        tray.menu().hide();
    }

    tray.bringBack();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(tray.inTray());
}

TEST(Tray, WithoutATrayTheWindowIsMinimisedNeverHidden)
{
    QMainWindow window;
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    TrayIcon tray(window, /*trayAvailable*/ false);
    tray.sendAway();
    EXPECT_FALSE(tray.inTray());
    EXPECT_FALSE(window.isHidden());
    QTRY_VERIFY_WITH_TIMEOUT(window.windowState() & Qt::WindowMinimized, 2000);
    tray.bringBack();
    QTRY_VERIFY_WITH_TIMEOUT(!(window.windowState() & Qt::WindowMinimized), 2000);
}

} // namespace
} // namespace olm
