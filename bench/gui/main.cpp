// GUI benchmark of the manager's window: prints its figures, it is not a test.
//
//   olm_gui_bench [--engine sqlite|postgresql|both] [--rows N] [--runs N] [--spool-lines N]
//
// Each engine gets a database of --rows job rows (default 1,000,000) from the import
// benchmark's office, 3,000 a day with the last day today: the view of the day shows 3,000
// rows, the last 30 days hold 90,000. The window runs offscreen on an application folder of
// its own, as an installation holds it (config.ini, the language files).
//
// 1. Start: the style sheet, the splash with its six steps, Tdm::create, ManagerWindow,
//    show and FormShow, as the program start does them, until the view of the day holds its
//    first rows and until its read finished. Goal: the first rows within 1 s, splash
//    included. --runs starts (default 5), each on a fresh window: median and worst.
// 2. Page switch: the navigation tree's items of tab2, tab3 and tab1 selected as a click
//    does, each until the window has painted its new page; then DayJobsPage::refresh() until
//    the first rows and until the read finished (the query's time as the window sees it).
//    Goal: under 50 ms.
// 3. The period view: PeriodJobsPage with its dates on the last 30 days (90,000 rows), from
//    the click on its refresh until the first rows are in the model and until all are read.
//    Goal: the first rows within 300 ms.
// 4. A monitoring cycle (Timer1Timer) importing a spool file of --spool-lines records
//    (default 10,000) while a 10 ms probe timer on the GUI thread measures the longest stall
//    (the largest gap between two ticks less the 10 ms), until the cycle ended and the view
//    of the day re-read after it. Goal: a stall under 100 ms.
// Measures 2 to 4 also print the GUI thread's longest stall while they ran, and the longest
// single event the GUI thread handled meanwhile (what stalled it), each with the processor
// time the GUI thread had in it: on a busy machine a stall can be mostly waiting for a core,
// which is the machine's load and not the window's work. Measures 2 and 3 also time the view's
// statement walked alone, to tell the engine's share of a read from the rest. A figure taken
// several times is judged on its median; a goal missed is marked MISSED, and a view's read
// that missed its goal gets the engine's plan of its statement printed.
//
// No collector process runs: the window's collectors are stand-ins that count, its printer
// list is fixed, and its timer's own cycles are stopped so that the only cycle is the one
// that measure 4 starts. Every dialog box goes to the tests' dialog service: a box shown
// means something went wrong, and ends the run with its text. PostgreSQL is the tests'
// private server in a temporary folder, stopped by its process id at the end; its tables
// are vacuumed and analysed after filling, as autovacuum would do.

#include "clock.h"
#include "connection.h"
#include "core_fixture.h"
#include "day_jobs_page.h"
#include "db_error.h"
#include "engines.h"
#include "error_handler.h"
#include "fake_dialogs.h"
#include "frmabertura.h"
#include "frmopsprincipal.h"
#include "job_grid_model.h"
#include "manager_app.h"
#include "manager_window.h"
#include "office.h"
#include "period_jobs_page.h"
#include "queries.h"
#include "sql_values.h"
#include "tdm.h"

#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>
#include <QPointer>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <utility>

using olm::test::Engine;
using olm::test::TestDatabase;

namespace olm::bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kStartGoalMs = 1000;
constexpr double kQueryGoalMs = 50;
constexpr double kPeriodGoalMs = 300;
constexpr double kStallGoalMs = 100;
constexpr int kProbeMs = 10;
constexpr int kPeriodDays = 30;
// Long enough for a slow machine, short enough that a read that never ends is reported.
constexpr int kReadTimeoutMs = 120000;
constexpr int kCycleTimeoutMs = 600000;

struct Options {
    QList<Engine> engines { Engine::SQLite, Engine::PostgreSQL };
    int rows = 1000000;
    int runs = 5;
    int spoolLines = 10000;
};

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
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
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, u',');
    return digits;
}

QString goal(double value, double limit)
{
    return QStringLiteral("goal < %1 ms: %2")
        .arg(limit)
        .arg(value < limit ? QStringLiteral("met") : QStringLiteral("MISSED"));
}

// Median and worst of a series, "median 12.3 ms, worst 15.0 ms".
QString spread(const QList<double>& values)
{
    return QStringLiteral("median %1 ms, worst %2 ms").arg(fixed(median(values)), fixed(maximum(values)));
}

