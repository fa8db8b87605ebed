// Import benchmark: prints its figures, it is not a test.
//
//   olm_import_bench [--engine sqlite|postgresql|both] [--rows N] [--growth N,N]
//                    [--spool-lines N] [--repeats N] [--sqlite3 PATH] [--skip-import]
//                    [--sqlite-analyze] [--pg-work-mem SIZE] [--keep-sqlite FILE]
//
// 1. Import: a spool file of --spool-lines records (default 100,000) through
//    Importer::Importacao, on SQLite next to the same rows written by the sqlite3 shell in
//    one transaction (goal: at least half its rate), and on PostgreSQL.
// 2. Registration (JobStore::registerNewUsersAndPrinters) with --rows job rows (default
//    1,000,000) and the --growth sizes (default 10,000 and 100,000): per call when nothing
//    is new and when one new user and printer appear (goal under 100 ms).
// 3. At --rows job rows: the view of the day (SQL_Controle, 3,000 rows) and every SQL_Imp*
//    query of the catalogue for one month, through QueryModel (goal under 50 ms each). A
//    query that misses its goal gets its plan printed.
//
// PostgreSQL is a private server in a temporary folder (the tests' PrivatePostgres: fsync
// off), stopped by its process id at the end. Its tables are vacuumed and analysed after
// filling, as autovacuum would do; SQLite's are not, as the program never analyses them.
// --sqlite-analyze and --pg-work-mem weigh two remedies for slow queries: statistics for
// SQLite's planner, and a larger sort and hash memory for PostgreSQL's sessions.

#include "db_error.h"
#include "engines.h"
#include "importer.h"
#include "job_store.h"
#include "office.h"
#include "olm_record.h"
#include "profile.h"
#include "query_model.h"
#include "sql_values.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <random>
#include <stdexcept>

using olm::test::Engine;
using olm::test::TestDatabase;

namespace olm::bench {

namespace {

// The three goals only decide the words met and MISSED in the output. A missed goal does not
// change the exit status, since run() returns 0 once it gets to its end. The import ratio meets
// its goal at exactly 0.5, while the two times must stay strictly below theirs.
constexpr double kImportRatioGoal = 0.5;
constexpr double kRegistrationGoalMs = 100;
constexpr double kQueryGoalMs = 50;

// Defaults for what parseOptions() does not find on the command line. The counts read there are at
// least 1, and median() and maximum() depend on that, as they need a non-empty list.
struct Options {
    QList<Engine> engines { Engine::SQLite, Engine::PostgreSQL };
    int rows = 1000000;
    QList<int> growth { 10000, 100000 };
    int spoolLines = 100000;
    int repeats = 3;
    QString sqlite3 = QStringLiteral("sqlite3");
    bool skipImport = false;
    bool sqliteAnalyze = false;
    QString pgWorkMem;
    QString keepSqlite; // where to keep a copy of the big SQLite database, for plans by hand
};

// Wall time on the monotonic clock, so a change of the system time during a run cannot distort it.
// Time spent waiting for the database server or for a child process counts too. An exception from
// the work passes through and leaves no figure.
double msOf(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Takes the list by value, because sorting must not disturb the caller's order: queryBench() still
// reads the first run from its list afterwards. The list must not be empty.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    // An even count averages the two middle values: the 20 timings of registrationBench() give the
    // mean of values[9] and values[10]. With 5 runs the result is values[2].
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double maximum(const QList<double>& values)
{
    return *std::max_element(values.begin(), values.end());
}

// A reader that went away (the output piped into head) ends the run through the normal
// path, so that the private server is stopped and the temporary folders are removed.
void print(const QString& text)
{
    // Flushing after each line makes a closed output show up at the line that meets it, and keeps
    // the finished figures visible while a long step runs.
    if (std::fputs(qPrintable(text + u'\n'), stdout) < 0 || std::fflush(stdout) != 0)
        throw std::runtime_error("the output cannot be written");
}

QString fixed(double value, int decimals = 1)
{
    return QString::number(value, 'f', decimals);
}

QString thousands(qint64 value)
{
    QString digits = QString::number(value);
    // Works from the right, so the positions still to come stay valid after an insertion: 1234567
    // becomes 1234,567 at i = 4 and 1,234,567 at i = 1. The test i > 0 keeps a three-digit number
    // from getting a leading comma.
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, u',');
    return digits;
}

QString verdict(bool met)
{
    return met ? QStringLiteral("met") : QStringLiteral("MISSED");
}

// Ends the run by exception rather than by exit(), so that the destructors of the databases and of
// the temporary folder run before main() prints the text and returns 1.
[[noreturn]] void fail(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}

qint64 countRows(QSqlDatabase& db, const QString& table)
{
    QSqlQuery q(db);
    // The table name is pasted into the statement, so it has to be a name from the code, as in the
    // calls here. COUNT(*) gives one row even for an empty table, hence a failing next() is an
    // error and not a zero.
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table) || !q.next())
        fail(q.lastError().text());
    return q.value(0).toLongLong();
}

