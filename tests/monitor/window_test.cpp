// The monitor's window: its list model on its own, and the window over a private cupsd.

#include "activity_indicator.h"
#include "fake_change_source.h"
#include "frmolmprintmonitor.h"
#include "job_list_model.h"
#include "monitor_dialogs.h"
#include "printer_changes_cups.h"
#include "private_cupsd.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QToolTip>
#include <functional>
#include <gtest/gtest.h>
#include <span>
#include <unistd.h>

namespace olm {
namespace {

using namespace std::chrono_literals;
using test::FakeChangeSource;
using test::PrintOptions;
using test::PrivateCupsd;

std::string dataFile(const char* name)
{
    return std::string(OLM_CUPS_TEST_DATA) + "/" + name;
}

TJobInformation snapshot(std::uint32_t id, TJobStatus status, std::uint32_t duplex = 1, std::uint32_t color = 1)
{
    // Snapshots are only made by the engine: run one notification through a monitor.
    std::vector<WatchedPrinter> printers { { "P", "", "", "" } };
    TJobInformation result;
    auto monitor = TPrintMonitor::CreateMonitor(printers, 0, [&](const TJobInformation& i) { result = i; });
    DevMode dm;
    dm.dmDuplex = static_cast<std::int16_t>(duplex);
    dm.dmColor = static_cast<std::int16_t>(color);
    dm.dmPaperLength = -5;
    NotifyEntry bits;
    bits.field = jobnotify::Status;
    bits.jobId = id;
    bits.number = status == jsPaused ? jobstatus::Paused : jobstatus::Printing;
    NotifyEntry mode;
    mode.field = jobnotify::DevMode;
    mode.jobId = id;
    mode.devMode = dm;
    std::uint32_t flags = status == jsCompleted ? printerchange::DeleteJob
        : status == jsAborted                   ? printerchange::DeleteJob | printerchange::JobAborted
                                                : printerchange::SetJob;
    monitor->ProcessNotification({ flags, { bits, mode } });
    return result;
}

QString cell(const QAbstractItemModel& model, int row, int column)
{
    return model.data(model.index(row, column), Qt::DisplayRole).toString();
}

TEST(JobListModel, CellTextsFollowTheCodes)
{
    const char* statuses[] = { "None", "New", "Processing", "Paused", "Resumed", "Aborted", "Completed", "Error" };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(JobListModel::statusText(static_cast<TJobStatus>(i)), QString::fromLatin1(statuses[i]));
    struct Code {
        std::uint32_t code;
        const char* duplex;
        const char* color;
    };
    // Codes the device mode does not name (0 when it does not carry the value) stay empty.
    const Code codes[]
        = { { 0, "", "" }, { 1, "N", "N" }, { 2, "S", "S" }, { 3, "S", "" }, { 4, "", "" }, { 0xFFFFFFFF, "", "" } };
    for (const Code& c : codes) {
        EXPECT_EQ(JobListModel::duplexText(c.code), QString::fromLatin1(c.duplex)) << c.code;
        EXPECT_EQ(JobListModel::colorText(c.code), QString::fromLatin1(c.color)) << c.code;
    }
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    const QString date = JobListModel::dateText(when);
    const QString time = JobListModel::timeText(when);
    ASSERT_EQ(date.size(), 10);
    ASSERT_EQ(time.size(), 8);
    EXPECT_EQ(date.left(4), "2026");
    EXPECT_EQ(date.mid(5, 2), "03");
    EXPECT_EQ(date.right(2), "04");
    EXPECT_EQ(date[4], date[7]);
    EXPECT_FALSE(date[4].isDigit());
    EXPECT_EQ(time.left(2), "05");
    EXPECT_EQ(time.mid(3, 2), "06");
    EXPECT_EQ(time.right(2), "07");
}

TEST(JobListModel, RowsAreAppendedAndTheOldestDroppedInBlocksBeyondTheBound)
{
    JobListModel model(nullptr, 100);
    const QDateTime stamp = QDateTime::currentDateTime();
    model.appendBatch({ snapshot(1, jsCompleted, 2, 2), snapshot(2, jsAborted, 0, 0) }, stamp);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(cell(model, 0, 2), "Completed");
    EXPECT_EQ(cell(model, 0, 3), "1");
    EXPECT_EQ(cell(model, 0, 16), "4294967291"); // a paper length of -5, widened as the spooler gives it
    EXPECT_EQ(cell(model, 0, 18), "S");
    EXPECT_EQ(cell(model, 0, 19), "S");
    EXPECT_EQ(cell(model, 1, 2), "Aborted");
    EXPECT_EQ(cell(model, 1, 18), "");
    EXPECT_EQ(cell(model, 1, 13), "Portrait");
    EXPECT_EQ(cell(model, 1, 0), JobListModel::dateText(stamp));

    std::vector<TJobInformation> more;
    for (std::uint32_t id = 3; id <= 100; ++id)
        more.push_back(snapshot(id, jsCompleted));
    model.appendBatch(more, stamp);
    EXPECT_EQ(model.rowCount(), 100);
    EXPECT_EQ(model.droppedRows(), 0);
    model.appendBatch({ snapshot(101, jsCompleted) }, stamp);
    // A block goes at once, so that the next jobs do not each push one row out.
    EXPECT_EQ(model.rowCount(), 90);
    EXPECT_EQ(model.droppedRows(), 11);
    EXPECT_EQ(model.totalRows(), 101);
    EXPECT_EQ(cell(model, 0, 3), "12");
    EXPECT_EQ(cell(model, 89, 3), "101");
}

// Runs the event loop until done() holds; the limit guards against a hang only.
bool waitFor(const std::function<bool()>& done, int limitMs = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QTest::qWait(20);
    }
    return true;
}

struct NoDialogs : Dialogs {
    int shown = 0;
    DialogButton message(QWidget*, DialogKind, const QString&, const QList<DialogButton>&, DialogButton) override
    {
        ++shown;
        return DialogButton::Ok;
    }
    std::optional<QString> input(QWidget*, const QString&, const QString&, const QString&, bool) override
    {
        return std::nullopt;
    }
};

// Every box the window asks for, with the thread it was asked on. A modal box runs the
// event loop while it is open: whileOpen stands for that time.
struct RecordingDialogs : Dialogs {
    struct Box {
        DialogKind kind;
        QString caption;
        QString text;
        bool onMainThread;
    };
    std::vector<Box> boxes;
    std::function<void()> whileOpen;