[[noreturn]] void fail(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}

qint64 countRows(QSqlDatabase& db, const QString& table)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table) || !q.next())
        fail(q.lastError().text());
    return q.value(0).toLongLong();
}

QString engineVersion(QSqlDatabase& db, Engine engine)
{
    QSqlQuery q(db);
    if (!q.exec(engine == Engine::SQLite ? QStringLiteral("SELECT 'SQLite ' || sqlite_version()")
                                         : QStringLiteral("SHOW server_version"))
        || !q.next())
        return QStringLiteral("?");
    return engine == Engine::SQLite ? q.value(0).toString() : QStringLiteral("PostgreSQL ") + q.value(0).toString();
}

// Runs the event loop until done() holds; a wait past timeoutMs ends the run with `what`.
void waitUntil(const std::function<bool()>& done, int timeoutMs, const QString& what)
{
    if (done())
        return;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start();
    deadline.start(timeoutMs);
    loop.exec();
    if (!done())
        fail(QStringLiteral("%1 did not happen within %2 s").arg(what).arg(timeoutMs / 1000));
}

// The application object times every event that the GUI thread handles, so that a stall can
// be put down to the event (and the object that received it) that caused it.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    struct Event {
        double ms = 0;
        double cpuMs = 0; // of which the GUI thread ran
        QString what;
    };

    bool notify(QObject* receiver, QEvent* event) override
    {
        // Events of other threads, and events handled inside another one, are not timed.
        if (m_depth > 0 || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        ++m_depth;
        struct Leave {
            int& depth;
            ~Leave() { --depth; }
        } leave { m_depth };
        // Taken before: handling the event may delete its receiver (a deferred delete).
        const QEvent::Type type = event->type();
        const char* className = receiver->metaObject()->className();
        const QPointer<QObject> alive(receiver);
        const auto start = Clock::now();
        const long long cpuStart = threadCpuNanoseconds();
        const bool handled = QApplication::notify(receiver, event);
        const double ms = msBetween(start, Clock::now());
        if (ms > m_longest.ms)
            m_longest = { ms, (threadCpuNanoseconds() - cpuStart) / 1e6,
                describe(type, className, alive ? alive->objectName() : QString()) };
        return handled;
    }

    // The longest event since the last call.
    Event takeLongest() { return std::exchange(m_longest, Event {}); }

private:
    static QString describe(QEvent::Type type, const char* className, const QString& objectName)
    {
        const char* name = QMetaEnum::fromType<QEvent::Type>().valueToKey(type);
        QString text = name ? QString::fromLatin1(name) : QString::number(type);
        text += QStringLiteral(" to ") + QString::fromLatin1(className);
        if (!objectName.isEmpty())
            text += QStringLiteral(" '%1'").arg(objectName);
        return text;
    }

    int m_depth = 0;
    Event m_longest;
};

TimedApplication& timedApp()
{
    return *static_cast<TimedApplication*>(QCoreApplication::instance());
}

QString eventText(const TimedApplication::Event& event)
{
    return QStringLiteral("longest event %1 ms, GUI thread running %2 ms of it: %3")
        .arg(fixed(event.ms), fixed(event.cpuMs), event.what);
}

QString longestEvent()
{
    return eventText(timedApp().takeLongest());
}

// The GUI thread's longest stall: a timer that should tick every 10 ms, and the largest
// gap seen between two ticks (or between the last tick and the end), with the processor time
// the GUI thread had in it: far less than the gap means it waited for a core (the machine's
// load), not that it worked.
struct Stall {
    double ms = 0; // the gap less the interval
    double gapMs = 0;
    double cpuMs = 0; // of the gap
};

QString stallText(const Stall& stall)
{
    return QStringLiteral("%1 ms (a gap of %2 ms between ticks, the GUI thread running %3 ms of it)")
        .arg(fixed(stall.ms), fixed(stall.gapMs), fixed(stall.cpuMs));
}

class StallProbe {
public:
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kProbeMs);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { tick(); });
    }

    void start()
    {
        timedApp().takeLongest();
        m_worstGap = 0;
        m_worstGapCpu = 0;
        m_last = Clock::now();
        m_lastCpu = threadCpuNanoseconds();
        m_timer.start();
    }

    // The longest stall: the largest gap less the timer's interval.
    Stall stop()
    {
        tick();
        m_timer.stop();
        return { std::max(0.0, m_worstGap - kProbeMs), m_worstGap, m_worstGapCpu };
    }