QString engineVersion(QSqlDatabase& db, Engine engine)
{
    QSqlQuery q(db);
    // The version is just a label in the report, so a failing query yields a question mark instead
    // of ending the benchmark.
    if (!q.exec(engine == Engine::SQLite ? QStringLiteral("SELECT 'SQLite ' || sqlite_version()")
                                         : QStringLiteral("SHOW server_version"))
        || !q.next())
        return QStringLiteral("?");
    // The SQLite statement puts the engine's name in front itself; SHOW returns the bare version,
    // which gets its name here.
    return engine == Engine::SQLite ? q.value(0).toString() : QStringLiteral("PostgreSQL ") + q.value(0).toString();
}

QString engineLabel(Engine engine)
{
    return QString::fromStdString(olm::test::engineName(engine));
}

// ---- 1. Import ------------------------------------------------------------------------

// The spool file: one record every 0.3 s from 08:00 on, as the collector would write them
// over a long day.
void writeSpoolFile(const Office& office, const QString& path, int lines)
{
    // A fixed seed gives the same sequence of random numbers in each run, which keeps the figures
    // of two runs comparable.
    std::mt19937 random(20240601);
    QByteArray bytes;
    const QDateTime start(QDate(2024, 6, 3), QTime(8, 0));
    // The default 100,000 records at 300 ms cover 30,000 s, from 08:00 to about 16:20. The factor
    // is 300LL because an int product would overflow beyond some 7.1 million lines.
    for (int n = 0; n < lines; ++n)
        bytes += office.spoolLine(random, 1000 + n, start.addMSecs(300LL * n));
    QFile file(path);
    // Opened without the text flag, so the line ends reach the file unaltered; writeShellScript()
    // splits on exactly CR LF.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        fail(QStringLiteral("cannot write ") + path);
}

QString sqlLiteral(const QVariant& value)
{
    // Tested before the type, since a null variant can still carry the string type and would then
    // come out as an empty quoted text instead of NULL.
    if (value.isNull())
        return QStringLiteral("NULL");
    // Doubling the quotes keeps a name such as O'Neil inside its literal: 'O''Neil'. Other types
    // go in unquoted, which suits numbers. A date has to arrive as a string, because a bare
    // 2024-06-03 would be computed as a subtraction and give 2015.
    if (value.metaType().id() == QMetaType::QString)
        return u'\'' + value.toString().replace(u'\'', QStringLiteral("''")) + u'\'';
    return value.toString();
}

// What the importer writes, as a script for the sqlite3 shell: the same rows (same
// parsing, same values, same cut to the column widths), one INSERT each, in one
// transaction.
void writeShellScript(const QString& spoolPath, const QString& scriptPath, const QHash<QString, int>& projects)
{
    QFile spool(spoolPath);
    if (!spool.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read ") + spoolPath);
    const QString text = QString::fromStdString(decodeProfileText(spool.readAll().toStdString()));
    // Read once, so the rows of the script share one reference time.
    const QDateTime now = QDateTime::currentDateTime();
    // Without the explicit transaction the shell would commit after each INSERT, and the
    // comparison would mostly measure those commits.
    QByteArray script = "BEGIN;\n";
    for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        const auto record = parseJobLine(line);
        // A line that does not parse is fatal here instead of being set aside: the shell has to
        // write as many rows as the importer, and importBench() checks that count.
        if (!record)
            fail(QStringLiteral("the generated spool file has a bad line: ") + line);
        JobRow row = jobRowFor(*record, now);
        // The lookup uses the user name in lower case, so the keys of the map must be lower case
        // as well. A user without an entry gets project 1.
        row.Projeto_Id = projects.value(record->pUser.toLower(), 1);
        fitToColumns(row);
        // The order must match the column list of the INSERT below, 14 values for 14 columns. A
        // swapped pair could go unnoticed, as the later check counts rows and does not compare
        // their contents.
        const QVariantList values { row.Print_Name, row.Computer_Id, row.Usuario_Id, row.Print_Document,
            row.Print_Drive, row.Print_Pages, sqlDate(row.Print_Data), sqlDateTime(row.Print_Hora), row.dmPaperSize,
            row.Print_PaperLength, row.Print_PaperWidth, row.Print_Color, row.Print_Duplex, row.Projeto_Id };
        QStringList literals;
        for (const QVariant& v : values)
            literals << sqlLiteral(v);
        script += "INSERT INTO Impressao (Print_Name, Computer_Id, Usuario_Id, Print_Document, Print_Drive,"
                  " Print_Pages, Print_Data, Print_Hora, dmPaperSize, Print_PaperLength, Print_PaperWidth,"
                  " Print_Color, Print_Duplex, Projeto_Id) VALUES ("
            + literals.join(QStringLiteral(", ")).toUtf8() + ");\n";
    }
    script += "COMMIT;\n";
    QFile out(scriptPath);
    if (!out.open(QIODevice::WriteOnly) || out.write(script) != script.size())
        fail(QStringLiteral("cannot write ") + scriptPath);
}

