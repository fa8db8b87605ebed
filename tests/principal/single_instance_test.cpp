#include "single_instance.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace olm {
namespace {

QString uniqueName(const char* what)
{
    return QStringLiteral("olm-test-%1-%2").arg(QString::fromLatin1(what)).arg(::getpid());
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

TEST(SingleInstance, ALaterStartAsksTheRunningOneToComeBackAndEnds)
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
    ASSERT_TRUE(running.waitForFinished(20000));
    EXPECT_TRUE(running.readAllStandardOutput().contains("restored"));
    EXPECT_EQ(running.exitCode(), 0);
}

TEST(SingleInstance, TheSocketOfACrashedRunNeverBlocksAStart)
{
    const QString name = uniqueName("crashed");
    const pid_t child = ::fork();
    if (child == 0) {
        // A run that dies without cleaning up: its socket file stays behind.
        QLocalServer server;
        server.listen(name);
        ::raise(SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    SingleInstance next(name);
    EXPECT_TRUE(next.claim());
    SingleInstance after(name);
    EXPECT_FALSE(after.claim()) << "and the new one is found";
}

TEST(SingleInstance, TheDefaultNameBelongsToTheUserAndTheSession)
{
    const QString before = SingleInstance::defaultName();
    const QByteArray saved = qgetenv("XDG_SESSION_ID");
    qputenv("XDG_SESSION_ID", "olm-other-session");
    EXPECT_NE(SingleInstance::defaultName(), before);
    if (saved.isEmpty())
        qunsetenv("XDG_SESSION_ID");
    else
        qputenv("XDG_SESSION_ID", saved);
    EXPECT_EQ(SingleInstance::defaultName(), before);
    EXPECT_TRUE(before.startsWith(QStringLiteral("OlmPrintServer-")));
}

} // namespace
} // namespace olm
