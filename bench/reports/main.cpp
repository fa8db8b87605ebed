// Reports benchmark: prints its figures, it is not a test.
//
//   olm_reports_bench [--engine sqlite|postgresql|both] [--rows N] [--repeats N]
//
// On a year of job rows (1,000,000 by default, about 90,000 in March; see
// bench/charts/year.h), for the month:
// - each summary report's data (SQL_ImpUsuarioR, SQL_ImpSetorR, SQL_ImpProjetoR,
//   SQL_ImpPrint, SQL_ImpPrint2) read to the last row, costs included (goal: 100 ms);
// - each detailed query's first row and all its rows (no goal: it shows whether a first
//   page waits for the whole month);
// - each detailed report's first page as the preview shows it: the query run, the project
//   file read, the page laid out and painted at 120 % (goal: 1 s);
// - each summary report written as PDF, every page (goal: 1 s).
// Each figure is the median of --repeats runs after one warm-up run.

#include "language_context.h"
#include "report_catalogue.h"
#include "report_output.h"
#include "report_rows.h"
#include "year.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>

using olm::test::Engine;

namespace olm::bench {
namespace {

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool report(const char* what, double ms, double goal, const QString& extra = {})
{
    const bool met = ms <= goal;
    std::printf("  %-44s %8.1f ms  (goal %4.0f ms: %s)%s\n", what, ms, goal, met ? "met" : "MISSED",
        extra.isEmpty() ? "" : qPrintable(QStringLiteral("  ") + extra));
    std::fflush(stdout);
    return met;
}

double timed(int repeats, const std::function<void()>& work)
{
    work(); // warm-up: caches and the engine's plans
    QList<double> times;
    for (int i = 0; i < repeats; ++i)
        times << msOf(work);
    return median(times);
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
    // The shipped layouts and texts, read from the source tree.
    i18n::setAppFolder(QStringLiteral(OLM_SOURCE_DIR "/data"));
    i18n::setLanguage(QStringLiteral("pt_BR"));
    const QString project = QStringLiteral(OLM_SOURCE_DIR "/data/report/OlmPrintServer_report.rav");
    const ReportPeriod month { monthStart(), monthEnd() };
    QTemporaryDir out;
    bool allMet = true;

    for (Engine engine : engines) {
        auto db = yearDatabase(engine, rows);
        std::printf("%s, %s to %s:\n", test::engineName(engine).c_str(), qPrintable(month.from.toString(Qt::ISODate)),
            qPrintable(month.to.toString(Qt::ISODate)));
        for (const ReportEntry& entry : reportCatalogue()) {
            if (findQuery(entry.query)->cost == CostShape::Job)
                continue;
            int count = 0;
            const double ms = timed(repeats, [&] {
                ReportRowReader reader(db->db(), entry.query, month.from, month.to);
                count = 0;
                while (reader.next())
                    ++count;
            });
            allMet &= report(
                qPrintable(entry.query + QStringLiteral(" data")), ms, 100, QStringLiteral("%1 rows").arg(count));
        }
        // Where a first page's time goes: the engine's answer up to the first row, then the
        // rest of the month's rows, which the first page must not wait for.
        for (const ReportEntry& entry : reportCatalogue()) {
            if (findQuery(entry.query)->cost != CostShape::Job)
                continue;
            double firstMs = 0;
            int count = 0;
            const double allMs = timed(repeats, [&] {
                QElapsedTimer clock;
                clock.start();
                ReportRowReader reader(db->db(), entry.query, month.from, month.to);
                count = reader.next() ? 1 : 0;
                firstMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
                while (reader.next())
                    ++count;
            });
            std::printf("  %-44s %8.1f ms  (all %d rows: %.1f ms)\n",
                qPrintable(entry.query + QStringLiteral(" first row")), firstMs, count, allMs);
        }
        for (const ReportEntry& entry : reportCatalogue()) {
            if (findQuery(entry.query)->cost != CostShape::Job)
                continue;
            const double ms = timed(repeats, [&] {
                auto document = openReport(db->db(), project, entry.report, month, QStringLiteral("pt_BR"));
                const QSizeF mm = document->page(0).layout.fullRect(QPageLayout::Millimeter).size();
                QImage image(
                    qRound(mm.width() / 25.4 * 96 * 1.2), qRound(mm.height() / 25.4 * 96 * 1.2), QImage::Format_RGB32);
                QPainter painter(&image);
                document->paintPage(painter, 0, QRectF(0, 0, image.width(), image.height()));
            });
            allMet &= report(qPrintable(entry.report + QStringLiteral(" first page")), ms, 1000);
        }
        for (const ReportEntry& entry : reportCatalogue()) {
            if (findQuery(entry.query)->cost == CostShape::Job)
                continue;
            int pages = 0;
            const double ms = timed(repeats, [&] {
                auto document = openReport(db->db(), project, entry.report, month, QStringLiteral("pt_BR"));
                writeReportPdf(*document, out.filePath(entry.report + QStringLiteral(".pdf")));
                pages = document->pagesLaidOut();
            });
            allMet &= report(
                qPrintable(entry.report + QStringLiteral(" PDF")), ms, 1000, QStringLiteral("%1 pages").arg(pages));
        }
    }
    std::printf("%s\n", allMet ? "all goals met" : "some goals MISSED");
    return 0;
}

} // namespace
} // namespace olm::bench

int main(int argc, char* argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int result = olm::bench::run(app.arguments());
    olm::test::stopSharedPostgres();
    return result;
}
