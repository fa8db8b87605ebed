// The manager's life with its window, on a real installed database of either engine: the
// first showing, a cycle on the worker thread, the tray, and the end.

#include "core_fixture.h"
#include "engines.h"
#include "error_handler.h"
#include "fake_dialogs.h"
#include "frmopsprincipal.h"
#include "manager_app.h"
#include "manager_pages.h"
#include "tdm.h"
#include "tray.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <utility>

namespace olm {
namespace {

using test::Engine;

// The window's pages as the manager's life sees them: each call recorded by name, in order,
// with answers the test sets.
class RecordingPages : public ManagerPages {
public:
    bool passLogin() override
    {
        calls << QStringLiteral("login");
        return login ? login() : true;
    }
    void openViews() override
    {
        calls << QStringLiteral("open");
        if (onOpen)
            onOpen();
    }
    void refreshViewOfDay() override { calls << QStringLiteral("refresh"); }
    void setRefreshEnabled(bool on) override { calls << (on ? QStringLiteral("enable") : QStringLiteral("disable")); }
    void countViewOfDay() override
    {
        calls << QStringLiteral("count");
        if (onCount)
            onCount();
    }
    void refreshUsers() override { calls << QStringLiteral("users"); }
    void refreshPrinters() override { calls << QStringLiteral("printers"); }
    bool postPendingEdits() override
    {
        calls << QStringLiteral("post");
        return editsPosted;
    }
    void translateWindow() override { calls << QStringLiteral("translate"); }
    bool developerMode() override { return developer; }
    std::function<QStringList()> printerLister() override
    {
        return [] { return QStringList { QStringLiteral("Laser 1"), QStringLiteral("Laser 2") }; };
    }

    QStringList calls;
    std::function<bool()> login;
    std::function<void()> onOpen;
    std::function<void()> onCount;
    bool editsPosted = true;
    bool developer = false;
};

class ManagerAppTest : public ::testing::TestWithParam<Engine> {
protected:
    ManagerAppTest()
        : database(GetParam())
        , app({ { QStringLiteral("DataBase"), database.dataBase() },
              { QStringLiteral("Language"), QStringLiteral("pt_BR") }, { QStringLiteral("PID"), QString() } })
    {
        // The shipped message file.
        QDir().mkpath(app.path(QStringLiteral("language")));
        QFile::copy(QStringLiteral(OLM_SOURCE_DIR "/data/language/Default_pt_BR.lpu"),
            app.path(QStringLiteral("language/Default_pt_BR.lpu")));
    }

    std::unique_ptr<ManagerApp> start()
    {
        tdm = std::make_unique<Tdm>(app.config());
        EXPECT_EQ(tdm->create(), Tdm::Outcome::Ready) << tdm->message().toStdString();
        // As the window's first read of the view of the day, and its read after an import.
        pages.onOpen = [this] { current->window().setRecordCount(3); };
        pages.onCount = [this] { current->window().setRecordCount(++counted); };
        auto manager = std::make_unique<ManagerApp>(
            *tdm, dialogs, errors, pages,
            [this] { return std::make_unique<test::CountedCollectors::View>(collectors); },
            /*trayAvailable*/ true);
        current = manager.get();
        return manager;
    }

    // What the cycle asked of the pages, besides the login, reads and texts of the start.
    QString cycleCalls() const
    {
        QStringList calls = pages.calls;
        calls.removeAll(QStringLiteral("login"));
        calls.removeAll(QStringLiteral("open"));
        calls.removeAll(QStringLiteral("translate"));
        return calls.join(u' ');
    }

    void spool(const QStringList& lines) { test::writeFile(app.config().spoolFile(), test::spoolBytes(lines)); }