    DialogButton message(
        QWidget*, DialogKind kind, const QString& text, const QList<DialogButton>&, DialogButton) override
    {
        boxes.push_back({ kind, {}, text, QThread::currentThread() == qApp->thread() });
        return DialogButton::Ok;
    }
    DialogButton messageWithCaption(QWidget*, DialogKind kind, const QString& caption, const QString& text) override
    {
        boxes.push_back({ kind, caption, text, QThread::currentThread() == qApp->thread() });
        if (whileOpen)
            whileOpen();
        return DialogButton::Ok;
    }
    std::optional<QString> input(QWidget*, const QString&, const QString&, const QString&, bool) override
    {
        return std::nullopt;
    }
};

SourceEvent completion(const std::string& printer, std::uint32_t jobId)
{
    NotifyEntry user;
    user.field = jobnotify::UserName;
    user.jobId = jobId;
    user.text = "alice";
    SourceEvent e;
    e.kind = SourceEvent::Kind::Notification;
    e.printer = printer;
    e.notification = { printerchange::DeleteJob, { user } };
    return e;
}

// One change source per printer, as Windows gives them.
TfrmOlmPrintMonitor::SourceFactory fakeSources(std::vector<std::shared_ptr<FakeChangeSource::Shared>> shared)
{
    return [shared] {
        std::vector<std::unique_ptr<PrinterChangeSource>> sources;
        for (const auto& s : shared)
            sources.push_back(std::make_unique<FakeChangeSource>(s));
        return sources;
    };
}

TEST(MonitorWindow, APrinterThatCannotReportChangesShowsOneBoxAndTheOthersGoOn)
{
    auto broken = std::make_shared<FakeChangeSource::Shared>();
    broken->printers = { { "Front desk", "", "", "" } };
    broken->endAfterBatches = true; // its source ends after telling, as the Windows one does
    SourceEvent failed;
    failed.kind = SourceEvent::Kind::RegistrationFailed;
    failed.printer = "Front desk";
    failed.error = 5;
    failed.text = registrationFailureText("Front desk", "Access is denied.");
    broken->batches.push_back({ failed });
    auto office = std::make_shared<FakeChangeSource::Shared>();
    office->printers = { { "Office", "", "", "" } };

    RecordingDialogs dialogs;
    TfrmOlmPrintMonitor window(dialogs, fakeSources({ broken, office }));
    window.show();
    bool rowWhileOpen = false;
    dialogs.whileOpen = [&] {
        // Nobody waits for the box: the other printer's job reaches the list meanwhile.
        test::push(*office, { completion("Office", 7) });
        rowWhileOpen = waitFor([&] { return window.model()->rowCount() == 1; }, 20000);
    };
    ASSERT_TRUE(waitFor([&] { return !dialogs.boxes.empty(); }));
    EXPECT_TRUE(rowWhileOpen);
    test::push(*office, { completion("Office", 8) });
    ASSERT_TRUE(waitFor([&] { return window.model()->rowCount() == 2; }));

    ASSERT_EQ(dialogs.boxes.size(), 1u);
    const RecordingDialogs::Box& box = dialogs.boxes[0];
    EXPECT_EQ(box.kind, DialogKind::Error);
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.text,
        "FindFirstPrinterChangeNotification failed for printer Front desk, the system error is\r\n"
        "Access is denied.");
    EXPECT_TRUE(box.onMainThread);
    EXPECT_EQ(cell(*window.model(), 0, 3), "7");
    EXPECT_EQ(cell(*window.model(), 1, 3), "8");
    {
        std::lock_guard lock(broken->lock);
        EXPECT_EQ(broken->nextCalls, 1); // its worker ended instead of waiting again
    }
    // The printer stays listed, as it was found; it only reports nothing.
    EXPECT_EQ(window.monitor()->MonitoredPrinters(), (std::vector<std::string> { "Front desk", "Office" }));
}