// Reading, decoding and parsing alone, without the database.
double parseOnlyMs(const QString& spoolPath)
{
    int parsed = 0;
    const double ms = msOf([&] {
        QFile file(spoolPath);
        if (!file.open(QIODevice::ReadOnly))
            fail(QStringLiteral("cannot read ") + spoolPath);
        const QString text = QString::fromStdString(decodeProfileText(file.readAll().toStdString()));
        // CR LF stands first in the alternatives, so that it is taken as one line end and not as
        // two. Being static, the pattern is built once, in the first call.
        static const QRegularExpression lineEnd(QStringLiteral("\r\n|\n|\r"));
        const QDateTime now = QDateTime::currentDateTime();
        for (const QString& line : text.split(lineEnd, Qt::SkipEmptyParts))
            if (auto record = parseJobLine(line)) {
                // The row is built for the time it takes and then dropped.
                jobRowFor(*record, now);
                ++parsed;
            }
    });
    // Zero stands for a file in which no line could be parsed; the time of such a run would say
    // nothing about parsing.
    return parsed > 0 ? ms : 0;
}

// Times the importer on a new database per repeat, checks that the rows really arrived, and for
// SQLite goes on to time the shell in the same way. The spool file is shared by the repeats and is
// also the source of the shell's script. parseMs is measured beforehand and merely printed here.
void importBench(Engine engine, const Office& office, const Options& options, const QString& spoolPath,
    const QString& workDir, double parseMs)
{
    QList<double> importMs, importCpuMs;
    QString version;
    for (int r = 0; r < options.repeats; ++r) {
        // Each repeat starts with a new database, so no run pays for the rows or indexes left by
        // the one before.
        TestDatabase db(engine);
        if (version.isEmpty())
            version = engineVersion(db.db(), engine);
        office.writeMasterData(db.db());
        JobStore store(db.db());
        Importer importer(store, QDir(workDir).filePath(QStringLiteral("rejects.txt")));
        ImportResult result;
        // std::clock() counts the processor time of this process. SQLite works inside it and is
        // included, whereas the PostgreSQL server is a process of its own and is not. A large gap
        // to the wall time therefore points to waiting, for the disk or for the server.
        const std::clock_t cpuStart = std::clock();
        importMs << msOf([&] { result = importer.Importacao(spoolPath); });
        importCpuMs << 1000.0 * double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
        // A rate is worth printing only if the whole file got in. The importer's own counts and
        // the table are checked separately, so a wrong count in the result cannot hide missing
        // rows.
        if (result.imported != options.spoolLines || result.rejected != 0
            || countRows(db.db(), QStringLiteral("Impressao")) != options.spoolLines)
            fail(QStringLiteral("the import wrote %1 rows and set %2 lines aside, expected %3")
                     .arg(result.imported)
                     .arg(result.rejected)
                     .arg(options.spoolLines));
    }
    // The median is in milliseconds: 100,000 lines in 2,000 ms make 50,000 rows/s.
    const double importRate = options.spoolLines / (median(importMs) / 1000);
    print(QStringLiteral("[%1] %2").arg(engineLabel(engine), version));
    print(QStringLiteral("  Importacao, %1 lines: median %2 ms of %3 runs (%4 .. %5 ms) = %6 rows/s"
                         " (CPU of this process %7 ms, of which reading and parsing %8 ms)")
              .arg(thousands(options.spoolLines))
              .arg(fixed(median(importMs), 0))
              .arg(options.repeats)
              .arg(fixed(*std::min_element(importMs.begin(), importMs.end()), 0), fixed(maximum(importMs), 0))
              .arg(thousands(qRound64(importRate)))
              .arg(fixed(median(importCpuMs), 0), fixed(parseMs, 0)));
    // The shell can only write to SQLite, so the PostgreSQL part ends with the figures above.
    if (engine != Engine::SQLite)
        return;

    // The same rows through the sqlite3 shell.
    const QString script = QDir(workDir).filePath(QStringLiteral("import.sql"));
    QList<double> shellMs;
    for (int r = 0; r < options.repeats; ++r) {
        TestDatabase db(Engine::SQLite);
        office.writeMasterData(db.db());
        // One script serves all repeats and is written outside the timing. It waits for the first
        // database because the map from users to projects is read from there, after the master
        // data has been put in.
        if (r == 0)
            writeShellScript(spoolPath, script, JobStore(db.db()).projectsByUser());
        QProcess shell;
        shell.setStandardInputFile(script);
        // Error messages join the normal output, so the readAll() below can quote them when the
        // shell fails.
        shell.setProcessChannelMode(QProcess::MergedChannels);
        shellMs << msOf([&] {
            // The time includes starting the shell process. With -bail the shell stops at the
            // first failing statement and returns an error code, instead of going on with the
            // remaining rows.
            shell.start(options.sqlite3, { QStringLiteral("-bail"), db.dataBase() });
            // The limit is ten minutes. The wait also returns false when the program could not be
            // started, for example because of a wrong --sqlite3 path, and errorString() then tells
            // which it was.
            if (!shell.waitForFinished(600000))
                fail(QStringLiteral("sqlite3 did not finish: ") + shell.errorString());
        });
        // The exit status is tested first, since the exit code means nothing after a crash.
        if (shell.exitStatus() != QProcess::NormalExit || shell.exitCode() != 0)
            fail(QStringLiteral("sqlite3 failed: ") + QString::fromLocal8Bit(shell.readAll()));
        if (countRows(db.db(), QStringLiteral("Impressao")) != options.spoolLines)
            fail(QStringLiteral("the sqlite3 shell did not write every row"));
    }
    const double shellRate = options.spoolLines / (median(shellMs) / 1000);
    // Both rates cover the same number of rows: 60,000 rows/s against 100,000 from the shell give
    // 0.6, which meets the goal of 0.5.
    const double ratio = importRate / shellRate;
    print(QStringLiteral("  sqlite3 shell, same rows in one transaction: median %1 ms (%2 .. %3 ms) = %4 rows/s")
              .arg(fixed(median(shellMs), 0))
              .arg(fixed(*std::min_element(shellMs.begin(), shellMs.end()), 0), fixed(maximum(shellMs), 0))
              .arg(thousands(qRound64(shellRate))));
    print(QStringLiteral("  importer / shell = %1 (goal >= %2: %3)")
              .arg(fixed(ratio, 2), fixed(kImportRatioGoal, 1), verdict(ratio >= kImportRatioGoal)));
}