    test::TestDatabase database;
    test::AppFolder app;
    std::unique_ptr<Tdm> tdm;
    test::FakeDialogs dialogs;
    ErrorHandler errors { dialogs };
    test::CountedCollectors collectors;
    RecordingPages pages;
    ManagerApp* current = nullptr;
    int counted = 10;
};

TEST_P(ManagerAppTest, FirstShowingClaimsTheMonitoringKeepsTheRunningCollectorAndFillsTheWindow)
{
    auto manager = start();
    ASSERT_TRUE(manager->FormShow());
    EXPECT_EQ(app.config().read(QStringLiteral("PID")), QString::number(QApplication::applicationPid()));
    // The collector that runs goes on from its own place in the job history: kept.
    QTRY_VERIFY_WITH_TIMEOUT(collectors.calls().contains(QStringLiteral("count")), 5000);
    EXPECT_FALSE(collectors.calls().contains(QStringLiteral("kill")));
    EXPECT_FALSE(collectors.calls().contains(QStringLiteral("start")));
    auto& w = manager->window();
    EXPECT_EQ(w.visibleTab(), 0);
    EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("StatusBar1Panel2"))->text(), "Registro(s): 3");
    EXPECT_TRUE(w.findChild<QLabel*>(QStringLiteral("StatusBar1Panel1"))->text().startsWith("Release: "));
    auto* printers = w.findChild<QListWidget*>(QStringLiteral("ListBoxPrinters"));
    QTRY_COMPARE_WITH_TIMEOUT(printers->count(), 2, 5000);
    EXPECT_TRUE(w.findChild<QTimer*>(QStringLiteral("Timer1"))->isActive());
    EXPECT_TRUE(w.findChild<QTimer*>(QStringLiteral("Timer2"))->isActive());
}

TEST_P(ManagerAppTest, ALoginThatFailsStopsTheStartBeforeTheCollector)
{
    pages.login = [] { return false; };
    auto manager = start();
    EXPECT_FALSE(manager->FormShow());
    EXPECT_TRUE(collectors.calls().isEmpty());
    EXPECT_EQ(app.config().read(QStringLiteral("PID")), QString());
}

TEST_P(ManagerAppTest, ACycleImportsOnTheWorkerAndTheEndImportsTheRest)
{
    auto manager = start();
    ASSERT_TRUE(manager->FormShow());
    test::Job job;
    job.user = QStringLiteral("rita");
    spool({ test::line(job) });
    manager->window().Timer1Timer();
    EXPECT_TRUE(manager->cycleRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!manager->cycleRunning(), 20000);
    EXPECT_EQ(cycleCalls().toStdString(), "disable refresh users printers count enable");
    EXPECT_EQ(test::scalar(database.db(), QStringLiteral("select count(*) from Impressao")).toInt(), 1);
    EXPECT_EQ(manager->window().schedule().countdown(), 50);

    // Written after the last cycle: imported at the end, then the files go.
    job.job = QStringLiteral("18");
    spool({ test::line(job) });
    QSignalSpy finished(manager.get(), &ManagerApp::finished);
    collectors.clearCalls();
    manager->end();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    EXPECT_TRUE(collectors.calls().contains(QStringLiteral("kill")));
    EXPECT_EQ(test::scalar(database.db(), QStringLiteral("select count(*) from Impressao")).toInt(), 2);
    EXPECT_FALSE(QFile::exists(app.config().spoolFile()));
    EXPECT_FALSE(manager->window().isVisible());
}

// The status bar's count is the cycle's after an import, the spool file's or only the copy an
// earlier cycle left; a cycle that imports nothing re-reads the view and leaves the count.
TEST_P(ManagerAppTest, TheCountFollowsEveryImportAndOnlyImports)
{
    auto manager = start();
    ASSERT_TRUE(manager->FormShow());
    auto* count = manager->window().findChild<QLabel*>(QStringLiteral("StatusBar1Panel2"));
    auto cycle = [&] {
        pages.calls.clear();
        manager->window().Timer1Timer();
        QTRY_VERIFY_WITH_TIMEOUT(!manager->cycleRunning(), 20000);
    };
    cycle();
    EXPECT_EQ(cycleCalls().toStdString(), "disable refresh enable");
    EXPECT_EQ(count->text(), "Registro(s): 3");

    test::Job job;
    job.user = QStringLiteral("leo");
    test::writeFile(app.config().spoolCopy(), test::spoolBytes({ test::line(job) }));
    cycle();
    EXPECT_EQ(cycleCalls().toStdString(), "disable refresh users printers count enable");
    EXPECT_EQ(count->text(), "Registro(s): 11");
    EXPECT_EQ(
        test::scalar(database.db(), QStringLiteral("select count(*) from Usuario where Usuario_Id = 'leo'")).toInt(),
        1);
}

