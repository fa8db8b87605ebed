// The service scripts as the manager runs them: the real Service-Intall.sh and
// Service-Remove.sh of an installation, with systemd's folder and systemctl pointed into a
// temporary folder, run through an elevation command of the test that lets them run,
// refuses the rights or is not authorised, and what each end does to config.ini and to
// the monitoring.

#include "core_fixture.h"
#include "service_scripts.h"
#include "tools_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace olm {
namespace {

using Outcome = ServiceScriptResult::Outcome;

class ServiceScriptsTest : public ::testing::Test {
protected:
    ServiceScriptsTest()
        : app({ { QStringLiteral("PID"), QStringLiteral("4242") }, { QStringLiteral("Service"), QString() } })
        , install(app.config())
        , collectors(collectorLog)
        , scripts(app.config(), kOwnPid, collectors)
    {
        scripts.setPlanner(install.planner());
    }

    ServiceScriptResult run(ServiceAction action)
    {
        QSignalSpy done(&scripts, &ServiceScripts::finished);
        EXPECT_EQ(scripts.start(action), ServiceScripts::Start::Started);
        EXPECT_TRUE(scripts.running());
        EXPECT_TRUE(done.wait(60000));
        EXPECT_FALSE(scripts.running());
        return done.isEmpty() ? ServiceScriptResult {} : done.first().first().value<ServiceScriptResult>();
    }

    QString key(const char* name) const { return app.config().read(QLatin1String(name)); }