// ---- 2. Registration ------------------------------------------------------------------

struct RegistrationFigures {
    // The figures for one table size, in milliseconds. firstMs is a single timing and is printed
    // without being held against the goal.
    int rows = 0;
    double firstMs = 0;
    double nothingNewMs = 0, nothingNewMaxMs = 0;
    double oneNewMs = 0, oneNewMaxMs = 0;
};

// The number goes into both the printer and the user name, so each call brings one unknown user
// and one unknown printer. The computer stays the same. Neither name may occur in the office's
// master data.
JobRow newcomerJob(int n)
{
    JobRow row;
    row.Print_Name = QStringLiteral("Impressora nova %1").arg(n);
    row.Computer_Id = QStringLiteral("PC-NOVO");
    row.Usuario_Id = QStringLiteral("novo.usuario%1").arg(n);
    row.Print_Document = QStringLiteral("Primeira impressão");
    row.Print_Drive = QStringLiteral("Generic PCL 6");
    row.Print_Hora = QDateTime::currentDateTime();
    // Taken from the time just stored rather than from a second reading of the clock, so date and
    // time agree even around midnight.
    row.Print_Data = row.Print_Hora.date();
    row.dmPaperSize = 9;
    row.Print_Color = row.Print_Duplex = QStringLiteral("N");
    return row;
}

// The order of the steps matters: the calls with nothing to do come first, on the table as it was
// filled, and the newcomers follow. The caller must have written the master data and the jobs
// before. Five extra job rows remain in the table afterwards.
RegistrationFigures registrationBench(QSqlDatabase& db, int rows)
{
    JobStore store(db);
    RegistrationFigures f;
    f.rows = rows;
    Registration created;
    // The first call is timed apart, so that any extra cost it has on a new connection stays out
    // of the median below.
    f.firstMs = msOf([&] { created = store.registerNewUsersAndPrinters(); });
    // Users or printers created here would mean that the filled jobs do not fit the master data,
    // and the later timings would not show what their headings say.
    if (!created.users.isEmpty() || !created.printers.isEmpty())
        fail(QStringLiteral("the office's users and printers were registered already, yet the first call created %1")
                 .arg((created.users + created.printers).join(QStringLiteral(", "))));

    QList<double> nothingNew;
    for (int i = 0; i < 20; ++i)
        nothingNew << msOf([&] { store.registerNewUsersAndPrinters(); });

    QList<double> oneNew;
    for (int n = 1; n <= 5; ++n) {
        const JobRow job = newcomerJob(n);
        // The insertion stays outside the timing. The batch key contains the table size and the
        // number, so the five batches have different keys.
        store.insertBatch(QStringLiteral("bench-newcomer-%1-%2").arg(rows).arg(n).toLatin1(), 1, { job });
        oneNew << msOf([&] { created = store.registerNewUsersAndPrinters(); });
        // Compared as whole lists: a missing name, an additional one or a newcomer left over from
        // the previous round ends the run.
        if (created.users != QStringList { job.Usuario_Id } || created.printers != QStringList { job.Print_Name })
            fail(QStringLiteral("registration of %1 / %2 created %3 / %4")
                     .arg(job.Usuario_Id, job.Print_Name, created.users.join(u','), created.printers.join(u',')));
    }
    f.nothingNewMs = median(nothingNew);
    f.nothingNewMaxMs = maximum(nothingNew);
    f.oneNewMs = median(oneNew);
    f.oneNewMaxMs = maximum(oneNew);
    return f;
}

