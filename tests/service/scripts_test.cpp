// The service scripts as an installation ships them in bin/x64 and bin/x86. No systemd runs
// here: the scripts are pointed at a unit folder of the test and at a systemctl stand-in that
// writes down its calls, and the unit they write is checked by systemd-analyze.

#include "installed_app.h"
#include "qt_print.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <unistd.h>

using olm::test::fileLines;
using olm::test::InstalledApp;

namespace {

const QString kUnit = QStringLiteral("olm-print-server.service");
const QStringList kScripts = { QStringLiteral("Service-Intall.sh"), QStringLiteral("Service-Remove.sh") };
const QStringList kArchitectures = { QStringLiteral("x64"), QStringLiteral("x86") };

struct ScriptRun {
    int exitCode = -1;
    QString output;
};

ScriptRun run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env = {})
{
    QProcess process;
    if (!env.isEmpty())
        process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    ScriptRun result;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        result.output = QStringLiteral("did not finish: ") + process.errorString();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromLocal8Bit(process.readAll());
    return result;
}

// A unit folder and a systemctl of the test's own for one installation.
class FakeSystemd {
public:
    explicit FakeSystemd(const InstalledApp& app, const QString& name)
        : m_units(app.scratch(name + QStringLiteral("-units")))
        , m_calls(app.scratch(name + QStringLiteral("-calls")))
        , m_systemctl(app.scratch(name + QStringLiteral("-systemctl")))
    {
        QDir().mkpath(m_units);
        QFile script(m_systemctl);
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + m_calls.toUtf8() + "'\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString unitPath() const { return m_units + u'/' + kUnit; }
    QStringList calls() const { return fileLines(m_calls); }
    void forgetCalls() const { QFile::remove(m_calls); }

    // As root the scripts take nothing from their environment (env is passed as it is):
    // they run where systemd's folder and systemctl are the test's, in a mount namespace of
    // their own. Otherwise the environment points them here.
    ScriptRun runScript(const InstalledApp& app, const QString& arch, const QString& script,
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment()) const
    {
        const QString path = app.path(QStringLiteral("bin/%1/%2").arg(arch, script));
        if (::geteuid() == 0)
            return run(QStringLiteral(OLM_SOURCE_DIR "/tests/service/private-systemd.sh"),
                { m_units, m_systemctl, path }, env);
        env.insert(QStringLiteral("OLM_SYSTEMD_UNIT_DIR"), m_units);
        env.insert(QStringLiteral("OLM_SYSTEMCTL"), m_systemctl);
        return run(path, {}, env);
    }

private:
    QString m_units;
    QString m_calls;
    QString m_systemctl;
};

TEST(ServiceScripts, AreShippedInBothCollectorFoldersAndPassBashAndShellcheck)
{
    InstalledApp app;
    const QString shellcheck = QStandardPaths::findExecutable(QStringLiteral("shellcheck"));
    for (const auto& arch : kArchitectures) {
        EXPECT_TRUE(QFile::exists(app.path(QStringLiteral("bin/%1/%2").arg(arch, kUnit)))) << arch.toStdString();
        for (const auto& script : kScripts) {
            const QString path = app.path(QStringLiteral("bin/%1/%2").arg(arch, script));
            SCOPED_TRACE(path.toStdString());
            ASSERT_TRUE(QFileInfo(path).isExecutable());
            const ScriptRun syntax = run(QStringLiteral("bash"), { QStringLiteral("-n"), path });
            EXPECT_EQ(syntax.exitCode, 0) << syntax.output.toStdString();
            if (!shellcheck.isEmpty()) {
                const ScriptRun lint = run(shellcheck, { path });
                EXPECT_EQ(lint.exitCode, 0) << lint.output.toStdString();
            }
        }
    }
    if (shellcheck.isEmpty())
        GTEST_SKIP() << "shellcheck is not installed (Debian package shellcheck): only bash -n was checked";
}

// A folder name with a blank, "%" (a unit-file specifier, to be doubled) and "$" (which
// systemd takes literally in a program path).
TEST(ServiceScripts, InstallAndRemoveTheUnitOfTheFolderTheyStandIn)
{
    InstalledApp app(QStringLiteral("Olm Print $HOME 100%"));
    InstalledApp other(QStringLiteral("Outra"));
    const QString systemdAnalyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    const QString inUnit = QString(app.folder()).replace(u'%', QStringLiteral("%%"));

    for (const auto& arch : kArchitectures) {
        SCOPED_TRACE(arch.toStdString());
        const FakeSystemd systemd(app, arch);

        const ScriptRun install = systemd.runScript(app, arch, QStringLiteral("Service-Intall.sh"));
        ASSERT_EQ(install.exitCode, 0) << install.output.toStdString();
        EXPECT_EQ(systemd.calls(),
            QStringList({ QStringLiteral("daemon-reload"), QStringLiteral("enable ") + kUnit,
                QStringLiteral("restart ") + kUnit }));
        const QStringList unit = fileLines(systemd.unitPath());
        for (const QString& line : { QStringLiteral("WorkingDirectory=") + inUnit,
                 QStringLiteral("ExecStart=\"") + inUnit + QStringLiteral("/OlmPrintServer\" --service"),
                 QStringLiteral("Restart=on-failure"), QStringLiteral("WantedBy=multi-user.target"),
                 // What the service writes, quoted for the blanks of the folder's name.
                 QStringLiteral("ReadWritePaths=\"-") + inUnit + QStringLiteral("/config.ini\" \"-") + inUnit
                     + QStringLiteral("/jobs\" \"-") + inUnit + QStringLiteral("/database\"") })
            EXPECT_TRUE(unit.contains(line)) << line.toStdString() << "\n" << unit.join(u'\n').toStdString();
        EXPECT_FALSE(unit.join(u'\n').contains(QRegularExpression(QStringLiteral("@[A-Z_]+@"))))
            << "a placeholder was left";
        if (!systemdAnalyze.isEmpty()) {
            // verify also finds the program through the escaped path, and reads the quoted
            // folders. (The manual page the unit names comes with the package, not with this
            // scratch installation.)
            const ScriptRun verify
                = run(systemdAnalyze, { QStringLiteral("verify"), QStringLiteral("--man=no"), systemd.unitPath() });
            EXPECT_EQ(verify.exitCode, 0) << verify.output.toStdString();
        }

        // Another installation's remove script leaves this folder's service alone.
        systemd.forgetCalls();
        const ScriptRun foreign = systemd.runScript(other, arch, QStringLiteral("Service-Remove.sh"));
        EXPECT_NE(foreign.exitCode, 0) << foreign.output.toStdString();
        EXPECT_TRUE(foreign.output.contains(QStringLiteral("another application folder")))
            << foreign.output.toStdString();
        EXPECT_TRUE(QFile::exists(systemd.unitPath()));
        EXPECT_TRUE(systemd.calls().isEmpty()) << systemd.calls().join(u'\n').toStdString();

        const ScriptRun remove = systemd.runScript(app, arch, QStringLiteral("Service-Remove.sh"));
        ASSERT_EQ(remove.exitCode, 0) << remove.output.toStdString();
        EXPECT_FALSE(QFile::exists(systemd.unitPath()));
        EXPECT_EQ(systemd.calls(),
            QStringList({ QStringLiteral("stop ") + kUnit, QStringLiteral("disable ") + kUnit,
                QStringLiteral("daemon-reload"), QStringLiteral("reset-failed ") + kUnit }));

        // Nothing installed: nothing to do.
        systemd.forgetCalls();
        const ScriptRun again = systemd.runScript(app, arch, QStringLiteral("Service-Remove.sh"));
        EXPECT_EQ(again.exitCode, 0) << again.output.toStdString();
        EXPECT_TRUE(systemd.calls().isEmpty());
    }
    if (systemdAnalyze.isEmpty())
        GTEST_SKIP() << "systemd-analyze is not installed (Debian package systemd): the unit text was not verified";
}

// pkexec and sudo clean the environment, but root running the manager (or a sudo that keeps
// variables) hands the scripts whatever the caller set. As root they write the unit of their
// own folder to systemd's folder and run the system's programs: not the folder, systemctl,
// PATH programs, BASH_ENV file or exported functions that the environment names.
TEST(ServiceScripts, AsRootTheEnvironmentSteersNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the scripts honour their environment otherwise";
    InstalledApp app;
    const FakeSystemd systemd(app, QStringLiteral("x64"));
    const QString planted = app.scratch(QStringLiteral("planted"));
    const QString marker = app.scratch(QStringLiteral("planted-ran"));
    QDir().mkpath(planted + QStringLiteral("/units"));
    const QByteArray trap = "#!/bin/sh\necho \"$0 $*\" >> '" + marker.toUtf8() + "'\n";
    for (const char* name : { "systemctl", "dirname", "mktemp", "mv", "chmod", "grep", "rm", "bash-env" }) {
        QFile program(planted + u'/' + QLatin1String(name));
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        program.write(trap);
        program.close();
        program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QProcessEnvironment hostile = QProcessEnvironment::systemEnvironment();
    hostile.insert(QStringLiteral("OLM_SYSTEMD_UNIT_DIR"), planted + QStringLiteral("/units"));
    hostile.insert(QStringLiteral("OLM_SYSTEMCTL"), planted + QStringLiteral("/systemctl"));
    hostile.insert(QStringLiteral("PATH"), planted + u':' + hostile.value(QStringLiteral("PATH")));
    hostile.insert(QStringLiteral("BASH_ENV"), planted + QStringLiteral("/bash-env"));
    hostile.insert(QStringLiteral("CDPATH"), planted);
    hostile.insert(QStringLiteral("BASH_FUNC_grep%%"), QStringLiteral("() { echo function >> '%1'; }").arg(marker));

    for (const auto& script : kScripts) {
        SCOPED_TRACE(script.toStdString());
        const ScriptRun result = systemd.runScript(app, QStringLiteral("x64"), script, hostile);
        EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
        EXPECT_TRUE(result.output.contains(QStringLiteral("are ignored"))) << result.output.toStdString();
        if (script == kScripts.first()) {
            EXPECT_TRUE(fileLines(systemd.unitPath()).contains(QStringLiteral("WorkingDirectory=") + app.folder()));
        } else {
            EXPECT_FALSE(QFile::exists(systemd.unitPath()));
        }
    }
    EXPECT_EQ(systemd.calls().size(), 7) << systemd.calls().join(u'\n').toStdString();
    EXPECT_FALSE(QFile::exists(marker)) << fileLines(marker).join(u'\n').toStdString();
    EXPECT_TRUE(QDir(planted + QStringLiteral("/units")).isEmpty());
}

TEST(ServiceScripts, InstallRefusesAFolderNameSystemdCannotTake)
{
    InstalledApp app(QStringLiteral("Olm \"Print\""));
    const FakeSystemd systemd(app, QStringLiteral("x64"));
    const ScriptRun install = systemd.runScript(app, QStringLiteral("x64"), QStringLiteral("Service-Intall.sh"));
    EXPECT_NE(install.exitCode, 0);
    EXPECT_TRUE(install.output.contains(QStringLiteral("cannot take"))) << install.output.toStdString();
    EXPECT_FALSE(QFile::exists(systemd.unitPath()));
    EXPECT_TRUE(systemd.calls().isEmpty());
}

} // namespace

// The Windows scripts cannot run here; what they rely on is checked as data. The task
// definition is what the scheduler gets: no time limit, no battery conditions, restarts
// within the scheduler's bounds, the SYSTEM account, and the placeholder the install
// script fills in. The script copies it line by line with delayed expansion, which a "!"
// would break; cmd.exe reads its scripts with CR LF line ends.
TEST(WindowsServiceTask, TheDefinitionRunsUnboundedOnBatteryAndRestartsAfterAFailure)
{
    const QString folder = QStringLiteral(OLM_SERVICE_SOURCE_DIR);
    for (const QString& name : { QStringLiteral("Service-Intall.cmd"), QStringLiteral("Service-Remove.cmd"),
             QStringLiteral("OlmPrintServer-task.xml") }) {
        QFile file(folder + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray bytes = file.readAll();
        EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n")) << name.toStdString() << ": every line ends in CR LF";
        EXPECT_TRUE(bytes.endsWith("\r\n")) << name.toStdString();
    }

    QFile definition(folder + QStringLiteral("/OlmPrintServer-task.xml"));
    ASSERT_TRUE(definition.open(QIODevice::ReadOnly));
    const QByteArray xml = definition.readAll();
    EXPECT_FALSE(xml.contains('!')) << "the install script cannot copy a \"!\"";
    QMap<QString, QString> values; // element path below Task -> text
    QStringList path;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            path << reader.name().toString();
            if (path.size() == 1) {
                EXPECT_EQ(reader.name(), QStringLiteral("Task"));
                EXPECT_EQ(
                    reader.namespaceUri(), QStringLiteral("http://schemas.microsoft.com/windows/2004/02/mit/task"));
            }
        } else if (reader.isEndElement()) {
            path.removeLast();
        } else if (reader.isCharacters() && !reader.isWhitespace()) {
            values[path.mid(1).join(u'/')] += reader.text().toString();
        }
    }
    ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString() << " at line " << reader.lineNumber();

