// Export benchmark: prints its figures, it is not a test.
//
//   olm_export_bench [--engine sqlite|postgresql|both] [--rows N] [--repeats N]
//
// On a year of job rows (1,000,000 by default, 300 users; see bench/charts/year.h), the
// period view of one month (about 90,000 rows) as the grid holds it, written as SYLK (goal:
// under 2 s), CSV and XLSX. The read of the view is printed apart; it is not part of the
// export, which writes what the view shows. Each figure is the median of --repeats runs.

#include "db_error.h"
#include "job_grid_model.h"
#include "job_grid_sheet.h"
#include "year.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>

using olm::test::Engine;

namespace olm::bench {
namespace {

constexpr double kSylkGoalMs = 2000;

// Takes the list by value, so sorting leaves the caller's order alone. The list must not be empty.
// With an even count the upper middle value is taken: of 4 values, index 2, the third smallest.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Returns 0 when the SYLK goal was met on each engine run, 1 when it was missed or a view failed
// to load, 2 for an unknown option. Exceptions are left to main.
int run(const QStringList& args)
{
    QList<Engine> engines { Engine::SQLite, Engine::PostgreSQL };
    int rows = kYearRows;
    int repeats = 3;
    for (int i = 1; i < args.size(); ++i) {
        // value() gives an empty string past the end, so an option standing last does not index
        // outside the list.
        const QString value = args.value(i + 1);
        if (args[i] == u"--engine") {
            // Any other word keeps the default list of two engines, which is how "both" works.
            engines = value == u"sqlite" ? QList<Engine> { Engine::SQLite }
                : value == u"postgresql" ? QList<Engine> { Engine::PostgreSQL }
                                         : engines;
            ++i;
        } else if (args[i] == u"--rows") {
            rows = value.toInt();
            ++i;
        } else if (args[i] == u"--repeats") {
            // At least one run, since median() needs a value.
            repeats = std::max(1, value.toInt());
            ++i;
        } else {
            std::fprintf(stderr, "unknown option %s\n", qPrintable(args[i]));
            return 2;
        }
    }
    QTemporaryDir out;
    if (!out.isValid())
        throw std::runtime_error("no temporary folder");
    bool met = true;
    for (Engine engine : engines) {
        auto db = yearDatabase(engine, rows);
        // Declared after db, so the model is destroyed before the database whose connection it
        // names.
        JobGridModel model(JobGrid::Data, db->db().connectionName());
        QEventLoop loop;
        QObject::connect(&model, &JobGridModel::loadFinished, &loop, &QEventLoop::quit);
        QObject::connect(&model, &JobGridModel::loadFailed, &loop, [&loop](const QString& text, const QSqlError&) {
            std::fprintf(stderr, "the period view failed: %s\n", qPrintable(text));
            loop.exit(1);
        });
        double readMs = 0;
        int status = 0;
        // load() reports its end through the signals connected above, so the time runs until the
        // loop ends: quit() makes exec() return 0, a failed load makes it return 1.
        readMs = msOf([&] {
            model.load({ monthStart(), monthEnd() });
            status = loop.exec();
        });
        if (status != 0)
            return 1;
        // Hidden columns are left out, so the sheet has the columns the grid shows.
        QList<int> columns;
        for (int c = 0; c < model.columnCount(); ++c)
            if (!model.isHidden(c))
                columns << c;
        const JobGridSheet sheet(model, columns);
        std::printf("  %s: period view of March read in %.0f ms: %d rows, %d columns\n",
            test::engineName(engine).c_str(), readMs, sheet.rowCount(), sheet.columnCount());
        const struct {
            SheetFormat format;
            const char* name;
        } formats[] = { { SheetFormat::Sylk, "SYLK" }, { SheetFormat::Csv, "CSV" }, { SheetFormat::Xlsx, "XLSX" } };
        for (const auto& f : formats) {
            const QString path = sheetPath(out.filePath(QStringLiteral("OlmPrintServer_report.xls")), f.format);
            QList<double> times;
            // No warm-up run is dropped here: with 3 repeats a slow first write sorts last and the
            // median passes over it.
            for (int r = 0; r < repeats; ++r)
                times << msOf([&] { writeSheet(sheet, f.format, path); });
            const double t = median(times);
            const double mb = QFileInfo(path).size() / 1e6;
            if (f.format == SheetFormat::Sylk) {
                // Only SYLK has a goal. One miss keeps met false for the engines that follow.
                met = met && t < kSylkGoalMs;
                std::printf("    %-4s %7.0f ms, %.1f MB (goal < %.0f ms: %s)\n", f.name, t, mb, kSylkGoalMs,
                    t < kSylkGoalMs ? "met" : "MISSED");
            } else {
                std::printf("    %-4s %7.0f ms, %.1f MB\n", f.name, t, mb);
            }
            std::fflush(stdout);
        }
    }
    return met ? 0 : 1;
}

} // namespace
} // namespace olm::bench

int main(int argc, char** argv)
{
    // Must be set before QApplication is built, which picks the platform then. A value given by
    // the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Writing to a closed pipe then returns an error instead of killing the process, so the server
    // is still stopped below.
    std::signal(SIGPIPE, SIG_IGN);
    int status = 1;
    try {
        status = olm::bench::run(app.arguments());
    } catch (const olm::DbError& e) {
        std::fprintf(stderr, "olm_export_bench: %s\n", qPrintable(e.text()));
    } catch (const olm::ExportError& e) {
        std::fprintf(stderr, "olm_export_bench: %s: %s\n", qPrintable(e.path()), qPrintable(e.reason()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "olm_export_bench: %s\n", e.what());
    }
    // Reached after a caught exception too, when run()'s databases and models are already gone.
    olm::test::stopSharedPostgres();
    return status;
}
