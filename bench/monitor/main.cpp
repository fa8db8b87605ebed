// Queue monitor benchmark: prints figures, asserts nothing.
//
//   olm_monitor_bench [--only idle|latency|memory|close] [--signals delivered|lost|none] [--seconds N]
//                     [--history N] [--jobs N]
//
// idle     4 idle queues with --history ended jobs (default 1000) on a private cupsd, the
//          window open for --seconds (default 60): CPU of this program and of cupsd, as a
//          share of one core. Goal: both together under 0.5 %.
// latency  --jobs jobs (default 200) held 0 s, one at a time: from the moment the test
//          backend ended a job to the moment its row was in the list. Median, p95 and max,
//          three times: with cupsd's signals; with lost signals; and with none (no bus).
//          Lost signals: before the monitor, another client subscribes to printer-state
//          changes only, and the queue is paused and resumed so that its notifier starts
//          first. That notifier holds cupsd's notifier lock, so the job signals of every
//          later subscription are dropped and only printer-state signals reach the bus. Beside it a collector's
//          subscription that stays and one cancelled and made again every 20 jobs. Goal: median under 200 ms.
// memory   resident memory of the window when empty and after 100,000 and 200,000 listed
//          jobs (the list keeps the newest 100,000). Goal: at most 100 MB above the empty
//          window, and flat past the bound.
//
// Runs on the platform Qt is given (QT_QPA_PLATFORM; bench/monitor.sh starts Xvfb).

#include "frmolmprintmonitor.h"
#include "job_list_model.h"
#include "printer_changes_cups.h"
#include "private_cupsd.h"
#include "spooler_cups.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <map>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using olm::test::PrintOptions;
using olm::test::PrivateCupsd;

struct NoDialogs : olm::Dialogs {
    olm::DialogButton message(
        QWidget*, olm::DialogKind, const QString&, const QList<olm::DialogButton>&, olm::DialogButton) override
    {
        return olm::DialogButton::Ok;
    }
    std::optional<QString> input(QWidget*, const QString&, const QString&, const QString&, bool) override
    {
        return std::nullopt;
    }
};

olm::TfrmOlmPrintMonitor::SourceFactory sourcesOf(const PrivateCupsd& cupsd, std::string bus = {})
{
    return [&cupsd, bus] {
        olm::CupsChangeSourceOptions options;
        options.server = cupsd.server();
        options.busAddress = bus.empty() ? cupsd.busAddress() : bus;
        std::vector<std::unique_ptr<olm::PrinterChangeSource>> sources;
        sources.push_back(olm::createCupsChangeSource(options));
        return sources;
    };
}

double nowSeconds()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// CPU seconds (user + system) of a process, from /proc.
double cpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    auto close = line.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long rssKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return 0;
}

void waitUntil(const std::function<bool()>& done, int limitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limitMs)
        QTest::qWait(10);
}

void idle(int seconds, int history)
{
    PrivateCupsd cupsd;
    const char* queues[] = { "Q1", "Q2", "Q3", "Q4" };
    for (const char* q : queues)
        cupsd.addQueue(q, 0);
    const std::string file = std::string(OLM_CUPS_TEST_DATA) + "/three-pages.pdf";
    int last = 0;
    for (int i = 0; i < history; ++i)
        last = cupsd.submit(queues[i % 4], file);
    cupsd.waitForJobState(last, "completed", std::chrono::milliseconds(600000));
    QTest::qWait(3000); // let cupsd settle after the burst
    NoDialogs dialogs;
    olm::TfrmOlmPrintMonitor window(dialogs, sourcesOf(cupsd));
    window.show();
    waitUntil([&] { return window.monitor()->MonitoredPrinters().size() == 4; }, 60000);
    QTest::qWait(2000);
    const double selfBefore = cpuSeconds(getpid()), cupsdBefore = cpuSeconds(cupsd.cupsdPid());
    QElapsedTimer timer;
    timer.start();
    // A plain event loop: QTest::qWait would wake every few milliseconds itself.
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double wall = timer.elapsed() / 1000.0;
    const double self = cpuSeconds(getpid()) - selfBefore, server = cpuSeconds(cupsd.cupsdPid()) - cupsdBefore;
    std::printf("idle: %d queues, %d ended jobs in history, %.0f s: monitor %.3f %% of a core, cupsd %.3f %%, "
                "together %.3f %% (goal < 0.5 %%)\n",
        4, history, wall, 100 * self / wall, 100 * server / wall, 100 * (self + server) / wall);
}

enum class Signals { Delivered, Lost, None };

