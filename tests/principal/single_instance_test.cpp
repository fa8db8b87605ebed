#include "single_instance.h"

#include <QLocalServer>
#include <QSignalSpy>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace olm {
namespace {

QString uniqueName(const char* what)
{
    return QStringLiteral("olm-test-%1-%2").arg(QString::fromLatin1(what)).arg(::getpid());
}

TEST(SingleInstance, ALaterStartAsksTheRunningOneToComeBackAndEnds)
{
    SingleInstance first(uniqueName("later"));
    ASSERT_TRUE(first.claim());
    QSignalSpy restore(&first, &SingleInstance::restoreRequested);
    SingleInstance second(uniqueName("later"));
    EXPECT_FALSE(second.claim());
    QTRY_COMPARE_WITH_TIMEOUT(restore.count(), 1, 5000);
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