TEST_P(ManagerAppTest, AFailedCycleReachesTheErrorDialogOnceWhileItIsOpen)
{
    auto manager = start();
    ASSERT_TRUE(manager->FormShow());
    test::execute(database.db(), QStringLiteral("alter table Impressao rename to Impressao_fora"));
    test::Job job;
    spool({ test::line(job) });
    // A second failure while the first dialog is still open is logged, not shown.
    bool first = true;
    dialogs.whileOpen = [&](const test::Prompt&) {
        if (!std::exchange(first, false))
            return;
        spool({ test::line(job) });
        manager->window().Timer1Timer();
        QTRY_VERIFY_WITH_TIMEOUT(!manager->cycleRunning(), 20000);
    };
    manager->window().Timer1Timer();
    QTRY_VERIFY_WITH_TIMEOUT(!manager->cycleRunning() && !first, 20000);
    ASSERT_EQ(dialogs.texts().size(), 1) << dialogs.texts().join(u'|').toStdString();
    EXPECT_TRUE(dialogs.texts().first().startsWith(QStringLiteral("ATENÇÃO \r\r")));
    EXPECT_TRUE(dialogs.texts().first().contains(QStringLiteral("Impressao"), Qt::CaseInsensitive));
    EXPECT_FALSE(pages.calls.contains(QStringLiteral("enable"))) << "a failed cycle leaves the refresh off";

    // Once it is closed, the next failure is shown again.
    spool({ test::line(job) });
    manager->window().Timer1Timer();
    QTRY_VERIFY_WITH_TIMEOUT(!manager->cycleRunning(), 20000);
    EXPECT_EQ(dialogs.texts().size(), 2);
}

