// The window's cycle on a thread of its own, against either engine: its report comes back as
// a value, the window's own connection reads and writes while it imports, and the end of
// the monitoring imports the rest.

#include "core_fixture.h"
#include "cycle_worker.h"
#include "engines.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <gtest/gtest.h>

namespace {

using olm::test::Engine;
using olm::test::line;
using olm::test::scalar;
using olm::test::spoolBytes;
using olm::test::TestDatabase;
using olm::test::writeFile;

class NoCollectors : public olm::CollectorControl {
public:
    int count() override { return 1; }
    bool killAll() override { return false; }
    bool start() override { return true; }
};

// The worker on its thread, as the window runs it.
class WorkerThread {
public:
    WorkerThread(const olm::AppConfig& config)
        : worker(new olm::CycleWorker(config, QCoreApplication::applicationPid(), std::make_unique<NoCollectors>()))
    {
        worker->moveToThread(&thread);
        QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
        thread.start();
    }
    ~WorkerThread()
    {
        thread.quit();
        thread.wait();
    }
    template <typename Slot> void call(Slot slot) { QMetaObject::invokeMethod(worker, slot, Qt::QueuedConnection); }

    QThread thread;
    olm::CycleWorker* worker;
};

// The signal came, also when it came before the wait began.
bool received(QSignalSpy& spy, int timeoutMs)
{
    return !spy.isEmpty() || spy.wait(timeoutMs);
}

class CycleWorkerTest : public ::testing::TestWithParam<Engine> { };

TEST_P(CycleWorkerTest, ImportsOffTheCallersThreadWhileItsConnectionReadsAndWrites)
{
    TestDatabase database(GetParam());
    olm::test::AppFolder app({ { QStringLiteral("DataBase"), database.dataBase() },
        { QStringLiteral("PID"), QString::number(QCoreApplication::applicationPid()) } });
    QStringList lines;
    for (int i = 0; i < 3000; ++i) {
        olm::test::Job job;
        job.job = QString::number(i + 1);
        job.user = QStringLiteral("user%1").arg(i % 40);
        job.printer = QStringLiteral("Laser %1").arg(i % 3);
        lines << line(job);
    }
    writeFile(app.config().spoolFile(), spoolBytes(lines));

    WorkerThread worker(app.config());
    QSignalSpy opened(worker.worker, &olm::CycleWorker::opened);
    QSignalSpy done(worker.worker, &olm::CycleWorker::cycleDone);
    worker.call(&olm::CycleWorker::open);
    ASSERT_TRUE(received(opened, 30000));
    worker.call(&olm::CycleWorker::runCycle);

    // The caller's own connection reads and writes, never failing on the import's lock.
    int reads = 0;
    while (done.isEmpty() && reads < 100000) {
        QSqlQuery q(database.db());
        ASSERT_TRUE(q.exec(QStringLiteral("select count(*) from Impressao"))) << q.lastError().text().toStdString();
        // A statement left open keeps the reader's lock, and SQLite refuses a write of that
        // connection at once rather than wait: windows finish their reads before they write.
        q.finish();
        QSqlQuery w(database.db());
        ASSERT_TRUE(w.exec(QStringLiteral("update Usuario set Usuario_Ativo = 'S' where Usuario_Id = 'Admin'")))
            << w.lastError().text().toStdString();
        ++reads;
        done.wait(1);
    }
    ASSERT_TRUE(received(done, 60000));
    const auto report = done.first().first().value<olm::CycleReport>();
    EXPECT_FALSE(report.error) << report.error->text.toStdString();
    EXPECT_TRUE(report.owner);
    EXPECT_EQ(report.import.imported, 3000);
    EXPECT_EQ(report.registered.users.size(), 40);
    EXPECT_EQ(scalar(database.db(), QStringLiteral("select count(*) from Impressao")).toInt(), 3000);
    EXPECT_GT(reads, 0);
    {
        QSqlQuery mark(database.db());
        mark.prepare(QStringLiteral("update Impressao set Print_Entregue = 'S' where Print_Id = (select min(Print_Id) "
                                    "from Impressao)"));
        EXPECT_TRUE(mark.exec()) << mark.lastError().text().toStdString();
    }

    // What the collector wrote after the last cycle is imported at the end.
    olm::test::Job late;
    late.job = QStringLiteral("9001");
    writeFile(app.config().spoolFile(), spoolBytes({ line(late) }));
    QSignalSpy ended(worker.worker, &olm::CycleWorker::ended);
    worker.call(&olm::CycleWorker::end);
    ASSERT_TRUE(received(ended, 30000));
    const auto end = ended.first().first().value<olm::EndReport>();
    EXPECT_TRUE(end.owner);
    EXPECT_FALSE(end.error);
    EXPECT_EQ(end.imported.imported, 1);
    EXPECT_FALSE(QFile::exists(app.config().spoolFile()));
}

TEST_P(CycleWorkerTest, ADatabaseThatDoesNotOpenIsReportedAndACycleThenSaysSo)
{
    olm::test::AppFolder app({ { QStringLiteral("DataBase"), QStringLiteral("no-such.db") } });
    WorkerThread worker(app.config());
    QSignalSpy failed(worker.worker, &olm::CycleWorker::failed);
    QSignalSpy done(worker.worker, &olm::CycleWorker::cycleDone);
    worker.call(&olm::CycleWorker::open);
    ASSERT_TRUE(received(failed, 10000));
    EXPECT_TRUE(failed.first().first().value<olm::ErrorReport>().text.contains(QStringLiteral("no-such.db")));
    worker.call(&olm::CycleWorker::runCycle);
    ASSERT_TRUE(received(done, 10000));
    EXPECT_TRUE(done.first().first().value<olm::CycleReport>().error);
}

INSTANTIATE_TEST_SUITE_P(Engines, CycleWorkerTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
    [](const auto& info) { return olm::test::engineName(info.param); });

} // namespace
