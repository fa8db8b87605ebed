// A purge while OlmPrintServer --service --once imports into the same database, on SQLite
// and on a private PostgreSQL: whatever the interleaving, every job ends up exactly once,
// either in an archive of a purge or in the table. The service is a real process of the
// program, run from an application folder of the test's own.
//
// The service terminates every collector of the machine by name: CMake gives this program
// the spoolcap resource lock, and it runs only under the machine-wide lock file.

#include "core_fixture.h"
#include "csv_reader.h"
#include "engines.h"
#include "job_purge.h"
#include "period_purge.h"
#include "sql_values.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <iostream>

namespace olm {
namespace {

using test::Engine;

class PurgeWhileTheServiceImports : public ::testing::TestWithParam<Engine> { };

TEST_P(PurgeWhileTheServiceImports, LosesAndDoublesNothing)
{
    test::TestDatabase database(GetParam());
    QTemporaryDir scratch;
    const QString folder = scratch.filePath(QStringLiteral("OlmPrintServer"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/jobs")));
    const QString program = folder + QStringLiteral("/OlmPrintServer");
    ASSERT_TRUE(QFile::copy(QStringLiteral(OLM_MANAGER_PROGRAM), program));
    test::writeFile(folder + QStringLiteral("/config.ini"),
        QStringLiteral("[App]\r\nDataBase=%1\r\nLanguage=pt_BR\r\nPID=\r\nService=\r\n")
            .arg(database.dataBase())
            .toUtf8());

    // Rows of today already there, and a spool file of as many jobs more.
    const int kRows = 3000;
    const QDate today = QDate::currentDate();
    QSet<QString> expected;
    test::execute(database.db(), QStringLiteral("BEGIN"));
    for (int i = 0; i < kRows; ++i) {
        const QString document = QStringLiteral("antes-%1").arg(i);
        database.exec(QStringLiteral("insert into Impressao (Print_Name, Print_Data, Print_Hora, Usuario_Id, "
                                     "Print_Pages, Print_Document) values (?, ?, ?, ?, ?, ?)"),
            { QStringLiteral("hp"), sqlDate(today), sqlDateTime(QDateTime(today, QTime(0, 0))), QStringLiteral("ana"),
                1, document });
        expected.insert(document);
    }
    test::execute(database.db(), QStringLiteral("COMMIT"));
    QStringList lines;
    for (int i = 0; i < kRows; ++i) {
        test::Job job;
        job.job = QString::number(1000 + i);
        job.document = QStringLiteral("spool-%1").arg(i);
        lines << test::line(job);
        expected.insert(job.document);
    }
    test::writeFile(folder + QStringLiteral("/jobs/spoolcap.spq"), test::spoolBytes(lines));

    QProcess service;
    service.setProgram(program);
    service.setArguments({ QStringLiteral("--service"), QStringLiteral("--once") });
    service.setWorkingDirectory(folder);
    service.setProcessChannelMode(QProcess::MergedChannels);
    service.start();
    ASSERT_TRUE(service.waitForStarted(30000)) << service.errorString().toStdString();

    // Today's rows purged again and again while the service runs, and once after.
    const QString archives = scratch.filePath(QStringLiteral("archive"));
    int purges = 0;
    bool running = true;
    while (running) {
        running = service.state() != QProcess::NotRunning;
        runPurge(database.db(), { today, today, archives });
        ++purges;
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(service.state() == QProcess::NotRunning || service.waitForFinished(60000));
    const QString log = QString::fromUtf8(service.readAll());
    EXPECT_EQ(service.exitStatus(), QProcess::NormalExit) << log.toStdString();
    EXPECT_EQ(service.exitCode(), 0) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("%1 records imported").arg(kRows))) << log.toStdString();
    // What the service did not import (it never should) would wait in its folder.
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/jobs/spoolcap.spq")));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/jobs/spoolcapnew.spq")));

    // Every job once: in an archive or still in the table.
    QStringList seen;
    for (const QString& name : QDir(archives).entryList(QDir::Files)) {
        const QList<QStringList> records = test::readArchiveCsv(test::readFile(archives + u'/' + name));
        for (qsizetype r = 1; r < records.size(); ++r)
            seen << records[r].value(8);
    }
    for (const auto& row : test::select(database.db(), QStringLiteral("select Print_Document from Impressao")))
        seen << row.value(0).toString();
    std::cout << "[          ] " << purges << " purges while the service ran; " << seen.size() << " jobs seen"
              << std::endl;
    EXPECT_EQ(seen.size(), expected.size()) << "a job was lost or doubled";
    EXPECT_EQ(QSet<QString>(seen.begin(), seen.end()), expected);
}

INSTANTIATE_TEST_SUITE_P(Engines, PurgeWhileTheServiceImports, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
    [](const auto& info) { return test::engineName(info.param); });

} // namespace
} // namespace olm
