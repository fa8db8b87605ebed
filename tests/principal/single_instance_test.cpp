#include "local_endpoint.h"
#include "single_instance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace olm {
namespace {

// The other account of the tests: a uid and group no real account has.
constexpr int kOther = 4242;

QString uniqueName(const char* what)
{
    return QStringLiteral("olm-test-%1-%2").arg(QString::fromLatin1(what)).arg(::getpid());
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

// Each test gets a runtime folder and a home of its own, so that nothing is made in the
// real home of whoever runs the tests.
class SingleInstanceTest : public ::testing::Test {
protected:
    QTemporaryDir runtime; // 0700, this user's
    QTemporaryDir home;
    ScopedEnv runtimeEnv { "XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()) };
    ScopedEnv homeEnv { "HOME", QFile::encodeName(home.path()) };
};

// The account that is not us runs python3 under setpriv, in no group of ours.
QStringList asOther(const QString& script)
{
    return { QStringLiteral("--reuid=%1").arg(kOther), QStringLiteral("--regid=%1").arg(kOther),
        QStringLiteral("--clear-groups"), QStringLiteral("/usr/bin/python3"), QStringLiteral("-c"), script };
}

// The running instance, in a process of its own: this test program started again with
// OLM_RUNNING_INSTANCE naming the socket (disabled in ordinary runs). It says "claimed" once it holds the name and
// "restored" when a later start asked it to come back.
TEST(SingleInstance, DISABLED_RunningInstance)
{
    const QString name = qEnvironmentVariable("OLM_RUNNING_INSTANCE");
    ASSERT_FALSE(name.isEmpty()) << "only as the running instance of another test";
    SingleInstance running(name);
    ASSERT_TRUE(running.claim());
    QSignalSpy restore(&running, &SingleInstance::restoreRequested);
    std::printf("claimed\n");
    std::fflush(stdout);
    if (restore.wait(20000))
        std::printf("restored\n");
    std::fflush(stdout);
}

TEST_F(SingleInstanceTest, ALaterStartAsksTheRunningOneToComeBackAndEnds)
{
    const QString name = uniqueName("later");
    QProcess running;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("OLM_RUNNING_INSTANCE"), name);
    running.setProcessEnvironment(env);
    running.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_filter=*.DISABLED_RunningInstance"),
            QStringLiteral("--gtest_also_run_disabled_tests") });
    ASSERT_TRUE(QTest::qWaitFor([&] { return running.readAllStandardOutput().contains("claimed"); }, 20000));

    SingleInstance later(name);
    EXPECT_FALSE(later.claim());
    EXPECT_EQ(later.endpoint(), runtime.filePath(name));
    ASSERT_TRUE(running.waitForFinished(20000));
    EXPECT_TRUE(running.readAllStandardOutput().contains("restored"));
    EXPECT_EQ(running.exitCode(), 0);
}