    EXPECT_EQ(values.value(QStringLiteral("Settings/ExecutionTimeLimit")), QStringLiteral("PT0S"));
    EXPECT_EQ(values.value(QStringLiteral("Settings/DisallowStartIfOnBatteries")), QStringLiteral("false"));
    EXPECT_EQ(values.value(QStringLiteral("Settings/StopIfGoingOnBatteries")), QStringLiteral("false"));
    EXPECT_EQ(values.value(QStringLiteral("Settings/IdleSettings/StopOnIdleEnd")), QStringLiteral("false"));
    EXPECT_EQ(values.value(QStringLiteral("Settings/RunOnlyIfIdle")), QStringLiteral("false"));
    EXPECT_EQ(values.value(QStringLiteral("Settings/Enabled")), QStringLiteral("true"));
    // The scheduler takes 1 to 255 restarts, at least a minute apart.
    bool counted = false;
    const int restarts = values.value(QStringLiteral("Settings/RestartOnFailure/Count")).toInt(&counted);
    EXPECT_TRUE(counted && restarts >= 1 && restarts <= 255) << restarts;
    EXPECT_EQ(values.value(QStringLiteral("Settings/RestartOnFailure/Interval")), QStringLiteral("PT1M"));
    EXPECT_TRUE(values.contains(QStringLiteral("Triggers/BootTrigger/Enabled")));
    EXPECT_EQ(values.value(QStringLiteral("Principals/Principal/UserId")), QStringLiteral("S-1-5-18"));
    EXPECT_EQ(
        values.value(QStringLiteral("Actions/Exec/Command")), QStringLiteral("\"@APP_FOLDER@\\OlmPrintServer.exe\""));
    EXPECT_EQ(values.value(QStringLiteral("Actions/Exec/Arguments")), QStringLiteral("--service"));

    // The install script registers this definition, not schtasks' defaults.
    QFile install(folder + QStringLiteral("/Service-Intall.cmd"));
    ASSERT_TRUE(install.open(QIODevice::ReadOnly));
    const QString script = QString::fromLatin1(install.readAll());
    EXPECT_TRUE(script.contains(QStringLiteral("OlmPrintServer-task.xml")));
    EXPECT_TRUE(script.contains(QStringLiteral("/XML \"%XML%\"")));
    EXPECT_FALSE(script.contains(QStringLiteral("/SC ONSTART")));
}