private:
    void tick()
    {
        const auto now = Clock::now();
        const long long cpu = threadCpuNanoseconds();
        if (const double gap = msBetween(m_last, now); gap > m_worstGap) {
            m_worstGap = gap;
            m_worstGapCpu = (cpu - m_lastCpu) / 1e6;
        }
        m_last = now;
        m_lastCpu = cpu;
    }

    QTimer m_timer;
    Clock::time_point m_last;
    long long m_lastCpu = 0;
    double m_worstGap = 0;
    double m_worstGapCpu = 0;
};

// When a job grid's model got the first rows of a read and when the read finished.
class ReadWatch {
public:
    explicit ReadWatch(JobGridModel* model)
        : m_model(model)
    {
        QObject::connect(model, &QAbstractItemModel::modelReset, &m_context, [this] {
            if (!m_firstRows && m_model->rowCount() > 0)
                m_firstRows = Clock::now();
        });
        QObject::connect(model, &JobGridModel::loadFinished, &m_context, [this] { m_finished = Clock::now(); });
        QObject::connect(model, &JobGridModel::loadFailed, &m_context,
            [this](const QString& text, const QSqlError& error) { m_error = text + u' ' + error.text(); });
    }

    void reset()
    {
        m_firstRows.reset();
        m_finished.reset();
        m_error.clear();
    }

    // Waits for the end of the read; a failed read or one without rows ends the run.
    void wait(const QString& what)
    {
        waitUntil([this] { return m_finished || !m_error.isEmpty(); }, kReadTimeoutMs, what);
        if (!m_error.isEmpty())
            fail(what + QStringLiteral(" failed: ") + m_error);
        if (!m_firstRows)
            fail(what + QStringLiteral(" read no rows"));
    }

    Clock::time_point firstRows() const { return *m_firstRows; }
    Clock::time_point finished() const { return *m_finished; }

private:
    JobGridModel* m_model;
    QObject m_context;
    std::optional<Clock::time_point> m_firstRows;
    std::optional<Clock::time_point> m_finished;
    QString m_error;
};

// Collectors that only count: the cycle supervises them as it would the real processes.
class StandInCollectors : public CollectorControl {
public:
    explicit StandInCollectors(std::shared_ptr<std::atomic<int>> running)
        : m_running(std::move(running))
    {
    }
    int count() override { return m_running->load(); }
    bool killAll() override { return m_running->exchange(0) > 0; }
    bool start() override
    {
        ++*m_running;
        return true;
    }

private:
    std::shared_ptr<std::atomic<int>> m_running;
};

QString styleSheet()
{
    QFile style(QStringLiteral(":/olm/smokey_quartz.qss"));
    if (!style.open(QIODevice::ReadOnly))
        fail(QStringLiteral("the window's style sheet is missing from the resources"));
    return QString::fromUtf8(style.readAll());
}

struct StartFigures {
    double splashMs = 0; // style sheet and splash
    double tdmMs = 0; // until Tdm::create returned
    double windowMs = 0; // until ManagerWindow was built
    double shownMs = 0; // until show and FormShow returned
    double firstRowsMs = 0; // until the view of the day held its first rows
    double finishedMs = 0; // until its read finished
};