TEST_F(SingleInstanceTest, TheSocketOfACrashedRunNeverBlocksAStart)
{
    const QString name = uniqueName("crashed");
    const pid_t child = ::fork();
    if (child == 0) {
        // A run that dies without cleaning up: its socket file stays behind.
        QLocalServer server;
        server.listen(runtime.filePath(name));
        ::raise(SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(QFileInfo::exists(runtime.filePath(name)));
    SingleInstance next(name);
    EXPECT_TRUE(next.claim());
    SingleInstance after(name);
    EXPECT_FALSE(after.claim()) << "and the new one is found";
}

// The runtime folder is used only when it is this user's alone; else a folder in the home
// that is made for it; a folder that is not fit is never used (nor made fit).
TEST_F(SingleInstanceTest, TheEndpointLivesOnlyInAFolderOfTheUsersOwn)
{
    const QString fallback = home.filePath(QStringLiteral(".cache/OlmPrintServer"));
    QTemporaryDir shared;
    ASSERT_EQ(::chmod(QFile::encodeName(shared.path()).constData(), 01777), 0);
    QTemporaryDir others;
    ASSERT_EQ(::chown(QFile::encodeName(others.path()).constData(), kOther, kOther), 0);
    const struct {
        const char* what;
        QByteArray runtimeDir;
        QString expectedFolder;
    } cases[] = {
        { "the runtime folder", QFile::encodeName(runtime.path()), runtime.path() },
        { "no runtime folder", QByteArray(), fallback },
        { "a runtime folder all may write", QFile::encodeName(shared.path()), fallback },
        { "another user's runtime folder", QFile::encodeName(others.path()), fallback },
        { "a relative runtime folder", QByteArray("run"), fallback },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnv env("XDG_RUNTIME_DIR", c.runtimeDir);
        SingleInstance instance(uniqueName("where"));
        EXPECT_TRUE(instance.claim());
        EXPECT_EQ(QFileInfo(instance.endpoint()).absolutePath(), c.expectedFolder);
    }
    EXPECT_EQ(QFileInfo(fallback).permissions() & (QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther), 0);
    EXPECT_TRUE(QDir(shared.path()).isEmpty());
    EXPECT_TRUE(QDir(others.path()).isEmpty());

    // A link planted where the home's folder would be is refused, and nothing is made
    // where it points: the manager runs, without a socket.
    QTemporaryDir elsewhere;
    QDir(fallback).removeRecursively();
    ASSERT_TRUE(QFile::link(elsewhere.path(), fallback));
    ScopedEnv none("XDG_RUNTIME_DIR", QByteArray());
    SingleInstance linked(uniqueName("linked"));
    EXPECT_TRUE(linked.claim());
    EXPECT_TRUE(linked.endpoint().isEmpty()) << linked.endpoint().toStdString();
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
}

// Another account that took the name first, where the socket used to live (/tmp) or in a
// runtime folder of its own that the manager's environment names, no longer stops it.
TEST_F(SingleInstanceTest, AnotherUsersSocketNeverStopsTheManager)
{
    const QString name = uniqueName("squat");
    QTemporaryDir theirs;
    ASSERT_EQ(::chown(QFile::encodeName(theirs.path()).constData(), kOther, kOther), 0);
    const QString script = QStringLiteral("import socket,sys,time\n"
                                          "for p in sys.argv[1:]:\n"
                                          "    s=socket.socket(socket.AF_UNIX); s.bind(p); s.listen(8)\n"
                                          "    globals().setdefault('held',[]).append(s)\n"
                                          "print('bound',flush=True)\n"
                                          "time.sleep(60)\n");
    QProcess squatter;
    const QString inTmp = QDir::temp().filePath(name);
    const QString inTheirs = QDir(theirs.path()).filePath(name);
    squatter.start(QStringLiteral("setpriv"), asOther(script) << inTmp << inTheirs);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return squatter.readAllStandardOutput().contains("bound") || squatter.state() == QProcess::NotRunning; },
        20000));
    ASSERT_EQ(squatter.state(), QProcess::Running) << squatter.readAllStandardError().toStdString();
    ASSERT_EQ(QFileInfo(inTmp).ownerId(), static_cast<uint>(kOther));

    for (const QByteArray& runtimeDir : { QFile::encodeName(runtime.path()), QFile::encodeName(theirs.path()) }) {
        ScopedEnv env("XDG_RUNTIME_DIR", runtimeDir);
        SingleInstance mine(name);
        EXPECT_TRUE(mine.claim()) << runtimeDir.constData();
        EXPECT_NE(mine.endpoint(), inTmp);
        EXPECT_NE(mine.endpoint(), inTheirs);
    }
    squatter.kill();
    squatter.waitForFinished();
    QFile::remove(inTmp);
}

// Should another account reach the socket after all (root may, or a second name for the
// socket in an open folder), what it says is not taken for a later start of this user.
TEST_F(SingleInstanceTest, AConnectionFromAnotherUserIsIgnored)
{
    const QString name = uniqueName("peer");
    SingleInstance running(name);
    ASSERT_TRUE(running.claim());
    QSignalSpy restore(&running, &SingleInstance::restoreRequested);
    QTemporaryDir open;
    ASSERT_EQ(::chmod(QFile::encodeName(open.path()).constData(), 0755), 0);
    const QString reachable = open.filePath(QStringLiteral("socket"));
    ASSERT_EQ(::link(QFile::encodeName(running.endpoint()).constData(), QFile::encodeName(reachable).constData()), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(reachable).constData(), 0777), 0);

    QProcess other;
    other.start(QStringLiteral("setpriv"),
        asOther(QStringLiteral("import socket,sys\n"
                               "s=socket.socket(socket.AF_UNIX); s.connect(sys.argv[1]); s.sendall(b'restore\\n')\n"
                               "print('sent',flush=True)\n"))
            << reachable);
    ASSERT_TRUE(other.waitForFinished(20000));
    ASSERT_EQ(other.exitCode(), 0) << other.readAllStandardError().toStdString();
    ASSERT_TRUE(other.readAllStandardOutput().contains("sent"));

    // This user's own later start, after it, is heard; the other account's never was.
    SingleInstance later(name);
    EXPECT_FALSE(later.claim());
    ASSERT_TRUE(restore.wait(5000));
    QTest::qWait(200);
    EXPECT_EQ(restore.count(), 1);
}

TEST(SingleInstance, TheDefaultNameBelongsToTheUserAndTheSession)
{
    const QString before = SingleInstance::defaultName();
    {
        ScopedEnv session("XDG_SESSION_ID", "olm-other-session");
        EXPECT_NE(SingleInstance::defaultName(), before);
    }
    EXPECT_EQ(SingleInstance::defaultName(), before);
    EXPECT_TRUE(before.startsWith(QStringLiteral("OlmPrintServer-")));
}

} // namespace
} // namespace olm