// Expects the figures in ascending order of size, because the growth line compares the first with
// the last. The column widths of the heading and of the rows have to be changed together.
void printRegistration(const QList<RegistrationFigures>& figures)
{
    print(QStringLiteral("  registerNewUsersAndPrinters (goal < %1 ms):").arg(kRegistrationGoalMs));
    print(QStringLiteral("    %1 %2 %3 %4")
              .arg(QStringLiteral("job rows"), 11)
              .arg(QStringLiteral("first call"), 12)
              .arg(QStringLiteral("nothing new: median (max)"), 28)
              .arg(QStringLiteral("one new user+printer: median (max)"), 36));
    bool met = true;
    for (const auto& f : figures) {
        print(QStringLiteral("    %1 %2 %3 %4")
                  .arg(thousands(f.rows), 11)
                  .arg(fixed(f.firstMs, 2) + QStringLiteral(" ms"), 12)
                  .arg(QStringLiteral("%1 ms (%2)").arg(fixed(f.nothingNewMs, 2), fixed(f.nothingNewMaxMs, 2)), 28)
                  .arg(QStringLiteral("%1 ms (%2)").arg(fixed(f.oneNewMs, 2), fixed(f.oneNewMaxMs, 2)), 36));
        // The medians of both cases must meet the goal at each size in the list. The maxima are
        // shown but not judged, so one slow call does not fail it.
        met = met && f.nothingNewMs < kRegistrationGoalMs && f.oneNewMs < kRegistrationGoalMs;
    }
    // With the default sizes this compares 10,000 rows with 1,000,000, so 100x the rows. A time
    // factor near 1 then shows that the call hardly depends on the size of the table. A single
    // size leaves nothing to compare.
    if (figures.size() > 1) {
        const auto& small = figures.first();
        const auto& big = figures.last();
        print(QStringLiteral("    %1x the rows: nothing new %2x the time, one new %3x")
                  .arg(fixed(double(big.rows) / small.rows, 0))
                  .arg(fixed(big.nothingNewMs / small.nothingNewMs, 2), fixed(big.oneNewMs / small.oneNewMs, 2)));
    }
    print(QStringLiteral("    goal: %1").arg(verdict(met)));
}

// ---- 3. Queries -----------------------------------------------------------------------

struct QueryCase {
    // The parameters stand in the order of the query's definition, with dates still as QDate;
    // scope is the text that describes them in the output.
    QString name;
    QVariantList params;
    QString scope;
};

// The parameters the query model binds, as the engine receives them.
QVariantList boundParams(const QueryDef& def, const QVariantList& params)
{
    QVariantList bound;
    // Values and definitions are paired by position, so there may not be more values than the
    // definition has parameters.
    for (qsizetype i = 0; i < params.size(); ++i)
        bound << (def.params[i].kind == ParamKind::Date ? sqlDate(params[i].toDate()) : params[i]);
    return bound;
}