// The window started as the program start does it, on an application folder; ended the
// way "&Finalizar" ends it.
class Session {
public:
    Session(const test::AppFolder& app, const QString& style)
        : m_collectors(std::make_shared<std::atomic<int>>(0))
    {
        const AppConfig config = app.config();
        const auto start = Clock::now();
        qApp->setStyleSheet(style);
        TfrmAbertura splash;
        splash.FormShow(config.language());
        splash.show();
        for (int i = 0; i < 6; ++i)
            splash.step();
        const auto splashDone = Clock::now();

        m_tdm = std::make_unique<Tdm>(config);
        if (m_tdm->create() != Tdm::Outcome::Ready)
            fail(QStringLiteral("Tdm::create: ") + m_tdm->message());
        const auto tdmDone = Clock::now();

        m_window = std::make_unique<ManagerWindow>(
            *m_tdm, m_dialogs, m_errors, /*trayAvailable*/ false,
            [running = m_collectors] { return std::make_unique<StandInCollectors>(running); },
            [] {
                return QStringList { QStringLiteral("Laser Financeiro"), QStringLiteral("Color Marketing") };
            });
        m_day = std::make_unique<ReadWatch>(m_window->day().model());
        const auto windowDone = Clock::now();

        splash.close();
        manager().window().show();
        if (!manager().FormShow())
            fail(QStringLiteral("FormShow stopped the start"));
        const auto shown = Clock::now();
        // The only cycle is the one started by hand: the timer's own would disturb the figures.
        if (auto* timer1 = manager().window().findChild<QTimer*>(QStringLiteral("Timer1")))
            timer1->stop();

        m_day->wait(QStringLiteral("the first read of the view of the day"));
        figures.splashMs = msBetween(start, splashDone);
        figures.tdmMs = msBetween(start, tdmDone);
        figures.windowMs = msBetween(start, windowDone);
        figures.shownMs = msBetween(start, shown);
        figures.firstRowsMs = msBetween(start, m_day->firstRows());
        figures.finishedMs = msBetween(start, m_day->finished());
        // The start also reads the period view (today): settled before anything is measured.
        waitUntil([this] { return !m_window->byDate().model()->isLoading(); }, kReadTimeoutMs,
            QStringLiteral("the first read of the period view"));
        checkNoDialogs(QStringLiteral("the start"));
    }

    ~Session()
    {
        // The program's way out: the worker ends the monitoring and closes its connection.
        try {
            bool ended = false;
            QObject::connect(&manager(), &ManagerApp::finished, &manager(), [&ended] { ended = true; });
            manager().end();
            waitUntil([&ended] { return ended; }, kCycleTimeoutMs, QStringLiteral("the end of the monitoring"));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "olm_gui_bench: %s\n", e.what());
        }
        m_day.reset();
        m_window.reset();
        m_tdm.reset();
        qApp->setStyleSheet(QString());
    }

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    ManagerWindow& window() { return *m_window; }
    ManagerApp& manager() { return m_window->manager(); }
    ReadWatch& dayWatch() { return *m_day; }

    // A box shown means that something failed on the way (the error dialog).
    void checkNoDialogs(const QString& during) const
    {
        if (!m_dialogs.prompts.isEmpty())
            fail(QStringLiteral("%1 showed a dialog: %2").arg(during, m_dialogs.texts().join(QStringLiteral(" | "))));
    }

    StartFigures figures;

private:
    test::FakeDialogs m_dialogs;
    ErrorHandler m_errors { m_dialogs };
    std::shared_ptr<std::atomic<int>> m_collectors;
    std::unique_ptr<Tdm> m_tdm;
    std::unique_ptr<ManagerWindow> m_window;
    std::unique_ptr<ReadWatch> m_day;
};

// The application folder as an installation holds it: config.ini naming the database, and
// the language files.
std::unique_ptr<test::AppFolder> appFolderFor(const TestDatabase& db)
{
    auto app = std::make_unique<test::AppFolder>(QList<std::pair<QString, QString>> {
        { QStringLiteral("DataBase"), db.dataBase() },
        { QStringLiteral("Language"), QStringLiteral("pt_BR") },
        { QStringLiteral("PID"), QString() },
    });
    const QDir source(QStringLiteral(OLM_SOURCE_DIR "/data/language"));
    QDirIterator files(source.path(), { QStringLiteral("*.lpu") }, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        const QString target = app->path(QStringLiteral("language/") + source.relativeFilePath(file));
        if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(file, target))
            fail(QStringLiteral("cannot copy %1 to %2").arg(file, target));
    }
    return app;
}

// The view's statement alone, walked forward-only without reading the values: what of a
// read is the engine's. Medians of 3 walks: until the first row, until the last.
struct BareWalk {
    double firstMs = 0;
    double allMs = 0;
};

