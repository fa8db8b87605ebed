// Benchmark of the interface language: prints its figures, it is not a test.
//
//   olm_languages_bench [--runs N]
//
// The manager's window as the program assembles it (ManagerWindow with its five pages) on
// an installation of its own: a seeded SQLite database and the shipped language files, in a
// temporary folder, offscreen. Each figure is taken --runs times (default 20) per language
// and judged on its median; the worst is printed beside it.
//
// 1. Translating the main window: LoadFormLanguage of frmOPSPrincipal (every component of
//    the window and its pages looked up in the file anew, as the program does it).
// 2. A whole switch, as the language menu does it: config.ini written, the window and the
//    toolkit's texts (grid set, tray, Qt's translations) in the language, the tree texts,
//    the restart notice and the close question (both answered at once by the tests' dialog
//    service, "No" to the close), until the switch returns.
// Each line gives the wall time (median, worst) and the program's processor time (median):
// on a loaded machine the first is mostly waiting for a core.
// 3. A language template of the main window (the lines, without the file dialog).
// Goal for 1 and 2: under 150 ms.

#include "core_fixture.h"
#include "engines.h"
#include "error_handler.h"
#include "fake_dialogs.h"
#include "form_language.h"
#include "frmopsprincipal.h"
#include "language_context.h"
#include "manager_app.h"
#include "manager_window.h"
#include "tdm.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>

namespace olm::bench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr double kGoalMs = 150;

class NoCollectors : public CollectorControl {
public:
    int count() override { return 1; }
    bool killAll() override { return true; }
    bool start() override { return true; }
};

void copyFolder(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    for (const QFileInfo& entry : QDir(from).entryInfoList(QDir::NoDotAndDotDot | QDir::AllEntries)) {
        if (entry.isDir())
            copyFolder(entry.filePath(), QDir(to).filePath(entry.fileName()));
        else
            QFile::copy(entry.filePath(), QDir(to).filePath(entry.fileName()));
    }
}

struct Figures {
    double median = 0;
    double worst = 0;
    double cpuMedian = 0; // processor time of the program: on a loaded machine the wall
                          // time is mostly waiting for a core
};

double medianOf(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

Figures measure(int runs, const std::function<void()>& work)
{
    QList<double> times, cpu;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        const std::clock_t cpuStart = std::clock();
        work();
        cpu << 1000.0 * double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
        times << std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        QCoreApplication::processEvents();
    }
    return { medianOf(times), *std::max_element(times.begin(), times.end()), medianOf(cpu) };
}

void print(const char* what, const QString& language, const Figures& f, bool judged)
{
    std::printf("%-34s %-6s median %7.2f ms  worst %7.2f ms  cpu %7.2f ms%s\n", what, qPrintable(language), f.median,
        f.worst, f.cpuMedian,
        !judged                  ? ""
            : f.median < kGoalMs ? "  (goal < 150 ms: met)"
                                 : "  (goal < 150 ms: MISSED)");
    std::fflush(stdout);
}

int run(int runs)
{
    test::TestDatabase database(test::Engine::SQLite);
    test::AppFolder app({ { QStringLiteral("DataBase"), database.dataBase() },
        { QStringLiteral("Language"), QStringLiteral("pt_BR") }, { QStringLiteral("PID"), QString() } });
    copyFolder(QStringLiteral(OLM_SOURCE_DIR "/data/language"), app.path(QStringLiteral("language")));
    Tdm tdm(app.config());
    if (tdm.create() != Tdm::Outcome::Ready) {
        std::fprintf(stderr, "the installation did not start: %s\n", qPrintable(tdm.message()));
        return 1;
    }
    i18n::setAppFolder(app.config().appFolder);
    i18n::setLanguage(QStringLiteral("pt_BR"));
    test::FakeDialogs dialogs;
    ErrorHandler errors(dialogs);
    ManagerWindow window(
        tdm, dialogs, errors, true, [] { return std::make_unique<NoCollectors>(); }, [] { return QStringList(); });
    TfrmOPSPrincipal& main = window.manager().window();
    main.show();
    QCoreApplication::processEvents();
    std::printf("components of the main window: %lld template lines\n",
        static_cast<long long>(languageTemplateLines(&main).size()));

    for (const char* code : { "pt_BR", "en", "es" }) {
        const QString language = QString::fromLatin1(code);
        print("translate the main window", language, measure(runs, [&] { LoadFormLanguage(language, &main); }), true);
    }
    for (const char* code : { "en", "es", "pt_BR" }) {
        const QString language = QString::fromLatin1(code);
        const Figures f = measure(runs, [&] {
            dialogs.answers = { DialogButton::Ok, DialogButton::No };
            window.switchLanguage(language);
            main.show(); // back from the tray for the next run; timed with it
        });
        print("whole switch (menu item to return)", language, f, true);
    }
    print("template of the main window", QStringLiteral("-"),
        measure(runs, [&] { (void)languageTemplateLines(&main); }), false);
    return 0;
}

} // namespace
} // namespace olm::bench

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int runs = 20;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = std::max(1, args[++i].toInt());
        else {
            std::fprintf(stderr, "usage: olm_languages_bench [--runs N]\n");
            return 2;
        }
    }
    return olm::bench::run(runs);
}