const char* nameOf(Signals how)
{
    switch (how) {
    case Signals::Delivered:
        return "cupsd's signals";
    case Signals::Lost:
        return "lost job signals, another notifier holds the lock";
    case Signals::None:
        return "no signals, no bus";
    }
    return "";
}

// A subscription of another client to the queue's printer-state changes alone, for ever
// (lease 0), made with ipptool as any IPP client would.
bool subscribeToPrinterStateOnly(const PrivateCupsd& cupsd, const std::string& queue)
{
    QTemporaryFile test;
    if (!test.open())
        return false;
    test.write("{\n"
               "  OPERATION Create-Printer-Subscriptions\n"
               "  GROUP operation-attributes-tag\n"
               "  ATTR charset attributes-charset utf-8\n"
               "  ATTR naturalLanguage attributes-natural-language en\n"
               "  ATTR uri printer-uri $uri\n"
               "  ATTR name requesting-user-name root\n"
               "  GROUP subscription-attributes-tag\n"
               "  ATTR uri notify-recipient-uri dbus://\n"
               "  ATTR keyword notify-events printer-state-changed\n"
               "  ATTR integer notify-lease-duration 0\n"
               "  STATUS successful-ok\n"
               "}\n");
    test.flush();
    QProcess ipptool;
    ipptool.start(QStringLiteral("ipptool"),
        { QStringLiteral("-q"), QString::fromStdString("ipp://" + cupsd.server() + "/printers/" + queue),
            test.fileName() });
    return ipptool.waitForFinished(30000) && ipptool.exitStatus() == QProcess::NormalExit && ipptool.exitCode() == 0;
}

void latency(int jobs, Signals how)
{
    PrivateCupsd cupsd;
    cupsd.addQueue("Q1", 0);
    if (how == Signals::Lost) {
        if (!subscribeToPrinterStateOnly(cupsd, "Q1"))
            std::printf("latency (%s): ipptool could not subscribe; the job signals may not be lost\n", nameOf(how));
        // cupsd starts a subscription's notifier with its first event: a change of the
        // queue's state now makes this one the first, and the one holding the lock.
        cupsd.pauseQueue("Q1");
        cupsd.resumeQueue("Q1");
        QTest::qWait(1000);
    }
    // The other subscribers come first, so that their notifiers are running when the
    // monitor's starts; the first one to emit holds the lock.
    auto subscriber = [&] {
        olm::CupsSpooler::Options options;
        options.server = cupsd.server();
        options.busAddress = cupsd.busAddress();
        return std::make_unique<olm::CupsSpooler>(options);
    };
    std::unique_ptr<olm::CupsSpooler> staying, passing;
    if (how == Signals::Lost) {
        staying = subscriber();
        passing = subscriber();
    }
    NoDialogs dialogs;
    olm::TfrmOlmPrintMonitor window(dialogs,
        sourcesOf(cupsd, how == Signals::None ? std::string("unix:path=/nonexistent/olm-no-bus") : std::string()));
    window.show();
    waitUntil([&] { return window.monitor()->MonitoredPrinters().size() == 1; }, 60000);
    std::map<int, double> rowAt;
    QObject::connect(window.model(), &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int first, int last) {
        const double now = nowSeconds();
        for (int r = first; r <= last; ++r)
            rowAt[window.model()->data(window.model()->index(r, 3), Qt::DisplayRole).toInt()] = now;
    });
    const std::string file = std::string(OLM_CUPS_TEST_DATA) + "/three-pages.pdf";
    int missing = 0;
    for (int i = 0; i < jobs; ++i) {
        if (passing && i % 20 == 10) {
            passing.reset();
            passing = subscriber();
        }
        const int id = cupsd.submit("Q1", file);
        waitUntil([&] { return rowAt.count(id) > 0; }, 30000);
        missing += rowAt.count(id) == 0;
    }
    std::vector<double> ms;
    for (const auto& [id, ended] : cupsd.backendEnds()) {
        auto row = rowAt.find(id);
        if (row != rowAt.end())
            ms.push_back(std::max(0.0, (row->second - ended) * 1000));
    }
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) {
        std::printf("latency (%s): no rows\n", nameOf(how));
        return;
    }
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
    std::printf("latency (%s): %zu jobs, backend end to row: median %.0f ms, p95 %.0f ms, max %.0f ms; %d without "
                "a row after 30 s (goal: median < 200 ms)\n",
        nameOf(how), ms.size(), at(0.5), at(0.95), ms.back(), missing);
}