// The two engines answer differently: SQLite describes its plan without running the query, while
// PostgreSQL with ANALYZE runs it once more and reports real times and buffer use.
QStringList plan(QSqlDatabase& db, Engine engine, const QueryDef& def, const QVariantList& params)
{
    const QVariantList bound = boundParams(def, params);
    QSqlQuery q(db);
    QStringList lines;
    if (engine == Engine::SQLite) {
        if (!q.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + def.text))
            fail(q.lastError().text());
        for (qsizetype i = 0; i < bound.size(); ++i)
            q.bindValue(static_cast<int>(i), bound[i]);
        if (!q.exec())
            fail(q.lastError().text());
        std::map<int, int> depth;
        while (q.next()) {
            // Column 0 is the id of a step, 1 that of its parent and 3 the text. A parent not seen
            // yet counts as depth 0, so a top step gets level 1 and two spaces. If its id is 3, a
            // step with parent 3 gets level 2 and four spaces. This relies on parents being listed
            // before their children.
            const int level = depth[q.value(1).toInt()] + 1;
            depth[q.value(0).toInt()] = level;
            lines << QString(2 * level, u' ') + q.value(3).toString();
        }
    } else {
        // EXPLAIN cannot be prepared: the values (our own dates and user name) go in as
        // literals.
        QString text = def.text;
        // The word boundary keeps a name from matching the beginning of a longer one: a parameter
        // called day would leave :days alone.
        for (qsizetype i = 0; i < bound.size(); ++i)
            text.replace(QRegularExpression(QStringLiteral(":%1\\b").arg(def.params[i].name)),
                u'\'' + bound[i].toString().replace(u'\'', QStringLiteral("''")) + u'\'');
        if (!q.exec(QStringLiteral("EXPLAIN (ANALYZE, BUFFERS) ") + text))
            fail(q.lastError().text());
        while (q.next())
            lines << QStringLiteral("  ") + q.value(0).toString();
    }
    return lines;
}

void queryBench(QSqlDatabase& db, Engine engine, const Office& office, int rows)
{
    // The day of the middle row lies well inside the filled period, so its month can be expected
    // to be full.
    const QDate day = Office::dayOfRow(rows / 2);
    const QDate monthStart(day.year(), day.month(), 1);
    // Going one month ahead and one day back finds the last day whatever the length of the month:
    // 2024-02-01 leads to 2024-03-01 and then to 2024-02-29.
    const QDate monthEnd = monthStart.addMonths(1).addDays(-1);
    // A month cut off at the end of the data would return fewer rows and make the queries look
    // faster than they are.
    if (monthEnd > Office::dayOfRow(rows - 1))
        fail(QStringLiteral("the job table is too small to hold a whole month"));
    const QString month
        = QStringLiteral("%1 to %2").arg(monthStart.toString(Qt::ISODate), monthEnd.toString(Qt::ISODate));

    QList<QueryCase> cases { { QStringLiteral("SQL_Controle"), { day }, day.toString(Qt::ISODate) } };
    for (const QueryDef& def : queryCatalogue()) {
        if (!def.name.startsWith(QStringLiteral("SQL_Imp")))
            continue;
        QueryCase c { def.name, {}, month };
        // A new list per query: the first date parameter takes the start of the month and the
        // second its end. A query may therefore have two dates at most, in that order. A parameter
        // of another kind is filled with a user name.
        QList<QDate> dates { monthStart, monthEnd };
        for (const QueryParam& p : def.params) {
            if (p.kind == ParamKind::Date) {
                c.params << dates.takeFirst();
            } else {
                c.params << office.busiestUser().name;
                c.scope += QStringLiteral(", user ") + office.busiestUser().name;
            }
        }
        cases << c;
    }

    print(QStringLiteral("  queries at %1 job rows, through QueryModel::run (goal < %2 ms each);"
                         " 'bare' = the same statement walked forward-only with QSqlQuery:")
              .arg(thousands(rows))
              .arg(kQueryGoalMs));
    print(QStringLiteral("    %1 %2 %3 %4 %5  %6")
              .arg(QStringLiteral("query"), -16)
              .arg(QStringLiteral("rows"), 7)
              .arg(QStringLiteral("first"), 10)
              .arg(QStringLiteral("median"), 10)
              .arg(QStringLiteral("bare"), 10)
              .arg(QStringLiteral("scope")));
    // Plans are collected while measuring and printed after the last query, so the table of times
    // stays in one piece.
    QList<std::pair<QueryCase, QStringList>> missed;
    QueryModel model;
    for (const QueryCase& c : cases) {
        // Used without a check, as the names come from the catalogue itself. SQL_Controle is the
        // one written by hand and has to exist there.
        const QueryDef& def = *findQuery(c.name);
        QList<double> runs;
        // Five runs with the first one included in the median. It is also printed on its own,
        // since it may find less data in the caches than the later ones.
        for (int r = 0; r < 5; ++r)
            runs << msOf([&] { model.run(db, c.name, c.params); });
        // Has to be read before clear() empties the model.
        const int resultRows = model.rowCount();
        model.clear();

        const QVariantList bound = boundParams(def, c.params);
        QList<double> bare;
        for (int r = 0; r < 3; ++r) {
            // Same text and same values as through the model, so the difference between the two
            // medians is what the model adds. Preparing the statement is part of the time.
            bare << msOf([&] {
                QSqlQuery q(db);
                // Must come before the statement is executed. It lets the driver drop the rows
                // already passed instead of keeping them for going back.
                q.setForwardOnly(true);
                if (!q.prepare(def.text))
                    fail(q.lastError().text());
                for (qsizetype i = 0; i < bound.size(); ++i)
                    q.bindValue(static_cast<int>(i), bound[i]);
                if (!q.exec())
                    fail(q.lastError().text());
                // The rows have to be fetched for a fair time, because SQLite computes them step
                // by step: exec() alone would leave out most of the work.
                while (q.next()) { }
            });
        }
        const double typical = median(runs);
        print(QStringLiteral("    %1 %2 %3 %4 %5  %6%7")
                  .arg(c.name, -16)
                  .arg(thousands(resultRows), 7)
                  .arg(fixed(runs.first()) + QStringLiteral(" ms"), 10)
                  .arg(fixed(typical) + QStringLiteral(" ms"), 10)
                  .arg(fixed(median(bare)) + QStringLiteral(" ms"), 10)
                  .arg(c.scope, typical < kQueryGoalMs ? QString() : QStringLiteral("  MISSED")));
        // The plan is taken at once, while connection, settings and data are still those of the
        // measurement. A median of exactly 50 ms counts as missed.
        if (typical >= kQueryGoalMs)
            missed << std::pair { c, plan(db, engine, def, c.params) };
    }
    for (const auto& [c, lines] : missed) {
        print(QStringLiteral("  plan of %1 (%2):").arg(c.name, c.scope));
        for (const QString& line : lines)
            print(QStringLiteral("  ") + line);
    }
}