TEST(MonitorWindow, ADeliveryAskedForBeforeTheCloseAddsNoRowAfterIt)
{
    for (const bool closeFirst : { false, true }) {
        SCOPED_TRACE(closeFirst ? "closed before the delivery" : "left open");
        auto office = std::make_shared<FakeChangeSource::Shared>();
        office->printers = { { "Office", "", "", "" } };
        NoDialogs dialogs;
        TfrmOlmPrintMonitor window(dialogs, fakeSources({ office }));
        window.show();
        // No event runs until the worker has queued the job: its delivery is a call that
        // waits in the window's event queue.
        test::push(*office, { completion("Office", 3) });
        ASSERT_TRUE(test::waitUntilDrained(*office));
        if (closeFirst) {
            window.close();
            EXPECT_EQ(window.monitor(), nullptr);
        }
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(window.model()->rowCount(), closeFirst ? 0 : 1);
        EXPECT_EQ(dialogs.shown, 0);
    }
}

// How far the indicator's strongest pixel stands from its background: turning, its leading
// sector is drawn in full.
int contrast(ActivityIndicator& indicator)
{
    const QImage image = indicator.grab().toImage();
    const int back = qGray(indicator.palette().color(QPalette::Window).rgb());
    int most = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            most = std::max(most, std::abs(qGray(image.pixel(x, y)) - back));
    }
    return most;
}

// One indicator serves both programs: the monitor's turns whenever its window is on screen,
// the manager's only while it watches the collector, and neither costs a timer while hidden.
TEST(ActivityIndicator, TurnsOnlyWhileWantedAndOnScreenAndRestsFaintOtherwise)
{
    QWidget top;
    auto* indicator = new ActivityIndicator(&top);
    top.show();
    EXPECT_TRUE(indicator->animate());
    EXPECT_TRUE(indicator->animating());
    const int first = indicator->frame();
    ASSERT_TRUE(waitFor([&] { return indicator->frame() != first; }, 5000));
    const int turning = contrast(*indicator);

    indicator->setAnimate(false);
    EXPECT_FALSE(indicator->animating());
    const int rest = indicator->frame();
    QTest::qWait(400);
    EXPECT_EQ(indicator->frame(), rest);
    // Faint, but still there.
    EXPECT_LT(contrast(*indicator), turning / 2);
    EXPECT_GT(contrast(*indicator), 10);

    top.hide();
    indicator->setAnimate(true);
    EXPECT_FALSE(indicator->animating());
    top.show();
    EXPECT_TRUE(indicator->animating());
    top.setWindowState(Qt::WindowMinimized);
    QCoreApplication::processEvents();
    EXPECT_FALSE(indicator->animating());
    top.setWindowState(Qt::WindowNoState);
    QCoreApplication::processEvents();
    EXPECT_TRUE(indicator->animating());
}