BareWalk walkBare(QSqlDatabase& db, const QString& queryName, const QList<QDate>& dates)
{
    const QueryDef* def = findQuery(queryName);
    if (!def)
        fail(QStringLiteral("no query ") + queryName);
    QList<double> first, all;
    for (int r = 0; r < 3; ++r) {
        const auto start = Clock::now();
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.prepare(def->text))
            fail(queryName + u' ' + q.lastError().text());
        for (qsizetype i = 0; i < dates.size(); ++i)
            q.bindValue(static_cast<int>(i), sqlDate(dates[i]));
        if (!q.exec() || !q.next())
            fail(queryName + QStringLiteral(" read no rows: ") + q.lastError().text());
        first << msBetween(start, Clock::now());
        while (q.next()) { }
        all << msBetween(start, Clock::now());
    }
    return { median(first), median(all) };
}

QString bareText(const BareWalk& walk)
{
    return QStringLiteral("the statement alone (forward-only QSqlQuery on another connection, values not read):"
                          " first row %1 ms, last row %2 ms")
        .arg(fixed(walk.firstMs), fixed(walk.allMs));
}

// The engine's plan of a view's statement, for a read that missed its goal.
void printPlan(QSqlDatabase& db, const QString& queryName, const QList<QDate>& dates)
{
    const QueryDef* def = findQuery(queryName);
    QSqlQuery q(db);
    QStringList lines;
    if (engineOf(db) == DbEngine::SQLite) {
        if (!q.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + def->text))
            fail(q.lastError().text());
        for (qsizetype i = 0; i < dates.size(); ++i)
            q.bindValue(static_cast<int>(i), sqlDate(dates[i]));
        if (!q.exec())
            fail(q.lastError().text());
        std::map<int, int> depth;
        while (q.next()) {
            const int level = depth[q.value(1).toInt()] + 1;
            depth[q.value(0).toInt()] = level;
            lines << QString(2 * level, u' ') + q.value(3).toString();
        }
    } else {
        // EXPLAIN cannot be prepared: the dates go in as literals.
        QString text = def->text;
        for (qsizetype i = 0; i < dates.size(); ++i)
            text.replace(QRegularExpression(QStringLiteral(":%1\\b").arg(def->params[i].name)),
                u'\'' + sqlDate(dates[i]).toString() + u'\'');
        if (!q.exec(QStringLiteral("EXPLAIN (ANALYZE, BUFFERS) ") + text))
            fail(q.lastError().text());
        while (q.next())
            lines << QStringLiteral("  ") + q.value(0).toString();
    }
    print(QStringLiteral("    plan of %1:").arg(queryName));
    for (const QString& line : lines)
        print(QStringLiteral("    ") + line);
}

// ---- 1. Start -------------------------------------------------------------------------

std::unique_ptr<Session> startBench(const test::AppFolder& app, const Options& options)
{
    const QString style = styleSheet();
    QList<StartFigures> runs;
    std::unique_ptr<Session> session;
    for (int r = 0; r < options.runs; ++r) {
        session.reset();
        session = std::make_unique<Session>(app, style);
        runs << session->figures;
        const int rows = session->window().day().model()->rowCount();
        if (rows != kJobsPerDay)
            fail(QStringLiteral("the view of the day shows %1 rows, expected %2").arg(rows).arg(kJobsPerDay));
    }
    auto series = [&runs](double StartFigures::*member) {
        QList<double> values;
        for (const StartFigures& f : runs)
            values << f.*member;
        return values;
    };
    const QList<double> firstRows = series(&StartFigures::firstRowsMs);
    print(QStringLiteral("  start to window with the view of the day filled (%1 starts, %2 rows; times from the"
                         " start, median of the runs):")
              .arg(options.runs)
              .arg(thousands(kJobsPerDay)));
    print(QStringLiteral("    style + splash (6 steps) %1 ms | Tdm::create %2 ms | ManagerWindow %3 ms |"
                         " show + FormShow %4 ms")
              .arg(fixed(median(series(&StartFigures::splashMs)), 0), fixed(median(series(&StartFigures::tdmMs)), 0),
                  fixed(median(series(&StartFigures::windowMs)), 0), fixed(median(series(&StartFigures::shownMs)), 0)));
    print(QStringLiteral("    first rows in the model: %1  (%2)")
              .arg(spread(firstRows), goal(median(firstRows), kStartGoalMs)));
    print(QStringLiteral("    read finished:           %1").arg(spread(series(&StartFigures::finishedMs))));
    QStringList each;
    for (const StartFigures& f : runs)
        each << fixed(f.firstRowsMs, 0);
    print(QStringLiteral("    first rows of each start: %1 ms").arg(each.join(QStringLiteral(", "))));
    return session;
}

