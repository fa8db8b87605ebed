// The main window's entries that start other programs: the service scripts from a running
// manager on either engine (what the window, config.ini, the collector and the spool files
// look like after each end), and the live queue monitor.

#include "core_fixture.h"
#include "engines.h"
#include "error_handler.h"
#include "external_tools.h"
#include "fake_dialogs.h"
#include "frmopsprincipal.h"
#include "manager_window.h"
#include "tdm.h"
#include "text_lookup.h"
#include "tools_fixture.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace olm {
namespace {

using test::Engine;

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ServiceMenuTest : public ::testing::TestWithParam<Engine> {
protected:
    ServiceMenuTest()
        : database(GetParam())
        , app({ { QStringLiteral("DataBase"), database.dataBase() },
              { QStringLiteral("Language"), QStringLiteral("pt_BR") }, { QStringLiteral("PID"), QString() },
              { QStringLiteral("Service"), QString() } })
        , install(app.config())
    {
        QDir().mkpath(app.path(QStringLiteral("language")));
        QFile::copy(QStringLiteral(OLM_SOURCE_DIR "/data/language/Default_pt_BR.lpu"),
            app.path(QStringLiteral("language/Default_pt_BR.lpu")));
        tdm = std::make_unique<Tdm>(app.config());
        EXPECT_EQ(tdm->create(), Tdm::Outcome::Ready) << tdm->message().toStdString();
        window = std::make_unique<ManagerWindow>(
            *tdm, dialogs, errors, /*trayAvailable*/ true,
            [this] { return std::make_unique<test::RecordingCollectors>(collectors); }, [] { return QStringList(); });
        window->tools().scripts().setPlanner(install.planner());
        EXPECT_TRUE(window->manager().FormShow());
        {
            std::lock_guard lock(collectors.mutex);
            collectors.calls.clear();
        }
        dialogs.prompts.clear();
        // What the collector wrote since the last cycle.
        test::Job job;
        test::writeFile(app.config().spoolFile(), test::spoolBytes({ test::line(job) }));
    }

    ServiceScriptResult choose(const char* entry)
    {
        QSignalSpy done(&window->tools(), &ExternalTools::serviceScriptDone);
        action(entry)->trigger();
        EXPECT_FALSE(action("IniciarcomoServio1")->isEnabled());
        EXPECT_FALSE(action("RemoverServio1")->isEnabled());
        // The window goes on while the script runs.
        EXPECT_TRUE(window->manager().window().isEnabled());
        EXPECT_TRUE(done.wait(60000));
        return done.isEmpty() ? ServiceScriptResult {} : done.first().first().value<ServiceScriptResult>();
    }

    QAction* action(const char* name) { return window->manager().window().findChild<QAction*>(QLatin1String(name)); }
    QString key(const char* name) const { return app.config().read(QLatin1String(name)); }
    QString ownPid() const { return QString::number(QApplication::applicationPid()); }
    static QString text(const char* key) { return ReadDialogText(QStringLiteral("Principal"), QLatin1String(key)); }

    test::TestDatabase database;
    test::AppFolder app;
    test::ServiceInstallation install;
    test::CollectorLog collectors;
    test::FakeDialogs dialogs;
    ErrorHandler errors { dialogs };
    std::unique_ptr<Tdm> tdm;
    std::unique_ptr<ManagerWindow> window;
};

TEST_P(ServiceMenuTest, AfterAnInstallTheWindowGoesAndLeavesTheServicesCollectorAndSpoolFileAlone)
{
    EXPECT_EQ(key("PID"), ownPid());
    QSignalSpy finished(&window->manager(), &ManagerApp::finished);
    const auto result = choose("IniciarcomoServio1");
    EXPECT_EQ(result.outcome, ServiceScriptResult::Outcome::Succeeded);
    EXPECT_TRUE(QFile::exists(install.unitFile()));
    EXPECT_EQ(key("Service"), "start");
    EXPECT_EQ(key("PID"), ""); // for the service to claim

    // The message, then the close question (answered Yes by default), then the end.
    ASSERT_EQ(dialogs.prompts.size(), 2) << dialogs.texts().join(u'\n').toStdString();
    EXPECT_EQ(dialogs.prompts[0].kind, DialogKind::Information);
    EXPECT_EQ(dialogs.prompts[0].text, text("sMsgIniciaServico"));
    EXPECT_EQ(dialogs.prompts[1].text, text("sMsgSair"));
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_FALSE(collectors.calledSoFar().contains(QStringLiteral("kill")))
        << collectors.calledSoFar().join(u' ').toStdString();
    EXPECT_TRUE(QFile::exists(app.config().spoolFile()));
}

TEST_P(ServiceMenuTest, AfterARemovalThisManagerMonitorsAtOnceAndStays)
{
    ASSERT_EQ(install.runDirectly(window->tools().scripts().scriptPath(ServiceAction::Install)), 0);
    // The service had claimed the monitoring; it stopped its collector on its way out.
    app.config().write(QStringLiteral("PID"), QStringLiteral("777"));
    app.config().write(QStringLiteral("Service"), QStringLiteral("start"));
    {
        std::lock_guard lock(collectors.mutex);
        collectors.running = 0;
    }

    const auto result = choose("RemoverServio1");
    EXPECT_EQ(result.outcome, ServiceScriptResult::Outcome::Succeeded);
    EXPECT_FALSE(QFile::exists(install.unitFile()));
    EXPECT_EQ(key("Service"), "stop");
    EXPECT_EQ(key("PID"), ownPid());
    // Started once: by the removal, or by the worker's look at the collector just before it.
    EXPECT_EQ(collectors.calledSoFar().count(QStringLiteral("start")), 1)
        << collectors.calledSoFar().join(u' ').toStdString();
    ASSERT_EQ(dialogs.prompts.size(), 1) << dialogs.texts().join(u'\n').toStdString();
    EXPECT_EQ(dialogs.prompts[0].text, text("sMsgRemoveServico"));
    EXPECT_TRUE(action("IniciarcomoServio1")->isEnabled());
    EXPECT_TRUE(action("RemoverServio1")->isEnabled());
}

TEST_P(ServiceMenuTest, ARefusedOrFailedRunChangesNothingAndSaysWhy)
{
    struct Case {
        const char* name;
        const char* elevation;
        int systemctlExit;
        bool elevationAvailable;
        bool scriptPresent;
        DialogKind kind;
        QString message; // the whole text, or a part of it
        const char* also = ""; // a further part
    };
    const QString script = QDir::toNativeSeparators(window->tools().scripts().scriptPath(ServiceAction::Install));
    const Case cases[] = {
        { "refused", "refuse", 0, true, true, DialogKind::Warning, text("sMsgServicoRecusado") },
        { "failed", "run", 1, true, true, DialogKind::Error,
            QStringLiteral("O script %1 terminou com o código 1. Nada foi alterado: este programa continua "
                           "monitorando as impressões. Mensagem do script: ")
                .arg(script),
            "Failed to connect to bus" },
        { "no way to ask", "run", 0, false, true, DialogKind::Warning, QStringLiteral("em um terminal: sudo '") },
        { "no script", "run", 0, true, false, DialogKind::Error,
            QStringLiteral("O script %1 não foi encontrado. Reinstale o OlmPrintServer.").arg(script) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        install.reset();
        install.setElevation(QLatin1String(c.elevation));
        install.setSystemctlExit(c.systemctlExit);
        if (c.elevationAvailable)
            window->tools().scripts().setPlanner(install.planner());
        else
            window->tools().scripts().setPlanner([](const QString& s) {
                ElevatedCommand none;
                none.manualCommand = QStringLiteral("sudo '%1'").arg(s);
                return none;
            });
        const QString path = window->tools().scripts().scriptPath(ServiceAction::Install);
        if (!c.scriptPresent)
            QFile::rename(path, path + QStringLiteral(".away"));
        dialogs.prompts.clear();
        {
            std::lock_guard lock(collectors.mutex);
            collectors.calls.clear();
        }

        if (c.elevationAvailable && c.scriptPresent) {
            choose("IniciarcomoServio1");
        } else {
            action("IniciarcomoServio1")->trigger();
            EXPECT_FALSE(window->tools().scripts().running());
        }
        if (!c.scriptPresent)
            QFile::rename(path + QStringLiteral(".away"), path);

        ASSERT_EQ(dialogs.prompts.size(), 1) << dialogs.texts().join(u'\n').toStdString();
        EXPECT_EQ(dialogs.prompts[0].kind, c.kind);
        EXPECT_TRUE(dialogs.prompts[0].text.contains(c.message)) << dialogs.prompts[0].text.toStdString();
        EXPECT_TRUE(dialogs.prompts[0].text.contains(QLatin1String(c.also))) << dialogs.prompts[0].text.toStdString();
        EXPECT_EQ(key("PID"), ownPid());
        EXPECT_EQ(key("Service"), "");
        EXPECT_FALSE(collectors.calledSoFar().contains(QStringLiteral("kill")));
        EXPECT_TRUE(action("IniciarcomoServio1")->isEnabled());
        EXPECT_FALSE(window->manager().cycleRunning());
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, ServiceMenuTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
    [](const auto& info) { return std::string(test::engineName(info.param)); });

TEST(MonitorMenu, StartsOneMonitorPerClickOrNamesTheMissingProgram)
{
    test::LanguageFolder language(QStringLiteral("en"));
    test::AppFolder app;
    test::FakeDialogs dialogs;
    TfrmOPSPrincipal window(dialogs);
    test::CollectorLog collectors;
    ExternalTools tools(window, dialogs, app.config(), 1, std::make_unique<test::RecordingCollectors>(collectors), {});
    tools.attach();
    QAction* entry = window.findChild<QAction*>(QStringLiteral("OlmPrintMonitor1"));
    ASSERT_TRUE(entry->isEnabled());
    const QString program = tools.monitorPath();
    EXPECT_EQ(program, app.path(QStringLiteral("bin/OlmPrintMonitor")));

    entry->trigger();
    ASSERT_EQ(dialogs.prompts.size(), 1);
    EXPECT_EQ(dialogs.prompts[0].kind, DialogKind::Warning);
    EXPECT_EQ(dialogs.prompts[0].text,
        QStringLiteral("The queue monitor %1 was not found or could not be started.")
            .arg(QDir::toNativeSeparators(program)));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // Each start leaves its process id behind.
    const QString started = app.path(QStringLiteral("started"));
    QDir().mkpath(app.path(QStringLiteral("bin")));
    test::writeFile(program, QStringLiteral("#!/bin/sh\necho $$ >> '%1'\n").arg(started).toUtf8());
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    dialogs.prompts.clear();
    entry->trigger();
    entry->trigger();
    EXPECT_TRUE(dialogs.prompts.isEmpty()) << dialogs.texts().join(u'\n').toStdString();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    QStringList pids;
    QTRY_VERIFY_WITH_TIMEOUT(
        (pids = QString::fromUtf8(contentsOf(started)).split(u'\n', Qt::SkipEmptyParts)).size() >= 2, 20000);
    EXPECT_EQ(pids.size(), 2);
    EXPECT_NE(pids[0], pids[1]);
}

} // namespace
} // namespace olm