void memory()
{
    NoDialogs dialogs;
    // No change source: the rows are fed to the list as the engine would deliver them.
    olm::TfrmOlmPrintMonitor window(dialogs, [] { return std::vector<std::unique_ptr<olm::PrinterChangeSource>> {}; });
    window.show();
    QTest::qWait(500);
    malloc_trim(0);
    const long empty = rssKiB();
    std::vector<olm::WatchedPrinter> printers { { "Accounting-Laser", "socket://10.0.0.5", "", "" } };
    std::uint32_t id = 0;
    olm::TJobInformation snapshot;
    auto monitor = olm::TPrintMonitor::CreateMonitor(printers, 0, [&](const olm::TJobInformation& i) { snapshot = i; });
    auto feed = [&](int count) {
        std::vector<olm::TJobInformation> batch;
        for (int i = 0; i < count; ++i) {
            ++id;
            auto text = [&](std::uint16_t field, std::string value) {
                olm::NotifyEntry e;
                e.field = field;
                e.jobId = id;
                e.text = std::move(value);
                return e;
            };
            olm::NotifyEntry dm;
            dm.field = olm::jobnotify::DevMode;
            dm.jobId = id;
            dm.devMode = olm::DevMode {};
            monitor->ProcessNotification({ olm::printerchange::DeleteJob,
                { text(olm::jobnotify::UserName, "user" + std::to_string(id % 300)),
                    text(olm::jobnotify::MachineName, "\\\\pc-" + std::to_string(id % 120)),
                    text(olm::jobnotify::Document, "Quarterly report " + std::to_string(id) + ".pdf"),
                    text(olm::jobnotify::DriverName, "Generic PCL 6"), dm } });
            batch.push_back(snapshot);
            if (batch.size() == 1000) {
                window.model()->appendBatch(batch, QDateTime::currentDateTime());
                batch.clear();
                QApplication::processEvents();
            }
        }
        window.model()->appendBatch(batch, QDateTime::currentDateTime());
        QApplication::processEvents();
    };
    feed(100000);
    malloc_trim(0);
    const long at100k = rssKiB();
    feed(100000);
    malloc_trim(0);
    const long at200k = rssKiB();
    std::printf("memory: empty window %.1f MB; after 100,000 jobs +%.1f MB (%d rows); after 200,000 +%.1f MB (%d rows, "
                "%lld dropped) (goal: <= +100 MB, flat past the bound)\n",
        empty / 1024.0, (at100k - empty) / 1024.0, 100000, (at200k - empty) / 1024.0, window.model()->rowCount(),
        static_cast<long long>(window.model()->droppedRows()));
}

} // namespace

// Closing the window while cupsd is frozen from the start: the worker's first requests
// (the subscription, the first look) are cut short rather than waited out.
void closeFrozen()
{
    PrivateCupsd cupsd;
    cupsd.addQueue("Q1", 0);
    cupsd.freeze();
    std::vector<double> ms;
    for (int openMs : { 100, 300, 700, 1100, 2500 }) {
        NoDialogs dialogs;
        olm::TfrmOlmPrintMonitor window(dialogs, sourcesOf(cupsd));
        window.show();
        QTest::qWait(openMs);
        QElapsedTimer timer;
        timer.start();
        window.close();
        ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    cupsd.thaw();
    std::printf("close with cupsd frozen from the start (open 0.1 to 2.5 s): slowest %.0f ms, fastest %.0f ms "
                "(goal: far below the 5 s request time-out)\n",
        *std::max_element(ms.begin(), ms.end()), *std::min_element(ms.begin(), ms.end()));
}

int main(int argc, char** argv)
{
    // Each figure is printed as soon as it is known: a full run takes a while.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(monitor);
    olm::applyCarbonStyle();
    std::string only, signalRuns;
    int seconds = 60, history = 1000, jobs = 200;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--only")
            only = argv[i + 1];
        else if (name == "--seconds")
            seconds = std::atoi(argv[i + 1]);
        else if (name == "--history")
            history = std::atoi(argv[i + 1]);
        else if (name == "--jobs")
            jobs = std::atoi(argv[i + 1]);
        else if (name == "--signals")
            signalRuns = argv[i + 1];
    }
    try {
        if (only.empty() || only == "memory")
            memory();
        if (only.empty() || only == "latency") {
            if (signalRuns.empty() || signalRuns == "delivered")
                latency(jobs, Signals::Delivered);
            if (signalRuns.empty() || signalRuns == "lost")
                latency(jobs, Signals::Lost);
            if (signalRuns.empty() || signalRuns == "none")
                latency(jobs, Signals::None);
        }
        if (only.empty() || only == "close")
            closeFrozen();
        if (only.empty() || only == "idle")
            idle(seconds, history);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "olm_monitor_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