// ---- 2. Page switch and refresh -------------------------------------------------------

void pageBench(Session& session, QSqlDatabase& db)
{
    TfrmOPSPrincipal& window = session.manager().window();
    auto* tree = window.findChild<QTreeWidget*>(QStringLiteral("TreeView1"));
    QTreeWidgetItem* root = tree ? tree->topLevelItem(0) : nullptr;
    if (!root || root->childCount() < 3)
        fail(QStringLiteral("the navigation tree has no three pages"));

    // A click on a tree item selects it; the window shows its page. Measured until the
    // window painted the new page.
    StallProbe probe;
    probe.start();
    QList<double> switches[3];
    for (int round = 0; round < 5; ++round) {
        for (int tab : { 1, 2, 0 }) {
            const auto start = Clock::now();
            tree->setCurrentItem(root->child(tab));
            QCoreApplication::sendPostedEvents();
            window.repaint();
            switches[tab] << msBetween(start, Clock::now());
            if (window.visibleTab() != tab)
                fail(QStringLiteral("the tree's item %1 shows tab%2").arg(tab + 1).arg(window.visibleTab() + 1));
            QCoreApplication::processEvents();
        }
    }
    const Stall switchStall = probe.stop();
    const QString switchEvent = longestEvent();
    print(QStringLiteral("  page switch, tree item selected until the window painted its page (5 rounds):"));
    for (int tab : { 1, 2, 0 })
        print(QStringLiteral("    to tab%1: %2  (%3)")
                  .arg(tab + 1)
                  .arg(spread(switches[tab]), goal(median(switches[tab]), kQueryGoalMs)));
    print(QStringLiteral("    longest GUI stall meanwhile: %1; %2").arg(stallText(switchStall), switchEvent));

    // The refresh of the view of the day (the refresh button, and every cycle).
    ReadWatch& day = session.dayWatch();
    QList<double> first, finished;
    probe.start();
    for (int r = 0; r < 5; ++r) {
        day.reset();
        const auto start = Clock::now();
        session.window().day().refresh();
        day.wait(QStringLiteral("the refresh of the view of the day"));
        first << msBetween(start, day.firstRows());
        finished << msBetween(start, day.finished());
    }
    const Stall refreshStall = probe.stop();
    const QString refreshEvent = longestEvent();
    print(QStringLiteral("  DayJobsPage::refresh() of %1 rows (5 runs; read on the loader's thread):")
              .arg(thousands(session.window().day().model()->rowCount())));
    print(QStringLiteral("    first rows: %1").arg(spread(first)));
    print(QStringLiteral("    read finished: %1  (%2)").arg(spread(finished), goal(median(finished), kQueryGoalMs)));
    print(QStringLiteral("    longest GUI stall meanwhile: %1; %2").arg(stallText(refreshStall), refreshEvent));
    print(QStringLiteral("    ") + bareText(walkBare(db, QStringLiteral("SQL_Controle"), { QDate::currentDate() })));
    if (median(finished) >= kQueryGoalMs)
        printPlan(db, QStringLiteral("SQL_Controle"), { QDate::currentDate() });
    session.checkNoDialogs(QStringLiteral("the page switches and refreshes"));
}

// ---- 3. Period view -------------------------------------------------------------------