// ---- Driver ---------------------------------------------------------------------------

void runEngine(Engine engine, const Office& office, const Options& options, const QString& spoolPath,
    const QString& workDir, double parseMs)
{
    print(QString());
    print(QStringLiteral("==== %1 ====").arg(engineLabel(engine)));
    if (!options.skipImport)
        importBench(engine, office, options, spoolPath, workDir, parseMs);

    // Sorting puts the smallest table first, as printRegistration() expects, and unique() then
    // drops sizes given twice: --growth 10000,1000000 with the default --rows gives two tables,
    // not three.
    QList<int> sizes = options.growth;
    sizes << options.rows;
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    QList<RegistrationFigures> registration;
    for (int size : sizes) {
        // Each size gets a database of its own, which is released at the end of its round.
        TestDatabase db(engine);
        office.writeMasterData(db.db());
        const double fillMs = msOf([&] { office.fillJobs(db.db(), size); });
        QString after;
        if (engine == Engine::PostgreSQL) {
            // What autovacuum does to a table that grew this much: statistics and the
            // visibility map.
            const double vacuumMs = msOf([&] { execute(db.db(), QStringLiteral("VACUUM ANALYZE")); });
            after = QStringLiteral(", VACUUM ANALYZE %1 s").arg(fixed(vacuumMs / 1000));
        }
        print(QStringLiteral("  filled %1 job rows in %2 s%3")
                  .arg(thousands(countRows(db.db(), QStringLiteral("Impressao"))), fixed(fillMs / 1000), after));
        registration << registrationBench(db.db(), size);
        // Small tables serve the registration figures alone; the queries run at the size given by
        // --rows.
        if (size == options.rows) {
            printRegistration(registration);
            if (engine == Engine::SQLite && options.sqliteAnalyze) {
                // Comes after the registration timings, so the new statistics can influence just
                // the queries below.
                const double ms = msOf([&] { execute(db.db(), QStringLiteral("ANALYZE")); });
                print(QStringLiteral("  ANALYZE (--sqlite-analyze) took %1 s").arg(fixed(ms / 1000)));
            }
            if (engine == Engine::PostgreSQL && !options.pgWorkMem.isEmpty()) {
                // The last argument false makes the setting last for the session and not merely
                // for the current transaction. It belongs to this connection, so the queries must
                // go through the same one. set_config() is used because SET does not accept a
                // bound value.
                execute(db.db(), QStringLiteral("SELECT set_config('work_mem', ?, false)"), { options.pgWorkMem });
                print(QStringLiteral("  work_mem of this session: %1 (--pg-work-mem)").arg(options.pgWorkMem));
            }
            queryBench(db.db(), engine, office, size);
            if (engine == Engine::SQLite && !options.keepSqlite.isEmpty()) {
                // QFile::copy() refuses to overwrite, so an older copy has to go first. The copy
                // is taken after the queries and includes the statistics if ANALYZE was asked for.
                QFile::remove(options.keepSqlite);
                if (!QFile::copy(db.dataBase(), options.keepSqlite))
                    fail(QStringLiteral("cannot copy the database to ") + options.keepSqlite);
                print(QStringLiteral("  database kept as ") + options.keepSqlite);
            }
        }
    }
}