TEST(MonitorDialogs, TheBoxWithACaptionIsAnErrorBoxWithOk)
{
    MonitorDialogs dialogs;
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    QString label;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons = static_cast<int>(box->buttons().size());
        ASSERT_GE(buttons, 1);
        label = box->buttons().first()->text();
        box->buttons().first()->click();
    });
    EXPECT_EQ(
        dialogs.messageWithCaption(nullptr, DialogKind::Error, "Error", "line one\r\nline two"), DialogButton::Ok);
    EXPECT_EQ(title, "Error");
    // The line break shown as one, the text otherwise as written.
    EXPECT_EQ(text, "line one\nline two");
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(buttons, 1);
    EXPECT_EQ(label, "OK");
}

TfrmOlmPrintMonitor::SourceFactory sourcesOf(const PrivateCupsd& cupsd, std::string bus = {})
{
    return [&cupsd, bus] {
        CupsChangeSourceOptions options;
        options.server = cupsd.server();
        options.busAddress = bus.empty() ? cupsd.busAddress() : bus;
        options.requestTimeout = 2000ms;
        std::vector<std::unique_ptr<PrinterChangeSource>> sources;
        sources.push_back(createCupsChangeSource(options));
        return sources;
    };
}

std::string hostName()
{
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

TEST(MonitorWindow, LayoutAndARowCellByCell)
{
    PrivateCupsd cupsd;
    cupsd.addQueue("Office", 0);
    cupsd.addQueue("Slow", 30);
    NoDialogs dialogs;
    TfrmOlmPrintMonitor window(dialogs, sourcesOf(cupsd));
    window.show();

    EXPECT_EQ(window.windowTitle(), "OlmPrintMonitor");
    EXPECT_EQ(window.size(), QSize(684, 285));
    ASSERT_NE(window.screen(), nullptr);
    const QPoint offCentre = window.frameGeometry().center() - window.screen()->availableGeometry().center();
    EXPECT_LE(offCentre.manhattanLength(), 1) << offCentre.x() << "," << offCentre.y();
    auto* list = window.findChild<QTableView*>("ListView1");
    auto* panel = window.findChild<QFrame*>("Panel1");
    auto* indicator = window.findChild<ActivityIndicator*>("ActivityIndicator1");
    ASSERT_TRUE(list && panel && indicator);
    EXPECT_EQ(panel->height(), 30);
    EXPECT_EQ(indicator->pos(), QPoint(7, 3));
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(list->height() + panel->height(), window.height());
    ASSERT_EQ(list->model()->columnCount(), 20);
    EXPECT_EQ(list->model()->headerData(0, Qt::Horizontal).toString(), "Date");
    EXPECT_EQ(list->model()->headerData(19, Qt::Horizontal).toString(), "Color");
    EXPECT_EQ(list->columnWidth(7), 300);
    EXPECT_TRUE(indicator->animating());
    const int frame = indicator->frame();
    ASSERT_TRUE(waitFor([&] { return indicator->frame() != frame; }));

    ASSERT_TRUE(waitFor([&] { return window.monitor()->MonitoredPrinters().size() == 2; }));
    const QDateTime submitted = QDateTime::currentDateTime();
    const int id = cupsd.submit("Office", dataFile("three-pages.pdf"),
        PrintOptions()
            .title("Budget 2027")
            .user("alice")
            .copies(2)
            .media("A4")
            .sides("two-sided-long-edge")
            .colorMode("color")
            .option("orientation-requested", "4"));
    const int cancelled = cupsd.submit("Slow", dataFile("three-pages.pdf"), PrintOptions().user("bob"));
    ASSERT_TRUE(cupsd.waitForJobState(cancelled, "processing", 20s));
    cupsd.cancel(cancelled);
    auto* model = list->model();
    ASSERT_TRUE(waitFor([&] { return model->rowCount() >= 2; }));
    const QDateTime seen = QDateTime::currentDateTime();

    int row = cell(*model, 0, 3) == QString::number(id) ? 0 : 1;
    // Stamped when the main thread took the row: some second between the submission and
    // the moment the test saw the row.
    QStringList dates, times;
    for (QDateTime t = submitted.addMSecs(-submitted.time().msec()); t <= seen; t = t.addSecs(1)) {
        dates << JobListModel::dateText(t);
        times << JobListModel::timeText(t);
    }
    EXPECT_TRUE(dates.contains(cell(*model, row, 0))) << cell(*model, row, 0).toStdString();
    EXPECT_TRUE(times.contains(cell(*model, row, 1))) << cell(*model, row, 1).toStdString();
    EXPECT_EQ(cell(*model, row, 2), "Completed");
    EXPECT_EQ(cell(*model, row, 3), QString::number(id));
    EXPECT_EQ(cell(*model, row, 4), QString::fromStdString("\\\\" + hostName()));
    EXPECT_EQ(cell(*model, row, 5), "alice");
    EXPECT_EQ(cell(*model, row, 6), "Office");
    EXPECT_EQ(cell(*model, row, 7), "Budget 2027");
    EXPECT_EQ(cell(*model, row, 8), "0"); // a raw queue counts no printed pages
    EXPECT_NE(cell(*model, row, 9), "0");
    EXPECT_EQ(cell(*model, row, 10), "3");
    EXPECT_EQ(cell(*model, row, 9), cell(*model, row, 11));
    EXPECT_EQ(cell(*model, row, 12), "2");
    EXPECT_EQ(cell(*model, row, 13), "Landscape");
    EXPECT_EQ(cell(*model, row, 14), "Local Raw Printer"); // cupsd's make-and-model of a raw queue
    EXPECT_EQ(cell(*model, row, 15), "9");
    EXPECT_EQ(cell(*model, row, 16), "2970");
    EXPECT_EQ(cell(*model, row, 17), "2100");
    EXPECT_EQ(cell(*model, row, 18), "S");
    EXPECT_EQ(cell(*model, row, 19), "S");
    EXPECT_EQ(cell(*model, 1 - row, 2), "Aborted");
    EXPECT_EQ(cell(*model, 1 - row, 5), "bob");
    EXPECT_TRUE(window.statusText().contains("2 printers")) << window.statusText().toStdString();
    EXPECT_EQ(dialogs.shown, 0);
    window.close();
    EXPECT_EQ(window.monitor(), nullptr);
}

// What a tool tip or a label with automatic format shows: rich text when it looks like markup.
QString rendered(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

// Whoever prints chooses the title and, on this server's stock policy, the user name: the
// list shows them literally, in the cell and in the tool tip of a real view.
TEST(MonitorWindow, AJobsTextsAreShownAsText)
{
    PrivateCupsd cupsd;
    cupsd.addQueue("Office", 0);
    NoDialogs dialogs;
    TfrmOlmPrintMonitor window(dialogs, sourcesOf(cupsd));
    window.show();
    ASSERT_TRUE(waitFor([&] { return window.monitor()->MonitoredPrinters().size() == 1; }));
    const struct {
        std::string title;
        std::string user;
    } jobs[] = {
        { "<b style='color:red;font-size:40px'>URGENTE: ligue 0800-000</b>", "<i>boss</i>" },
        { "<img src='file:///etc/passwd'>relatorio", "ana" },
        { "jo\u00e3o & <3", "jo\u00e3o" },
        { "\x1b]0;owned\x07\x1b[2J", "ana" },
    };
    for (const auto& job : jobs)
        cupsd.submit("Office", dataFile("three-pages.pdf"), PrintOptions().title(job.title).user(job.user));
    auto* list = window.findChild<QTableView*>("ListView1");
    ASSERT_NE(list, nullptr);
    QAbstractItemModel* model = list->model();
    ASSERT_TRUE(waitFor([&] { return model->rowCount() == static_cast<int>(std::size(jobs)); }));

    QStringList titles, users;
    for (int row = 0; row < model->rowCount(); ++row) {
        for (int column : { 4, 5, 6, 7 }) {
            const QModelIndex index = model->index(row, column);
            EXPECT_EQ(rendered(index.data(Qt::ToolTipRole).toString()), index.data().toString())
                << row << "," << column;
        }
        titles << cell(*model, row, 7);
        users << cell(*model, row, 5);
    }
    for (const auto& job : std::span(jobs).first(3)) {
        EXPECT_TRUE(titles.contains(QString::fromStdString(job.title))) << job.title;
        EXPECT_TRUE(users.contains(QString::fromStdString(job.user))) << job.user;
    }

    const QModelIndex first = model->index(0, 7);
    list->scrollTo(first);
    const QPoint at = list->visualRect(first).center();
    QHelpEvent event(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &event);
    ASSERT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(rendered(QToolTip::text()), cell(*model, 0, 7));
    // To look at: the window and the tool tip as a person sees them.
    if (const QString folder = qEnvironmentVariable("OLM_SCREENSHOT_DIR"); !folder.isEmpty()) {
        window.grab().save(QDir(folder).filePath(QStringLiteral("monitor_outside_texts.png")));
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->inherits("QTipLabel") && top->isVisible())
                top->grab().save(QDir(folder).filePath(QStringLiteral("monitor_outside_texts_tip.png")));
    }
    QToolTip::hideText();
    EXPECT_EQ(window.findChild<QLabel*>("lbStatus")->textFormat(), Qt::PlainText);
    window.close();
}

TEST(MonitorWindow, AHundredJobsGiveAHundredRows)
{
    PrivateCupsd cupsd;
    for (const char* q : { "Q1", "Q2", "Q3", "Q4" })
        cupsd.addQueue(q, 0);
    NoDialogs dialogs;
    TfrmOlmPrintMonitor window(dialogs, sourcesOf(cupsd));
    window.show();
    ASSERT_TRUE(waitFor([&] { return window.monitor()->MonitoredPrinters().size() == 4; }));
    const char* queues[] = { "Q1", "Q2", "Q3", "Q4" };
    for (int i = 0; i < 100; ++i)
        cupsd.submit(queues[i % 4], dataFile("three-pages.pdf"));
    auto* model = window.model();
    ASSERT_TRUE(waitFor([&] { return model->rowCount() >= 100; }, 120000)) << model->rowCount();
    QTest::qWait(2000); // nothing more may come
    EXPECT_EQ(model->rowCount(), 100);
    QSet<QString> ids;
    for (int r = 0; r < model->rowCount(); ++r)
        ids.insert(cell(*model, r, 3));
    EXPECT_EQ(ids.size(), 100);
}

TEST(MonitorWindow, AStoppedCupsdIsExplainedOnTheStripAndTheRowsStay)
{
    PrivateCupsd cupsd;
    cupsd.addQueue("Q1", 0);
    NoDialogs dialogs;
    TfrmOlmPrintMonitor window(dialogs, sourcesOf(cupsd));
    window.show();
    ASSERT_TRUE(waitFor([&] { return window.monitor()->MonitoredPrinters().size() == 1; }));
    const int first = cupsd.submit("Q1", dataFile("three-pages.pdf"));
    (void)first;
    ASSERT_TRUE(waitFor([&] { return window.model()->rowCount() == 1; }));

    cupsd.freeze();
    ASSERT_TRUE(waitFor([&] { return window.statusText().contains("cupsd does not answer"); }))
        << window.statusText().toStdString();
    EXPECT_EQ(window.model()->rowCount(), 1);
    EXPECT_EQ(dialogs.shown, 0); // explained on the strip, never in a box
    cupsd.thaw();
    cupsd.submit("Q1", dataFile("three-pages.pdf"));
    ASSERT_TRUE(waitFor([&] { return window.model()->rowCount() == 2; }));
    ASSERT_TRUE(waitFor([&] { return window.statusText().contains("Watching 1 printer"); }))
        << window.statusText().toStdString();
}

TEST(MonitorWindow, NoCupsdAtAllIsExplainedAndNothingHangs)
{
    PrivateCupsd cupsd;
    cupsd.addQueue("Q1", 0);
    cupsd.stop();
    NoDialogs dialogs;
    TfrmOlmPrintMonitor window(dialogs, sourcesOf(cupsd));
    window.show();
    ASSERT_TRUE(waitFor([&] { return window.statusText().contains("cupsd does not answer"); }))
        << window.statusText().toStdString();
    EXPECT_EQ(window.model()->rowCount(), 0);
    EXPECT_TRUE(window.findChild<ActivityIndicator*>("ActivityIndicator1")->animating());
}

} // namespace
} // namespace olm
