// What the manager says at its start about the scheduler the collector watches, asked of a
// real cupsd as the manager asks it: through the environment the collector inherits.

#include "cupsd_warnings.h"
#include "private_cupsd.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

namespace {

using olm::WatchedScheduler;

// libcups reads CUPS_SERVER once per thread: each look runs on a fresh one.
WatchedScheduler lookThrough(const olm::test::PrivateCupsd& cupsd)
{
    setenv("CUPS_SERVER", cupsd.socketPath().c_str(), 1);
    WatchedScheduler seen;
    std::thread([&] { seen = olm::lookAtScheduler(); }).join();
    unsetenv("CUPS_SERVER");
    return seen;
}

TEST(SchedulerLook, NamesTheSchedulerAndItsQueuesAndSaysWhenItDoesNotAnswer)
{
    olm::test::PrivateCupsd cupsd;
    cupsd.addQueue("Laser", 0);
    cupsd.addQueue("Jato", 0);
    cupsd.addQueue("Plotter", 0);
    const QString socket = QString::fromStdString(cupsd.socketPath());

    const WatchedScheduler answering = lookThrough(cupsd);
    EXPECT_EQ(answering.address, socket);
    ASSERT_TRUE(answering.queues);
    EXPECT_EQ(*answering.queues, 3);
    EXPECT_EQ(olm::watchedSchedulerLine(answering),
        QStringLiteral("the collector watches 3 queue(s) of the scheduler ") + socket);

    cupsd.stopCupsd();
    const WatchedScheduler silent = lookThrough(cupsd);
    EXPECT_EQ(silent.address, socket);
    EXPECT_FALSE(silent.queues);
    EXPECT_NE(silent.error, 0u);
    const QString line = olm::watchedSchedulerLine(silent);
    EXPECT_TRUE(
        line.startsWith(QStringLiteral("the collector's scheduler ") + socket + QStringLiteral(" does not answer")))
        << line.toStdString();
    EXPECT_TRUE(line.endsWith(QStringLiteral("no queue is watched until it does"))) << line.toStdString();
}

} // namespace
