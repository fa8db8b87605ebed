// The manager's whole window on a PostgreSQL server of the test's own that is stopped with
// pg_ctl and started again: no box per cycle or per view while it is away, the status bar
// says so once and says when it is back, and the view of the day shows the kept records.

#include "connection.h"
#include "core_fixture.h"
#include "error_handler.h"
#include "fake_dialogs.h"
#include "frmopsprincipal.h"
#include "language_context.h"
#include "manager_window.h"
#include "private_postgres.h"
#include "tdm.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace olm {
namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Lets the event loop run until the condition holds; false when it did not within the time.
bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}

TEST(WindowReconnect, ADatabaseServerThatGoesAwayIsSaidOnceAndTheViewsComeBackWithTheKeptRecords)
{
    test::PrivatePostgres server;
    const QString url = server.createDatabase(s("contas"));
    test::AppFolder app({ { s("DataBase"), url }, { s("Language"), s("pt_BR") }, { s("PID"), QString() } });
    test::copyShippedLanguages(app.path(s("language")));
    i18n::setAppFolder(app.config().appFolder);
    i18n::setLanguage(s("pt_BR"));
    test::FakeDialogs dialogs;
    ErrorHandler errors { dialogs };
    {
        Tdm tdm(app.config());
        ASSERT_EQ(tdm.create(), Tdm::Outcome::Ready) << tdm.message().toStdString();
        ManagerWindow window(
            tdm, dialogs, errors, /*trayAvailable*/ true, [] { return std::make_unique<test::NoCollectors>(); },
            [] { return QStringList(); });
        TfrmOPSPrincipal& main = window.manager().window();
        main.show();
        ASSERT_TRUE(window.manager().FormShow());
        auto* rows = main.findChild<QLabel*>(s("StatusBar1Panel2"));
        auto* notice = main.findChild<QLabel*>(s("StatusBar1Aviso"));
        ASSERT_TRUE(rows && notice);
        // The collector appends; the cycle moves the file aside.
        auto cycle = [&](int job, const char* document) {
            QFile spool(app.config().spoolFile());
            ASSERT_TRUE(spool.open(QIODevice::Append));
            spool.write(test::spoolBytes({ test::line({ .job = QString::number(job), .document = s(document) }) }));
            spool.close();
            main.Timer1Timer();
            ASSERT_TRUE(waitFor([&] { return !window.manager().cycleRunning(); }, 30000)) << "cycle " << job;
        };

        cycle(1, "antes.pdf");
        EXPECT_TRUE(waitFor([&] { return rows->text() == s("Registro(s): 1"); }, 10000)) << rows->text().toStdString();
        // (The start may have put this machine's cupsd warnings there.)
        EXPECT_FALSE(notice->text().startsWith(s("Banco de dados"))) << notice->text().toStdString();

        server.stopWithPgCtl();
        cycle(2, "durante-1.pdf");
        EXPECT_TRUE(notice->text().startsWith(s("Banco de dados inacessível desde "))) << notice->text().toStdString();
        const QString lostNotice = notice->text();
        cycle(3, "durante-2.pdf");
        EXPECT_EQ(notice->text(), lostNotice);
        EXPECT_TRUE(window.manager().databaseUnavailable());
        EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(u'|').toStdString();

        server.startAgain();
        cycle(4, "depois.pdf");
        EXPECT_TRUE(notice->text().startsWith(s("Banco de dados de volta às "))) << notice->text().toStdString();
        EXPECT_FALSE(window.manager().databaseUnavailable());
        EXPECT_TRUE(waitFor([&] { return rows->text() == s("Registro(s): 4"); }, 10000)) << rows->text().toStdString();
        EXPECT_TRUE(connectionAnswers(tdm.database()));
        EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(u'|').toStdString();

        // A server restarted between two cycles: the views read again without a box.
        server.stopWithPgCtl();
        server.startAgain();
        cycle(5, "reinicio.pdf");
        EXPECT_TRUE(waitFor([&] { return rows->text() == s("Registro(s): 5"); }, 10000)) << rows->text().toStdString();
        EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(u'|').toStdString();

        QSignalSpy finished(&window.manager(), &ManagerApp::finished);
        window.manager().end();
        EXPECT_TRUE(waitFor([&] { return finished.count() == 1; }, 20000));
    }
    i18n::setLanguage(QString());
}

} // namespace
} // namespace olm