TEST_P(ManagerAppTest, AnEndAskedForDuringACycleWaitsForIt)
{
    auto manager = start();
    ASSERT_TRUE(manager->FormShow());
    test::Job job;
    spool({ test::line(job) });
    QSignalSpy finished(manager.get(), &ManagerApp::finished);
    manager->window().Timer1Timer();
    manager->end();
    EXPECT_EQ(finished.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    EXPECT_EQ(test::scalar(database.db(), QStringLiteral("select count(*) from Impressao")).toInt(), 1);
}

TEST_P(ManagerAppTest, APurgeHoldsTheCyclesOffAndAnEndWaitsForIt)
{
    auto manager = start();
    ASSERT_TRUE(manager->FormShow());
    test::Job job;
    spool({ test::line(job) });
    manager->window().Timer1Timer();
    EXPECT_FALSE(manager->holdCycles()) << "a purge must not start inside a cycle";
    QTRY_VERIFY_WITH_TIMEOUT(!manager->cycleRunning(), 20000);

    ASSERT_TRUE(manager->holdCycles());
    job.job = QStringLiteral("18");
    spool({ test::line(job) });
    manager->window().Timer1Timer();
    EXPECT_FALSE(manager->cycleRunning()) << "no cycle starts during a purge";
    QSignalSpy finished(manager.get(), &ManagerApp::finished);
    manager->end();
    QTest::qWait(200);
    EXPECT_EQ(finished.count(), 0) << "the end waits for the purge";
    EXPECT_EQ(test::scalar(database.db(), QStringLiteral("select count(*) from Impressao")).toInt(), 1);
    manager->releaseCycles();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    EXPECT_EQ(test::scalar(database.db(), QStringLiteral("select count(*) from Impressao")).toInt(), 2);
}

TEST_P(ManagerAppTest, AManagerThatIsNotTheOwnerEndsWithoutTouchingCollectorOrFiles)
{
    auto manager = start();
    ASSERT_TRUE(manager->FormShow());
    // Another manager of this installation took it.
    test::StandInProgram other(app.config().managerPath());
    app.config().write(QStringLiteral("PID"), QString::number(other.pid()));
    test::Job job;
    spool({ test::line(job) });
    QSignalSpy finished(manager.get(), &ManagerApp::finished);
    collectors.clearCalls();
    manager->end();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    EXPECT_FALSE(collectors.calls().contains(QStringLiteral("kill")));
    EXPECT_TRUE(QFile::exists(app.config().spoolFile()));
    EXPECT_EQ(test::scalar(database.db(), QStringLiteral("select count(*) from Impressao")).toInt(), 0);
}

// The user's end (the close question, the tray's "Finalizar") writes the grids' pending edits
// first; one the user keeps unwritten keeps the program running. The end the system asks for
// does not ask.
TEST_P(ManagerAppTest, TheUsersEndPostsPendingEditsFirstAndStaysWhileOneIsKept)
{
    auto manager = start();
    ASSERT_TRUE(manager->FormShow());
    EXPECT_EQ(pages.calls.join(u' ').toStdString(), "login open translate");
    QSignalSpy finished(manager.get(), &ManagerApp::finished);
    pages.calls.clear();
    pages.editsPosted = false;
    emit manager->window().endRequested();
    emit manager->tray().finishRequested();
    QTest::qWait(200);
    EXPECT_EQ(pages.calls.join(u' ').toStdString(), "post post");
    EXPECT_EQ(finished.count(), 0);

    pages.editsPosted = true;
    emit manager->tray().finishRequested();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    EXPECT_EQ(pages.calls.join(u' ').toStdString(), "post post post");
}

TEST_P(ManagerAppTest, TheEndTheSystemAsksForDoesNotWaitForPendingEdits)
{
    auto manager = start();
    ASSERT_TRUE(manager->FormShow());
    pages.editsPosted = false;
    QSignalSpy finished(manager.get(), &ManagerApp::finished);
    manager->end();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    EXPECT_FALSE(pages.calls.contains(QStringLiteral("post")));
}

TEST_P(ManagerAppTest, TheDeveloperLabelFollowsThePagesAtTheFirstShowing)
{
    pages.developer = true;
    auto manager = start();
    ASSERT_TRUE(manager->FormShow());
    EXPECT_FALSE(manager->window().findChild<QLabel*>(QStringLiteral("lbModoDesenv"))->isHidden());
}

TEST_P(ManagerAppTest, TheTrayRestoreSetsTheMarkAndAsksTheLogin)
{
    int logins = 0;
    bool allow = true;
    pages.login = [&] {
        ++logins;
        return allow;
    };
    auto manager = start();
    ASSERT_TRUE(manager->FormShow());
    manager->window().show();
    manager->tray().sendAway();
    EXPECT_FALSE(manager->window().isVisible());
    EXPECT_TRUE(manager->tray().inTray());
    allow = false;
    emit manager->tray().restoreRequested();
    EXPECT_TRUE(manager->trayRestoreMark());
    EXPECT_EQ(logins, 2);
    EXPECT_FALSE(manager->window().isVisible()) << "a wrong login keeps it in the tray";
    allow = true;
    emit manager->tray().restoreRequested();
    EXPECT_TRUE(manager->window().isVisible());
    EXPECT_FALSE(manager->tray().inTray());
}

INSTANTIATE_TEST_SUITE_P(Engines, ManagerAppTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
    [](const auto& info) { return test::engineName(info.param); });

} // namespace
} // namespace olm