void periodBench(Session& session, QSqlDatabase& db)
{
    PeriodJobsPage& page = session.window().byDate();
    auto* tree = session.manager().window().findChild<QTreeWidget*>(QStringLiteral("TreeView1"));
    tree->setCurrentItem(tree->topLevelItem(0)->child(2));
    auto* from = page.findChild<QDateEdit*>(QStringLiteral("wwdatai"));
    auto* to = page.findChild<QDateEdit*>(QStringLiteral("wwdataf"));
    auto* button = page.findChild<QToolButton*>(QStringLiteral("btnRData"));
    if (!from || !to || !button)
        fail(QStringLiteral("the period view lacks its dates or its refresh button"));
    const QDate today = QDate::currentDate();
    from->setDate(today.addDays(1 - kPeriodDays));
    to->setDate(today);

    ReadWatch watch(page.model());
    StallProbe probe;
    QList<double> first, finished, stalls;
    Stall worstStall;
    TimedApplication::Event worstEvent;
    for (int r = 0; r < 3; ++r) {
        watch.reset();
        probe.start();
        const auto start = Clock::now();
        button->click();
        watch.wait(QStringLiteral("the read of the period view"));
        first << msBetween(start, watch.firstRows());
        finished << msBetween(start, watch.finished());
        const Stall stall = probe.stop();
        stalls << stall.ms;
        if (stall.ms >= worstStall.ms)
            worstStall = stall;
        if (auto event = timedApp().takeLongest(); event.ms > worstEvent.ms)
            worstEvent = event;
        const int rows = page.model()->rowCount();
        if (rows != kPeriodDays * kJobsPerDay)
            fail(QStringLiteral("the period view shows %1 rows, expected %2").arg(rows).arg(kPeriodDays * kJobsPerDay));
    }
    print(QStringLiteral("  period view of %1 days, %2 rows, from the click on its refresh (3 runs):")
              .arg(kPeriodDays)
              .arg(thousands(page.model()->rowCount())));
    print(
        QStringLiteral("    first rows in the model: %1  (%2)").arg(spread(first), goal(median(first), kPeriodGoalMs)));
    print(QStringLiteral("    all rows read: %1").arg(spread(finished)));
    print(QStringLiteral("    longest GUI stall while reading: %1; the worst %2; %3")
              .arg(spread(stalls), stallText(worstStall), eventText(worstEvent)));
    print(QStringLiteral("    ") + bareText(walkBare(db, QStringLiteral("SQL_Data"), { from->date(), to->date() })));
    if (median(first) >= kPeriodGoalMs)
        printPlan(db, QStringLiteral("SQL_Data"), { from->date(), to->date() });
    session.checkNoDialogs(QStringLiteral("the period view"));
}

// ---- 4. A cycle that imports ----------------------------------------------------------

// The collector's spool file: records of today, spread over the office hours.
void writeSpoolFile(const Office& office, const QString& path, int lines)
{
    std::mt19937 random(20240601);
    QByteArray bytes;
    const QDateTime start(QDate::currentDate(), QTime(8, 0));
    const qint64 step = 36000000LL / lines;
    for (int n = 0; n < lines; ++n)
        bytes += office.spoolLine(random, 1000 + n, start.addMSecs(step * n));
    test::writeFile(path, bytes);
}

void cycleBench(Session& session, QSqlDatabase& db, const test::AppFolder& app, const Office& office, int lines)
{
    auto* tree = session.manager().window().findChild<QTreeWidget*>(QStringLiteral("TreeView1"));
    tree->setCurrentItem(tree->topLevelItem(0)->child(0));
    QCoreApplication::processEvents();
    writeSpoolFile(office, app.config().spoolFile(), lines);
    const qint64 before = countRows(db, QStringLiteral("Impressao"));
    ManagerApp& manager = session.manager();
    DayJobsPage& day = session.window().day();

    StallProbe probe;
    probe.start();
    const auto start = Clock::now();
    manager.window().Timer1Timer();
    if (!manager.cycleRunning())
        fail(QStringLiteral("Timer1Timer started no cycle"));
    waitUntil([&manager] { return !manager.cycleRunning(); }, kCycleTimeoutMs, QStringLiteral("the cycle's end"));
    const auto cycleDone = Clock::now();
    waitUntil([&day] { return !day.model()->isLoading(); }, kReadTimeoutMs,
        QStringLiteral("the read of the view of the day after the cycle"));
    const auto viewDone = Clock::now();
    const Stall stall = probe.stop();
    const QString cycleEvent = longestEvent();
    session.checkNoDialogs(QStringLiteral("the cycle"));

    const qint64 imported = countRows(db, QStringLiteral("Impressao")) - before;
    if (imported != lines)
        fail(QStringLiteral("the cycle imported %1 of the %2 records").arg(imported).arg(lines));
    if (day.model()->rowCount() != kJobsPerDay + lines)
        fail(QStringLiteral("after the cycle the view of the day shows %1 rows, expected %2")
                 .arg(day.model()->rowCount())
                 .arg(kJobsPerDay + lines));
    print(QStringLiteral("  cycle importing a spool file of %1 records (Timer1Timer until the cycle ended):")
              .arg(thousands(lines)));
    print(QStringLiteral("    cycle %1 ms, view of the day re-read (%2 rows) %3 ms after the start")
              .arg(fixed(msBetween(start, cycleDone), 0))
              .arg(thousands(day.model()->rowCount()))
              .arg(fixed(msBetween(start, viewDone), 0)));
    print(QStringLiteral("    longest GUI stall (%1 ms probe): %2  (%3)")
              .arg(kProbeMs)
              .arg(stallText(stall), goal(stall.ms, kStallGoalMs)));
    print(QStringLiteral("    ") + cycleEvent);
}