QList<int> parseSizes(const QString& text)
{
    QList<int> sizes;
    // Empty parts are skipped, so 10000,,100000 gives two sizes and an empty text gives an empty
    // list. Zero, negative numbers, forms such as 1e6 and values beyond an int end the run.
    for (const QString& part : text.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = part.toInt(&ok);
        if (!ok || n <= 0)
            fail(QStringLiteral("not a row count: ") + part);
        sizes << n;
    }
    return sizes;
}

Options parseOptions(const QStringList& args)
{
    Options o;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        // Moves the loop's own index forward, so the loop does not take the value for an option.
        // The next argument is used whatever it looks like: --rows --growth fails with --growth as
        // a bad row count.
        auto value = [&]() -> QString {
            if (i + 1 >= args.size())
                fail(a + QStringLiteral(" needs a value"));
            return args[++i];
        };
        // Shares the checks of parseSizes(), so the number is at least 1; a list such as 5,6 is
        // refused, and so is an empty text.
        auto number = [&]() {
            const QList<int> n = parseSizes(value());
            if (n.size() != 1)
                fail(a + QStringLiteral(" takes one number"));
            return n.first();
        };
        if (a == u"--engine") {
            const QString e = value();
            if (e == u"sqlite")
                o.engines = { Engine::SQLite };
            else if (e == u"postgresql")
                o.engines = { Engine::PostgreSQL };
            else if (e != u"both")
                fail(QStringLiteral("--engine takes sqlite, postgresql or both"));
        } else if (a == u"--rows") {
            o.rows = number();
        } else if (a == u"--growth") {
            o.growth = parseSizes(value());
        } else if (a == u"--spool-lines") {
            o.spoolLines = number();
        } else if (a == u"--repeats") {
            o.repeats = number();
        } else if (a == u"--sqlite3") {
            o.sqlite3 = value();
        } else if (a == u"--skip-import") {
            o.skipImport = true;
        } else if (a == u"--sqlite-analyze") {
            o.sqliteAnalyze = true;
        } else if (a == u"--pg-work-mem") {
            o.pgWorkMem = value();
        } else if (a == u"--keep-sqlite") {
            o.keepSqlite = value();
        } else {
            fail(QStringLiteral("unknown argument ") + a
                + QStringLiteral("; see the head of bench/import/main.cpp for the options"));
        }
    }
    // Checked after the loop, so the order of the options does not matter. queryBench() needs the
    // month around the middle row to be complete. The --growth sizes may be smaller, since no
    // query is measured on them.
    if (o.rows < 2 * kJobsPerDay * 31)
        fail(QStringLiteral("--rows must hold two whole months: at least %1").arg(2 * kJobsPerDay * 31));
    return o;
}

int run(const QStringList& args)
{
    // Options are checked before anything is created, so a typing error costs no time and leaves
    // nothing behind.
    const Options options = parseOptions(args);
    // The folder is removed with its contents when this object is destroyed, also when an
    // exception leaves run().
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/olm-bench-import-XXXXXX"));
    if (!work.isValid())
        fail(QStringLiteral("cannot create a temporary folder"));
    const Office office;
    const QString spoolPath = work.filePath(QStringLiteral("spoolcapnew.spq"));
    double parseMs = 0;
    // With --skip-import there is no spool file; the path is still passed on, but runEngine() then
    // does not call importBench(), which is what reads it.
    if (!options.skipImport) {
        writeSpoolFile(office, spoolPath, options.spoolLines);
        print(QStringLiteral("spool file: %1 lines, %2 users, %3 printers, %4 MB")
                  .arg(thousands(options.spoolLines))
                  .arg(office.users().size())
                  .arg(office.printers().size())
                  .arg(fixed(QFileInfo(spoolPath).size() / 1e6)));
        // Measured once for both engines, because no database takes part in it.
        parseMs = parseOnlyMs(spoolPath);
    }
    for (Engine engine : options.engines)
        runEngine(engine, office, options, spoolPath, work.path(), parseMs);
    return 0;
}

} // namespace

} // namespace olm::bench

int main(int argc, char** argv)
{
    // Has to exist before the first database connection or child process, as Qt's drivers and
    // QProcess rely on it.
    QCoreApplication app(argc, argv);
    std::signal(SIGPIPE, SIG_IGN); // a closed output is an error of print(), not the end
    // Stays 1 when an exception is caught, so a calling script sees the failure.
    int status = 1;
    try {
        status = olm::bench::run(app.arguments());
    } catch (const olm::DbError& e) {
        std::fprintf(stderr, "olm_import_bench: %s\n", qPrintable(e.text()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "olm_import_bench: %s\n", e.what());
    }
    // Stopped while the application object (and its process machinery) still exists.
    olm::test::stopSharedPostgres();
    return status;
}