    static constexpr qint64 kOwnPid = 31337;
    test::AppFolder app;
    test::ServiceInstallation install;
    test::CollectorLog collectorLog;
    test::RecordingCollectors collectors;
    ServiceScripts scripts;
};

struct ScriptCase {
    const char* name;
    ServiceAction action;
    const char* elevation; // what the test's elevation command does
    int systemctlExit;
    bool installedBefore;
    Outcome outcome;
    int exitCode;
    const char* service; // Service afterwards
    const char* pid; // PID afterwards ("own": this manager's)
    bool unitAfter;
    const char* systemctlCalls;
    const char* collectorCalls;
    const char* outputHas;
};

TEST_F(ServiceScriptsTest, EachEndLeavesTheServiceAndTheMonitoringInAKnownState)
{
    const ScriptCase cases[] = {
        { "install", ServiceAction::Install, "run", 0, false, Outcome::Succeeded, 0, "start", "", true,
            "daemon-reload|enable olm-print-server.service|restart olm-print-server.service", "",
            "installed and started" },
        { "install refused", ServiceAction::Install, "refuse", 0, false, Outcome::Refused, 126, "", "4242", false, "",
            "", "" },
        { "install not authorised", ServiceAction::Install, "deny", 0, false, Outcome::Refused, 127, "", "4242", false,
            "", "", "Not authorized" },
        { "install without systemd", ServiceAction::Install, "run", 1, false, Outcome::Failed, 1, "", "4242", true,
            "daemon-reload", "", "Failed to connect to bus" },
        { "remove", ServiceAction::Remove, "run", 0, true, Outcome::Succeeded, 0, "stop", "own", false,
            "stop olm-print-server.service|disable olm-print-server.service|daemon-reload|reset-failed "
            "olm-print-server.service",
            "count start", "stopped and removed" },
        { "remove refused", ServiceAction::Remove, "refuse", 0, true, Outcome::Refused, 126, "start", "4242", true, "",
            "", "" },
        { "remove failing", ServiceAction::Remove, "run", 1, true, Outcome::Failed, 1, "start", "4242", true,
            "stop olm-print-server.service", "", "Failed to connect to bus" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        install.reset();
        app.config().write(QStringLiteral("PID"), QStringLiteral("4242"));
        app.config().write(QStringLiteral("Service"), QString());
        if (c.installedBefore) {
            install.setElevation("run");
            ASSERT_EQ(run(ServiceAction::Install).outcome, Outcome::Succeeded);
            app.config().write(QStringLiteral("PID"), QStringLiteral("4242"));
            install.clearLog();
        }
        collectorLog.calls.clear();
        collectorLog.running = 0;
        install.setElevation(c.elevation);
        install.setSystemctlExit(c.systemctlExit);

        const auto result = run(c.action);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.script, scripts.scriptPath(c.action));
        EXPECT_TRUE(result.output.contains(QLatin1String(c.outputHas))) << result.output.toStdString();
        EXPECT_EQ(key("Service"), QLatin1String(c.service));
        const QString pid = QLatin1String(c.pid) == QLatin1String("own") ? QString::number(kOwnPid) : c.pid;
        EXPECT_EQ(key("PID"), pid);
        EXPECT_EQ(QFile::exists(install.unitFile()), c.unitAfter);
        EXPECT_EQ(install.systemctlCalls().join(u'|'), QLatin1String(c.systemctlCalls));
        // No end ever stops a collector: after an install the service's runs, otherwise this
        // manager's own.
        EXPECT_EQ(collectorLog.calls.join(u' '), QLatin1String(c.collectorCalls));
    }
}

TEST_F(ServiceScriptsTest, TheInstalledUnitRunsThisFolderAsAService)
{
    install.setElevation("run");
    ASSERT_EQ(run(ServiceAction::Install).outcome, Outcome::Succeeded);
    const QString unit = QString::fromUtf8(test::readFile(install.unitFile()));
    const QString folder = QDir(app.config().appFolder).canonicalPath();
    EXPECT_TRUE(unit.contains(QStringLiteral("WorkingDirectory=") + folder + u'\n')) << unit.toStdString();
    EXPECT_TRUE(unit.contains(QStringLiteral("ExecStart=\"") + folder + QStringLiteral("/OlmPrintServer\" --service")))
        << unit.toStdString();
}

TEST_F(ServiceScriptsTest, AServiceOfAnotherFolderIsNotRemoved)
{
    test::writeFile(install.unitFile(), "[Service]\nWorkingDirectory=/opt/elsewhere\n");
    install.setElevation("run");
    const auto result = run(ServiceAction::Remove);
    EXPECT_EQ(result.outcome, Outcome::Failed);
    EXPECT_TRUE(result.output.contains(QStringLiteral("another application folder"))) << result.output.toStdString();
    EXPECT_TRUE(QFile::exists(install.unitFile()));
    EXPECT_TRUE(install.systemctlCalls().isEmpty());
    EXPECT_EQ(key("PID"), "4242");
}

TEST_F(ServiceScriptsTest, AMonitoringClaimedDuringARefusedRunIsKept)
{
    // The elevation command stands for whatever claimed PID while the prompt was up.
    install.setElevation("claim-refuse");
    const auto result = run(ServiceAction::Install);
    EXPECT_EQ(result.outcome, Outcome::Refused);
    EXPECT_EQ(key("PID"), "999");
    EXPECT_EQ(key("Service"), "");
}

TEST_F(ServiceScriptsTest, NothingChangesWhenTheRunCannotBeginOrTheElevationProgramIsMissing)
{
    // No way to ask for the rights: the administrator gets the command instead.
    scripts.setPlanner([](const QString& script) {
        ElevatedCommand none;
        none.manualCommand = QStringLiteral("sudo '%1'").arg(script);
        return none;
    });
    EXPECT_EQ(scripts.start(ServiceAction::Install), ServiceScripts::Start::NoElevation);
    EXPECT_EQ(scripts.manualCommand(), QStringLiteral("sudo '%1'").arg(scripts.scriptPath(ServiceAction::Install)));
    EXPECT_EQ(key("PID"), "4242");
    EXPECT_EQ(key("Service"), "");

    // An elevation program that is not there.
    scripts.setPlanner([](const QString& script) {
        ElevatedCommand command;
        command.argv = QStringList { QStringLiteral("/nonexistent/pkexec"), script };
        return command;
    });
    const auto result = run(ServiceAction::Install);
    EXPECT_EQ(result.outcome, Outcome::Failed);
    EXPECT_EQ(result.exitCode, -1);
    EXPECT_FALSE(result.output.isEmpty());
    EXPECT_EQ(key("PID"), "4242");
    EXPECT_EQ(key("Service"), "");

    // An installation without its scripts.
    QFile::remove(scripts.scriptPath(ServiceAction::Remove));
    EXPECT_EQ(scripts.start(ServiceAction::Remove), ServiceScripts::Start::ScriptMissing);
    EXPECT_EQ(key("Service"), "");
    EXPECT_TRUE(install.systemctlCalls().isEmpty());
}

TEST_F(ServiceScriptsTest, AProgramEndingDuringARunStillLeavesConfigIniAsTheRunEnded)
{
    {
        ServiceScripts ending(app.config(), kOwnPid, collectors);
        ending.setPlanner(install.planner());
        install.setElevation("refuse");
        ASSERT_EQ(ending.start(ServiceAction::Install), ServiceScripts::Start::Started);
        EXPECT_EQ(key("PID"), "");
    }
    EXPECT_EQ(key("PID"), "4242");
    EXPECT_EQ(key("Service"), "");

    // A removal that ends with the program starts no collector: the next start claims PID.
    install.setElevation("run");
    ASSERT_EQ(install.runDirectly(scripts.scriptPath(ServiceAction::Install)), 0);
    collectorLog.running = 0;
    {
        ServiceScripts ending(app.config(), kOwnPid, collectors);
        ending.setPlanner(install.planner());
        ASSERT_EQ(ending.start(ServiceAction::Remove), ServiceScripts::Start::Started);
    }
    EXPECT_FALSE(QFile::exists(install.unitFile()));
    EXPECT_EQ(key("Service"), "stop");
    EXPECT_EQ(key("PID"), "");
    EXPECT_TRUE(collectorLog.calls.isEmpty()) << collectorLog.calls.join(u' ').toStdString();
}

TEST_F(ServiceScriptsTest, OneRunAtATime)
{
    install.setElevation("run");
    QSignalSpy done(&scripts, &ServiceScripts::finished);
    ASSERT_EQ(scripts.start(ServiceAction::Install), ServiceScripts::Start::Started);
    EXPECT_EQ(scripts.start(ServiceAction::Remove), ServiceScripts::Start::Busy);
    ASSERT_TRUE(done.wait(60000));
    EXPECT_EQ(done.size(), 1);
    EXPECT_EQ(done.first().first().value<ServiceScriptResult>().action, ServiceAction::Install);
}

} // namespace
} // namespace olm
