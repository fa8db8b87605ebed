// Charts benchmark: prints its figures, it is not a test.
//
//   olm_charts_bench [--engine sqlite|postgresql|both] [--rows N] [--repeats N]
//
// On a year of job rows (1,000,000 by default, 300 users; see year.h), a month's chart of
// pages per user and per sector: the query with its look-up, the bars handed to the chart,
// and the chart painted at the size of the main window's page (goal: under 200 ms in all).
// Each figure is the median of --repeats runs after one warm-up run.

#include "bar_chart.h"
#include "chart_queries.h"
#include "db_error.h"
#include "year.h"

#include <QApplication>
#include <QImage>
#include <algorithm>
#include <csignal>

using olm::test::Engine;

namespace olm::bench {
namespace {

constexpr double kGoalMs = 200;

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int run(const QStringList& args)
{
    QList<Engine> engines { Engine::SQLite, Engine::PostgreSQL };
    int rows = kYearRows;
    int repeats = 5;
    for (int i = 1; i < args.size(); ++i) {
        const QString value = args.value(i + 1);
        if (args[i] == u"--engine") {
            engines = value == u"sqlite" ? QList<Engine> { Engine::SQLite }
                : value == u"postgresql" ? QList<Engine> { Engine::PostgreSQL }
                                         : engines;
            ++i;
        } else if (args[i] == u"--rows") {
            rows = value.toInt();
            ++i;
        } else if (args[i] == u"--repeats") {
            repeats = std::max(1, value.toInt());
            ++i;
        } else {
            std::fprintf(stderr, "unknown option %s\n", qPrintable(args[i]));
            return 2;
        }
    }
    bool allMet = true;
    for (Engine engine : engines) {
        auto db = yearDatabase(engine, rows);
        BarChart chart;
        chart.resize(1000, 414);
        chart.show();
        for (ChartKind kind : { ChartKind::Users, ChartKind::Sectors }) {
            QList<double> query, bars, paint, total;
            int count = 0;
            for (int r = 0; r <= repeats; ++r) {
                QList<ChartBar> read;
                const double q = msOf([&] { read = readChartBars(db->db(), kind, monthStart(), monthEnd()); });
                const double b = msOf([&] {
                    QList<BarChart::Bar> shown;
                    for (const ChartBar& bar : read)
                        shown << BarChart::Bar { bar.label, bar.pages };
                    chart.setBars(shown);
                    chart.setTitleLines({ QStringLiteral("Impressão por Usuários"),
                        QStringLiteral("Período: 01/03/2024 a 31/03/2024") });
                });
                QImage image;
                const double p = msOf([&] { image = chart.picture(); });
                count = static_cast<int>(read.size());
                if (r == 0)
                    continue; // warm-up
                query << q;
                bars << b;
                paint << p;
                total << q + b + p;
            }
            const double t = median(total);
            allMet = allMet && t < kGoalMs;
            std::printf("  %s, %s chart of March (%d bars): query %.1f ms, bars %.1f ms, painting %.1f ms, "
                        "total %.1f ms (goal < %.0f ms: %s)\n",
                test::engineName(engine).c_str(), kind == ChartKind::Users ? "user" : "sector", count, median(query),
                median(bars), median(paint), t, kGoalMs, t < kGoalMs ? "met" : "MISSED");
            std::fflush(stdout);
        }
    }
    return allMet ? 0 : 1;
}

} // namespace
} // namespace olm::bench

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    int status = 1;
    try {
        status = olm::bench::run(app.arguments());
    } catch (const olm::DbError& e) {
        std::fprintf(stderr, "olm_charts_bench: %s\n", qPrintable(e.text()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "olm_charts_bench: %s\n", e.what());
    }
    olm::test::stopSharedPostgres();
    return status;
}
