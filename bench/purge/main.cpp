// Purge benchmark: prints its figures, it is not a test.
//
//   olm_purge_bench [--engine sqlite|postgresql|both] [--rows N] [--rest N] [--no-archive]
//
// A job table of --rows rows (default 1,000,000) spread evenly over the year 2023 and --rest
// rows (default 100,000) after it, 300 users, is purged of the year through the program's
// own purge (runPurge: the archive to CSV and the deletion in one transaction, then the
// compaction). Printed: the time of each step, the database's size before and after, its
// integrity check, and the rows and pages left against those counted before. Goals: the
// purge (archive, deletion, compaction) under 60 s, and on SQLite a file within 10 % of a
// fresh database loaded with the rest alone.
//
// PostgreSQL is the tests' private server in a temporary folder (fsync off), stopped by its
// process id at the end; its integrity check is amcheck's bt_index_check over the job
// table's indexes when the extension can be created.

#include "connection.h"
#include "db_error.h"
#include "engines.h"
#include "job_purge.h"
#include "period_purge.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <stdexcept>

using olm::test::Engine;
using olm::test::TestDatabase;

namespace olm::bench {

namespace {

constexpr double kPurgeGoalMs = 60000;
constexpr double kSizeGoal = 0.10;
constexpr int kUsers = 300;
const QDate kYearStart(2023, 1, 1);
const QDate kYearEnd(2023, 12, 31);

struct Options {
    QList<Engine> engines { Engine::SQLite, Engine::PostgreSQL };
    qint64 rows = 1000000;
    qint64 rest = 100000;
    bool archive = true;
};

[[noreturn]] void fail(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}

void print(const QString& text)
{
    if (std::fputs(qPrintable(text + u'\n'), stdout) < 0 || std::fflush(stdout) != 0)
        throw std::runtime_error("the output cannot be written");
}

double msOf(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

QString thousands(qint64 value)
{
    QString digits = QString::number(value);
    for (qsizetype i = digits.size() - 3; i > (value < 0 ? 1 : 0); i -= 3)
        digits.insert(i, u',');
    return digits;
}

QString megabytes(qint64 bytes)
{
    return QString::number(bytes / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

QString verdict(bool met)
{
    return met ? QStringLiteral("met") : QStringLiteral("MISSED");
}

void exec(QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        fail(q.lastError().text() + QStringLiteral("\n") + sql);
}

QVariantList row(QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next())
        fail(q.lastError().text() + QStringLiteral("\n") + sql);
    QVariantList values;
    for (int i = 0; i < q.record().count(); ++i)
        values << q.value(i);
    return values;
}

// `count` job rows spread evenly over `days` days from `first` on, office hours, 300 users,
// a dozen printers. Generated inside the engine: the load is not what is measured.
void fillJobs(QSqlDatabase& db, Engine engine, const QDate& first, int days, qint64 count)
{
    const QString n = QString::number(count);
    const QString d = QString::number(days);
    const QString f = first.toString(Qt::ISODate);
    const QString columns = QStringLiteral(
        "Print_Name, Print_Drive, Print_Data, Print_Hora, Usuario_Id, Print_Pages, Print_Document, Computer_Id, "
        "dmPaperSize, Print_Color, Print_Duplex, Print_PaperLength, Print_PaperWidth, Projeto_Id");
    // Row i falls on day i * days / count; its second of the day walks 08:00 to 18:00.
    const QString day = QStringLiteral("(i * %1 / %2)").arg(d, n);
    const QString second = QStringLiteral("(28800 + (i * 36000 * %1 / %2) %% 36000)")
                               .arg(d, n)
                               .replace(QStringLiteral("%%"), QStringLiteral("%"));
    const QString values = QStringLiteral(
        "'Impressora ' || (i %% 12), 'Driver PCL 6', %1, %2, 'usuario' || (i * 7 %% %3), 1 + (i * 13 %% 20), "
        "'Documento ' || i || '.pdf', 'PC-' || (i %% %3), CASE WHEN i %% 10 = 0 THEN 1 ELSE 9 END, "
        "CASE WHEN i %% 5 = 0 THEN 'S' ELSE 'N' END, 'N', 2970, 2100, 1 + i %% 5");
    QString sql;
    if (engine == Engine::SQLite) {
        QString v = values;
        v.replace(QStringLiteral("%%"), QStringLiteral("%"));
        v = v.arg(QStringLiteral("date('%1', '+' || %2 || ' days')").arg(f, day),
            QStringLiteral("datetime('%1', '+' || %2 || ' days', '+' || %3 || ' seconds')").arg(f, day, second),
            QString::number(kUsers));
        sql = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1 - 1) "
                             "INSERT INTO Impressao (%2) SELECT %3 FROM n")
                  .arg(n, columns, v);
    } else {
        QString v = values;
        v.replace(QStringLiteral("%%"), QStringLiteral("%"));
        v = v.arg(QStringLiteral("DATE '%1' + %2::int").arg(f, day),
            QStringLiteral("(DATE '%1' + %2::int) + make_interval(secs => %3)").arg(f, day, second),
            QString::number(kUsers));
        sql = QStringLiteral("INSERT INTO Impressao (%1) SELECT %2 FROM generate_series(0::bigint, %3 - 1) AS i")
                  .arg(columns, v, n);
    }
    exec(db, sql);
}

qint64 sizeOf(QSqlDatabase& db, Engine engine)
{
    if (engine == Engine::SQLite)
        return QFileInfo(db.databaseName()).size();
    return row(db, QStringLiteral("SELECT pg_total_relation_size('impressao')")).value(0).toLongLong();
}

QString integrity(QSqlDatabase& db, Engine engine)
{
    if (engine == Engine::SQLite)
        return row(db, QStringLiteral("PRAGMA integrity_check")).value(0).toString();
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("CREATE EXTENSION IF NOT EXISTS amcheck")))
        return QStringLiteral("not checked (amcheck: %1)").arg(q.lastError().text());
    if (!q.exec(QStringLiteral("SELECT c.relname FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid "
                               "WHERE i.indrelid = 'impressao'::regclass")))
        fail(q.lastError().text());
    QStringList indexes;
    while (q.next())
        indexes << q.value(0).toString();
    for (const QString& index : indexes) {
        QSqlQuery check(db);
        if (!check.exec(QStringLiteral("SELECT bt_index_check('%1'::regclass, true)").arg(index)))
            return QStringLiteral("%1: %2").arg(index, check.lastError().text());
    }
    return QStringLiteral("ok (bt_index_check with heap check on %1 indexes)").arg(indexes.size());
}

