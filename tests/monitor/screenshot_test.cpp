// The window with rows on a real X server, saved as a picture for a person to look at
// (OLM_SCREENSHOT_DIR, else the build folder).

#include "frmolmprintmonitor.h"
#include "job_list_model.h"
#include "printer_changes_cups.h"
#include "private_cupsd.h"

#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

namespace olm {
namespace {

using namespace std::chrono_literals;
using test::PrintOptions;

struct NoDialogs : Dialogs {
    DialogButton message(QWidget*, DialogKind, const QString&, const QList<DialogButton>&, DialogButton) override
    {
        return DialogButton::Ok;
    }
    std::optional<QString> input(QWidget*, const QString&, const QString&, const QString&, bool) override
    {
        return std::nullopt;
    }
};

TEST(MonitorScreenshot, TheWindowWithRowsUnderX)
{
    test::PrivateCupsd cupsd;
    cupsd.addQueue("Reception", 0);
    cupsd.addQueue("Accounting-Laser", 0);
    NoDialogs dialogs;
    TfrmOlmPrintMonitor window(dialogs, [&] {
        CupsChangeSourceOptions options;
        options.server = cupsd.server();
        options.busAddress = cupsd.busAddress();
        std::vector<std::unique_ptr<PrinterChangeSource>> sources;
        sources.push_back(createCupsChangeSource(options));
        return sources;
    });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QElapsedTimer timer;
    timer.start();
    while (window.monitor()->MonitoredPrinters().size() < 2 && timer.elapsed() < 60000)
        QTest::qWait(20);
    const std::string pdf = std::string(OLM_CUPS_TEST_DATA) + "/three-pages.pdf";
    cupsd.submit("Reception", pdf, PrintOptions().title("Quarterly report.pdf").user("alice").media("A4"));
    cupsd.submit("Accounting-Laser", pdf,
        PrintOptions().title("Invoice 2026-118").user("bob").copies(2).sides("two-sided-long-edge").colorMode("color"));
    const int cancelled
        = cupsd.submit("Reception", pdf, PrintOptions().title("Draft").user("carol").holdSeconds(30).media("Letter"));
    ASSERT_TRUE(cupsd.waitForJobState(cancelled, "processing", 20s));
    cupsd.cancel(cancelled);
    while (window.model()->rowCount() < 3 && timer.elapsed() < 60000)
        QTest::qWait(20);
    ASSERT_EQ(window.model()->rowCount(), 3);
    QTest::qWait(300);

    const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
    ASSERT_FALSE(shot.isNull());
    const QString folder = qEnvironmentVariable("OLM_SCREENSHOT_DIR", QDir::currentPath());
    QDir().mkpath(folder);
    ASSERT_TRUE(shot.save(folder + "/monitor-window.png"));

    // The list is white under the rows, the strip dark: the Carbon look leaves the jobs
    // black on white.
    const auto* list = window.findChild<QTableView*>("ListView1");
    const QPoint belowRows = list->viewport()->mapTo(&window, QPoint(50, list->viewport()->height() - 5));
    EXPECT_EQ(shot.pixelColor(belowRows * shot.devicePixelRatio()), QColor(Qt::white));
    const QColor strip = shot.pixelColor(QPoint(300, window.height() - 3) * shot.devicePixelRatio());
    EXPECT_LT(strip.lightness(), 80);

    // The columns past the first screen: scrolled to the right end.
    auto* bar = list->horizontalScrollBar();
    bar->setValue(bar->maximum());
    QTest::qWait(300);
    const QImage right = window.screen()->grabWindow(window.winId()).toImage();
    ASSERT_TRUE(right.save(folder + "/monitor-window-right.png"));
}

} // namespace
} // namespace olm
