// The monitoring owner against real processes: stand-in managers (copies of a program
// installed as an application folder's OlmPrintServer) of this installation and of another
// one, other programs, ended processes; the claim of managers that start at once.

#include "core_fixture.h"
#include "monitoring_owner.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <barrier>
#include <gtest/gtest.h>
#include <thread>

namespace {

using olm::MonitoringOwner;
using olm::test::AppFolder;
using olm::test::StandInProgram;

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

TEST(MonitoringOwner, TrustsPidOnlyWhileItNamesALiveManagerOfThisInstallation)
{
    AppFolder app;
    AppFolder otherInstallation;
    const qint64 own = 4000000; // above any pid the system hands out: nobody else's
    StandInProgram manager(app.config().managerPath());
    StandInProgram foreignManager(otherInstallation.config().managerPath());
    StandInProgram otherProgram(app.path(s("bin/x64/Spoolcap")));
    qint64 ended = 0;
    {
        StandInProgram gone(app.path(s("OlmPrintServer-old")));
        ended = gone.pid();
    }

    const struct {
        const char* what;
        QString pid;
        bool taken;
    } cases[] = {
        { "empty", QString(), true },
        { "not a number", s("12ab"), true },
        { "an ended process", QString::number(ended), true },
        { "a live process of another program", QString::number(otherProgram.pid()), true },
        { "a live manager of another installation", QString::number(foreignManager.pid()), true },
        { "a live manager of this installation", QString::number(manager.pid()), false },
        { "this process", QString::number(own), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(app.config().write(s("PID"), c.pid));
        const auto claim = MonitoringOwner(app.config(), own).claim();
        EXPECT_EQ(claim.taken, c.taken);
        EXPECT_EQ(claim.owner, c.taken || c.pid == QString::number(own));
        EXPECT_EQ(app.config().read(s("PID")), claim.owner ? QString::number(own) : c.pid);
        if (c.taken) {
            EXPECT_EQ(claim.previous, c.pid);
        }
        EXPECT_TRUE(claim.lockProblem.isEmpty()) << claim.lockProblem.toStdString();
    }

    // The owner named there ends: the next look takes the monitoring.
    ASSERT_TRUE(app.config().write(s("PID"), QString::number(manager.pid())));
    EXPECT_FALSE(MonitoringOwner(app.config(), own).claim().owner);
    manager.kill();
    EXPECT_TRUE(MonitoringOwner(app.config(), own).claim().taken);
}

TEST(MonitoringOwner, TheCleanEndEmptiesPidOnlyWhenItStillNamesThisProcess)
{
    AppFolder app;
    MonitoringOwner owner(app.config(), 4000001);
    ASSERT_TRUE(owner.claim().owner);
    EXPECT_TRUE(owner.release());
    EXPECT_EQ(app.config().read(s("PID")), QString());

    // Another manager took it meanwhile: it keeps it.
    ASSERT_TRUE(app.config().write(s("PID"), s("4000002")));
    EXPECT_FALSE(owner.release());
    EXPECT_EQ(app.config().read(s("PID")), s("4000002"));
}

TEST(MonitoringOwner, ALockFileReplacedByALinkIsNotFollowed)
{
    AppFolder app;
    const QString target = app.path(s("elsewhere"));
    QFile::remove(app.config().ownerLockFile());
    ASSERT_TRUE(QFile::link(target, app.config().ownerLockFile()));
    const auto claim = MonitoringOwner(app.config(), 4000003).claim();
    // The claim goes on, said to be without its lock; nothing is created through the link.
    EXPECT_TRUE(claim.owner);
    EXPECT_FALSE(claim.lockProblem.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(target));
}

// Managers started together: exactly one of them ends up the owner, whatever the order in
// which they read and write PID.
TEST(MonitoringOwner, ManagersClaimingAtOnceAgreeOnOneOwner)
{
    AppFolder app;
    constexpr int kManagers = 6;
    std::vector<std::unique_ptr<StandInProgram>> managers;
    for (int i = 0; i < kManagers; ++i)
        managers.push_back(std::make_unique<StandInProgram>(app.config().managerPath()));

    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(app.config().write(s("PID"), QString()));
        std::barrier start(kManagers);
        std::atomic<int> owners { 0 };
        std::vector<std::thread> threads;
        std::vector<qint64> claimed(kManagers, 0);
        for (int i = 0; i < kManagers; ++i) {
            threads.emplace_back([&, i] {
                const MonitoringOwner owner(app.config(), managers[i]->pid());
                start.arrive_and_wait();
                if (owner.claim().owner) {
                    ++owners;
                    claimed[i] = managers[i]->pid();
                }
            });
        }
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(owners.load(), 1);
        const QString named = app.config().read(s("PID"));
        EXPECT_TRUE(std::find(claimed.begin(), claimed.end(), named.toLongLong()) != claimed.end())
            << named.toStdString();
    }
}

} // namespace