struct Totals {
    qint64 rows = 0;
    qint64 pages = 0;
};

Totals rest(QSqlDatabase& db)
{
    const auto v = row(db,
        QStringLiteral("SELECT count(*), sum(Print_Pages) FROM Impressao WHERE Print_Data > '%1'")
            .arg(kYearEnd.toString(Qt::ISODate)));
    return { v.value(0).toLongLong(), v.value(1).toLongLong() };
}

bool runEngine(Engine engine, const Options& options)
{
    print(QStringLiteral("== %1: %2 job rows over 2023 out of %3, %4 users")
              .arg(QString::fromStdString(test::engineName(engine)), thousands(options.rows),
                  thousands(options.rows + options.rest))
              .arg(kUsers));
    TestDatabase database(engine);
    QSqlDatabase& db = database.db();
    const int restDays = 36;
    const double loadMs = msOf([&] {
        fillJobs(db, engine, kYearStart, kYearStart.daysTo(kYearEnd) + 1, options.rows);
        fillJobs(db, engine, kYearEnd.addDays(1), restDays, options.rest);
        if (engine == Engine::PostgreSQL)
            exec(db, QStringLiteral("VACUUM ANALYZE Impressao")); // as autovacuum would have
    });
    const Totals restBefore = rest(db);
    const qint64 sizeBefore = sizeOf(db, engine);
    print(QStringLiteral("load:        %1 ms (not part of the purge); size %2; the rest: %3 rows, %4 pages")
              .arg(loadMs, 0, 'f', 0)
              .arg(megabytes(sizeBefore), thousands(restBefore.rows), thousands(restBefore.pages)));

    PeriodJobs counted;
    const double countMs = msOf([&] { counted = periodJobs(db, kYearStart, kYearEnd); });
    print(QStringLiteral("count:       %1 ms (%2 rows, %3 pages: the question's figures)")
              .arg(countMs, 0, 'f', 0)
              .arg(thousands(counted.rows), thousands(counted.pages)));

    QTemporaryDir archive;
    PurgeOutcome outcome;
    const double purgeMs = msOf([&] {
        outcome = runPurge(
            db, { kYearStart, kYearEnd, options.archive ? archive.filePath(QStringLiteral("archive")) : QString() });
    });
    print(QStringLiteral("delete:      %1 ms (%2 rows, %3 pages%4)")
              .arg(outcome.deleteMs)
              .arg(thousands(outcome.deleted.rows), thousands(outcome.deleted.pages),
                  options.archive
                      ? QStringLiteral(", archived with them: %1").arg(megabytes(QFileInfo(outcome.archiveFile).size()))
                      : QStringLiteral(", no archive")));
    print(QStringLiteral("compaction:  %1 ms%2")
              .arg(outcome.compactMs)
              .arg(outcome.compactionFailed ? QStringLiteral(" FAILED: ") + *outcome.compactionFailed : QString()));
    print(QStringLiteral("purge total: %1 ms (goal under %2 ms: %3)")
              .arg(purgeMs, 0, 'f', 0)
              .arg(kPurgeGoalMs, 0, 'f', 0)
              .arg(verdict(purgeMs < kPurgeGoalMs)));

    const qint64 sizeAfter = sizeOf(db, engine);
    const QString check = integrity(db, engine);
    const Totals restAfter = rest(db);
    const qint64 left = row(db, QStringLiteral("SELECT count(*) FROM Impressao")).value(0).toLongLong();
    const bool restKept
        = restAfter.rows == restBefore.rows && restAfter.pages == restBefore.pages && left == restBefore.rows;
    const bool deletedAll = outcome.deleted.rows == counted.rows && counted.rows == options.rows;
    print(QStringLiteral("size:        %1 before, %2 after").arg(megabytes(sizeBefore), megabytes(sizeAfter)));
    print(QStringLiteral("integrity:   %1").arg(check));
    print(QStringLiteral("the rest:    %1 rows, %2 pages left (%3); the year's %4 rows all deleted: %5")
              .arg(thousands(restAfter.rows), thousands(restAfter.pages),
                  restKept ? QStringLiteral("unchanged") : QStringLiteral("CHANGED"), thousands(options.rows),
                  deletedAll ? QStringLiteral("yes") : QStringLiteral("NO")));

    bool met = purgeMs < kPurgeGoalMs && restKept && deletedAll && !outcome.compactionFailed;
    if (engine == Engine::SQLite) {
        TestDatabase fresh(engine);
        fillJobs(fresh.db(), engine, kYearEnd.addDays(1), restDays, options.rest);
        const qint64 freshSize = sizeOf(fresh.db(), engine);
        const double over = double(sizeAfter - freshSize) / double(freshSize);
        const bool sizeMet = std::abs(over) <= kSizeGoal;
        print(QStringLiteral("fresh load of the rest: %1; the purged file is %2 % off it (goal within %3 %: %4)")
                  .arg(megabytes(freshSize))
                  .arg(over * 100, 0, 'f', 1)
                  .arg(kSizeGoal * 100, 0, 'f', 0)
                  .arg(verdict(sizeMet)));
        met = met && sizeMet;
    }
    met = met && check.startsWith(QStringLiteral("ok"));
    return met;
}