// ---- Driver ---------------------------------------------------------------------------

void runEngine(Engine engine, const Office& office, const Options& options)
{
    print(QString());
    print(QStringLiteral("==== %1 ====").arg(QString::fromStdString(test::engineName(engine))));
    TestDatabase db(engine);
    office.writeMasterData(db.db());
    const auto fillStart = Clock::now();
    office.fillJobsUntil(db.db(), options.rows, QDate::currentDate());
    QString after;
    if (engine == Engine::PostgreSQL) {
        const auto vacuumStart = Clock::now();
        execute(db.db(), QStringLiteral("VACUUM ANALYZE"));
        after = QStringLiteral(", VACUUM ANALYZE %1 s").arg(fixed(msBetween(vacuumStart, Clock::now()) / 1000));
    }
    print(QStringLiteral("[%1] filled %2 job rows in %3 s%4")
              .arg(engineVersion(db.db(), engine), thousands(countRows(db.db(), QStringLiteral("Impressao"))),
                  fixed(msBetween(fillStart, Clock::now()) / 1000), after));

    const auto app = appFolderFor(db);
    std::unique_ptr<Session> session = startBench(*app, options);
    pageBench(*session, db.db());
    periodBench(*session, db.db());
    cycleBench(*session, db.db(), *app, office, options.spoolLines);
    session.reset();
}

int number(const QString& option, const QString& text, int least)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < least)
        fail(QStringLiteral("%1 takes a number of at least %2, not %3").arg(option).arg(least).arg(text));
    return n;
}

Options parseOptions(const QStringList& args)
{
    Options o;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        auto value = [&]() -> QString {
            if (i + 1 >= args.size())
                fail(a + QStringLiteral(" needs a value"));
            return args[++i];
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
            // The period view reads the last 30 whole days.
            o.rows = number(a, value(), kPeriodDays * kJobsPerDay);
        } else if (a == u"--runs") {
            o.runs = number(a, value(), 1);
        } else if (a == u"--spool-lines") {
            o.spoolLines = number(a, value(), 1);
        } else {
            fail(QStringLiteral("unknown argument ") + a
                + QStringLiteral("; see the head of bench/gui/main.cpp for the options"));
        }
    }
    return o;
}

int run(const QStringList& args)
{
    const Options options = parseOptions(args);
    const Office office;
    print(QStringLiteral("%1 job rows, %2 a day up to today; platform %3")
              .arg(thousands(options.rows))
              .arg(thousands(kJobsPerDay))
              .arg(QApplication::platformName()));
    for (Engine engine : options.engines)
        runEngine(engine, office, options);
    return 0;
}

} // namespace

} // namespace olm::bench

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The grids keep their column layout in the user's settings: here in a folder that goes
    // with the run.
    QTemporaryDir settings(QDir::tempPath() + QStringLiteral("/olm-bench-gui-XXXXXX"));
    if (!settings.isValid()) {
        std::fputs("olm_gui_bench: cannot create a temporary folder\n", stderr);
        return 1;
    }
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings.path()));
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(settings.path()));
    // The offscreen platform says this of every window it shows: no news for the figures.
    static const QtMessageHandler previous = qInstallMessageHandler(nullptr);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (text != QLatin1String("This plugin does not support propagateSizeHints()"))
            previous(type, context, text);
    });
    olm::bench::TimedApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("OlmPrintServer"));
    Q_INIT_RESOURCE(views);
    std::signal(SIGPIPE, SIG_IGN); // a closed output is an error of print(), not the end
    int status = 1;
    try {
        status = olm::bench::run(app.arguments());
    } catch (const olm::DbError& e) {
        std::fprintf(stderr, "olm_gui_bench: %s\n", qPrintable(e.text()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "olm_gui_bench: %s\n", e.what());
    }
    // Stopped while the application object (and its process machinery) still exists.
    olm::test::stopSharedPostgres();
    return status;
}
