// The installed manager and collector as processes among others: a collector killed under
// the service, two installations on one machine, services started at once on one
// installation, and an owner killed and started again beside another manager.

#include "installed_app.h"
#include "qt_print.h"

#include <QFile>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono_literals;
using olm::test::Database;
using olm::test::fileLines;
using olm::test::InstalledApp;
using olm::test::kStarted;
using olm::test::PrintOptions;
using olm::test::PrivateCupsd;
using olm::test::ServiceRun;
using olm::test::waitFor;

namespace {

QString postScript(const InstalledApp& app)
{
    const QString path = app.scratch(QStringLiteral("two-pages.ps"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write("%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n%%Page: 1 1\nshowpage\n%%Page: 2 2\nshowpage\n%%EOF\n");
    return path;
}

int printAndWait(PrivateCupsd& cupsd, const QString& document, const char* title)
{
    const int id = cupsd.submit("Test1", document.toStdString(), PrintOptions().title(title).user("rita"));
    EXPECT_TRUE(cupsd.waitForJobState(id, "completed", 60s)) << cupsd.jobState(id);
    return id;
}

qsizetype occurrences(const QString& log, const QString& text)
{
    return log.count(text);
}

} // namespace

// The collector killed under the service is running again within seconds, said once, and the
// job printed afterwards is recorded.
TEST(ServiceSupervision, ACollectorKilledIsRunningAgainWithinSecondsAndSaidOnce)
{
    InstalledApp app;
    PrivateCupsd cupsd;
    cupsd.addQueue("Test1", 0);
    const QString document = postScript(app);
    ServiceRun service(app, cupsd, {});
    ASSERT_TRUE(service.waitForLog(kStarted, 30s)) << service.log().toStdString();
    ASSERT_TRUE(waitFor([&] { return app.collectors().size() == 1; }, 10s));

    for (int kill = 1; kill <= 2; ++kill) {
        SCOPED_TRACE(kill);
        const pid_t first = app.collectors().front();
        // Past the first seconds, in which an end counts as a start that failed.
        std::this_thread::sleep_for(6s);
        ::kill(first, SIGKILL);
        // Well inside the 50 s of a cycle.
        ASSERT_TRUE(waitFor(
            [&] {
                const auto now = app.collectors();
                return now.size() == 1 && now.front() != first;
            },
            10s))
            << service.log().toStdString();
        ASSERT_TRUE(waitFor(
            [&] {
                return occurrences(
                           service.log(), QStringLiteral("the collector had ended unexpectedly; collector started"))
                    == kill;
            },
            5s))
            << service.log().toStdString();
    }
    printAndWait(cupsd, document, "Depois");
    const QString spool = app.path(QStringLiteral("jobs/spoolcap.spq"));
    EXPECT_TRUE(waitFor([&] { return fileLines(spool).size() == 1; }, 10s))
        << fileLines(spool).join(u'\n').toStdString();

    service.signal(SIGTERM);
    ASSERT_TRUE(service.waitForExit(60s));
    EXPECT_EQ(occurrences(service.log(), QStringLiteral("ended unexpectedly")), 2) << service.log().toStdString();
    EXPECT_TRUE(app.collectors().empty());
}

// Two installations on one machine: neither the start, the cycle's supervision nor the end
// of one touches the other's collector.
TEST(ServiceSupervision, TwoInstallationsNeverEndEachOthersCollectors)
{
    InstalledApp first(QStringLiteral("OlmPrintServer"));
    InstalledApp second(QStringLiteral("OlmPrintServer"));
    PrivateCupsd cupsd;
    cupsd.addQueue("Test1", 0);

    ServiceRun secondService(second, cupsd, {});
    ASSERT_TRUE(secondService.waitForLog(kStarted, 30s)) << secondService.log().toStdString();
    ASSERT_TRUE(waitFor([&] { return second.collectors().size() == 1; }, 10s));
    const auto secondCollector = second.collectors();

    {
        ServiceRun firstService(first, cupsd, {});
        ASSERT_TRUE(firstService.waitForLog(kStarted, 30s)) << firstService.log().toStdString();
        EXPECT_TRUE(firstService.log().contains(QStringLiteral(", monitoring owner")))
            << firstService.log().toStdString();
        ASSERT_TRUE(waitFor([&] { return first.collectors().size() == 1; }, 10s));
        // Several looks of the supervision.
        std::this_thread::sleep_for(7s);
        EXPECT_EQ(first.collectors().size(), 1u);
        EXPECT_EQ(second.collectors(), secondCollector);
        firstService.signal(SIGTERM);
        ASSERT_TRUE(firstService.waitForExit(60s));
        EXPECT_TRUE(firstService.log().contains(QStringLiteral("stopped; 0 records imported at the end")))
            << firstService.log().toStdString();
    }
    EXPECT_TRUE(first.collectors().empty());
    EXPECT_EQ(second.collectors(), secondCollector) << "the other installation's collector keeps running";
    EXPECT_FALSE(secondService.log().contains(QStringLiteral("ended unexpectedly")))
        << secondService.log().toStdString();
}

// Services started at the same moment on one installation: one owner, one collector.
TEST(ServiceOwnership, ManagersStartedTogetherHaveOneOwner)
{
    InstalledApp app;
    PrivateCupsd cupsd;
    cupsd.addQueue("Test1", 0);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        app.setConfig(QStringLiteral("PID"), QString());
        std::vector<std::unique_ptr<ServiceRun>> services;
        for (int i = 0; i < 3; ++i)
            services.push_back(std::make_unique<ServiceRun>(app, cupsd, QStringList {}));
        int owners = 0;
        pid_t owner = 0;
        for (auto& service : services) {
            ASSERT_TRUE(service->waitForLog(kStarted, 30s)) << service->log().toStdString();
            if (service->log().contains(QStringLiteral(", monitoring owner"))) {
                ++owners;
                owner = service->pid();
            }
        }
        EXPECT_EQ(owners, 1);
        EXPECT_EQ(app.config(QStringLiteral("PID")), QString::number(owner));
        ASSERT_TRUE(waitFor([&] { return app.collectors().size() == 1; }, 10s));
        std::this_thread::sleep_for(4s); // a look of the supervision
        EXPECT_EQ(app.collectors().size(), 1u);
        for (auto& service : services)
            service->signal(SIGTERM);
        for (auto& service : services)
            ASSERT_TRUE(service->waitForExit(60s));
        EXPECT_TRUE(app.collectors().empty());
        EXPECT_EQ(app.config(QStringLiteral("PID")), QString());
    }
}

// The owner killed together with its collector (as a unit's kill does) while another manager
// runs: the owner started again takes the monitoring back, since the process named in PID
// is gone, and the jobs printed meanwhile are imported.
TEST(ServiceOwnership, AKilledOwnerStartedAgainTakesTheMonitoringBackBesideAnotherManager)
{
    InstalledApp app;
    PrivateCupsd cupsd;
    cupsd.addQueue("Test1", 0);
    const QString document = postScript(app);
    auto owner = std::make_unique<ServiceRun>(app, cupsd, QStringList {});
    ASSERT_TRUE(owner->waitForLog(kStarted, 30s)) << owner->log().toStdString();
    ServiceRun other(app, cupsd, {});
    ASSERT_TRUE(other.waitForLog(kStarted, 30s)) << other.log().toStdString();
    EXPECT_TRUE(other.log().contains(QStringLiteral("not the monitoring owner"))) << other.log().toStdString();
    ASSERT_TRUE(waitFor([&] { return app.collectors().size() == 1; }, 10s));
    printAndWait(cupsd, document, "Antes");
    const QString spool = app.path(QStringLiteral("jobs/spoolcap.spq"));
    ASSERT_TRUE(waitFor([&] { return fileLines(spool).size() == 1; }, 10s));

    const pid_t killed = owner->pid();
    owner->signal(SIGKILL);
    ASSERT_TRUE(owner->waitForExit(10s));
    app.stopCollectors();
    EXPECT_EQ(app.config(QStringLiteral("PID")), QString::number(killed));
    // The other manager neither ends nor starts a collector: it is not the owner.
    std::this_thread::sleep_for(4s);
    EXPECT_TRUE(app.collectors().empty());

    ServiceRun restarted(app, cupsd, {});
    ASSERT_TRUE(restarted.waitForLog(kStarted, 30s)) << restarted.log().toStdString();
    EXPECT_TRUE(restarted.log().contains(
        QStringLiteral("monitoring owner, taken over from pid %1, which is no running manager").arg(killed)))
        << restarted.log().toStdString();
    EXPECT_EQ(app.config(QStringLiteral("PID")), QString::number(restarted.pid()));
    ASSERT_TRUE(waitFor([&] { return app.collectors().size() == 1; }, 10s));
    printAndWait(cupsd, document, "Depois");
    ASSERT_TRUE(waitFor([&] { return fileLines(spool).size() >= 2; }, 10s))
        << fileLines(spool).join(u'\n').toStdString();

    restarted.signal(SIGTERM);
    ASSERT_TRUE(restarted.waitForExit(60s));
    EXPECT_TRUE(restarted.log().contains(QStringLiteral("records imported at the end")))
        << restarted.log().toStdString();
    EXPECT_FALSE(QFile::exists(spool));
    Database d(app.dataBase());
    const auto titles = d.rows(QStringLiteral("select Print_Document from Impressao order by Print_Document"));
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_EQ(titles[0][0].toString(), QStringLiteral("Antes"));
    EXPECT_EQ(titles[1][0].toString(), QStringLiteral("Depois"));
    other.signal(SIGTERM);
    ASSERT_TRUE(other.waitForExit(60s));
}