int run(const QStringList& arguments)
{
    Options options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        auto next = [&]() -> QString {
            if (i + 1 >= arguments.size())
                fail(a + QStringLiteral(" needs a value"));
            return arguments[++i];
        };
        if (a == QLatin1String("--engine")) {
            const QString e = next();
            if (e == QLatin1String("sqlite"))
                options.engines = { Engine::SQLite };
            else if (e == QLatin1String("postgresql"))
                options.engines = { Engine::PostgreSQL };
            else if (e != QLatin1String("both"))
                fail(QStringLiteral("unknown engine ") + e);
        } else if (a == QLatin1String("--rows")) {
            options.rows = next().toLongLong();
        } else if (a == QLatin1String("--rest")) {
            options.rest = next().toLongLong();
        } else if (a == QLatin1String("--no-archive")) {
            options.archive = false;
        } else {
            fail(QStringLiteral("unknown option ") + a);
        }
    }
    if (options.rows <= 0 || options.rest <= 0)
        fail(QStringLiteral("--rows and --rest must be positive"));
    bool all = true;
    for (Engine engine : options.engines)
        all = runEngine(engine, options) && all;
    print(all ? QStringLiteral("all goals met") : QStringLiteral("SOME GOALS MISSED"));
    return all ? 0 : 1;
}

} // namespace

} // namespace olm::bench

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    int status = 1;
    try {
        status = olm::bench::run(app.arguments());
    } catch (const olm::DbError& e) {
        std::fprintf(stderr, "olm_purge_bench: %s\n", qPrintable(e.text()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "olm_purge_bench: %s\n", e.what());
    }
    // Stopped while the application object (and its process machinery) still exists.
    olm::test::stopSharedPostgres();
    return status;
}
