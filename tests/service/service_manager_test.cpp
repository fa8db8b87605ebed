// OlmPrintServer --service as systemd runs it: the notifications a service of Type=notify
// sends (read from a datagram socket of the test's own, where systemd would listen), the
// watchdog that a hung cycle starves, and the journal's stream handed on to the collector.

#include "installed_app.h"
#include "private_postgres.h"
#include "qt_print.h"

#include <QFile>
#include <QMap>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using olm::test::Database;
using olm::test::fileLines;
using olm::test::InstalledApp;
using olm::test::kStarted;
using olm::test::PrintOptions;
using olm::test::PrivateCupsd;
using olm::test::PrivatePostgres;
using olm::test::ServiceManagerEnvironment;
using olm::test::ServiceRun;
using olm::test::waitFor;

namespace {

// The socket systemd listens on for a service's notifications, read at once as systemd reads
// it (a sender blocks on a full socket): every datagram kept with the process that sent it
// (the kernel's credentials, not what the sender claims).
class NotifySocket {
public:
    struct Message {
        std::chrono::steady_clock::time_point at;
        pid_t sender = 0;
        QString text;
    };

    explicit NotifySocket(const QString& path)
        : m_path(path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        if (m_fd < 0 || static_cast<std::size_t>(name.size()) >= sizeof address.sun_path)
            throw std::runtime_error("no notification socket at " + path.toStdString());
        std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
        const int on = 1;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::setsockopt(m_fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0)
            throw std::runtime_error("cannot bind " + path.toStdString() + ": " + std::strerror(errno));
        m_reader = std::thread([this] { read(); });
    }
    ~NotifySocket()
    {
        m_stop = true;
        m_reader.join();
        ::close(m_fd);
        ::unlink(QFile::encodeName(m_path).constData());
    }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    QString path() const { return m_path; }

    std::vector<Message> messages() const
    {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }

    // The messages holding the field (e.g. "WATCHDOG=1") on a line of their own.
    std::vector<Message> with(const QString& field) const
    {
        std::vector<Message> found;
        for (const auto& message : messages()) {
            if (message.text.split(u'\n').contains(field))
                found.push_back(message);
        }
        return found;
    }
    std::size_t count(const QString& field) const { return with(field).size(); }

private:
    void read()
    {
        while (!m_stop) {
            pollfd waiting { m_fd, POLLIN, 0 };
            if (::poll(&waiting, 1, 50) <= 0)
                continue;
            char text[4096];
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
            iovec data { text, sizeof text };
            msghdr header {};
            header.msg_iov = &data;
            header.msg_iovlen = 1;
            header.msg_control = control;
            header.msg_controllen = sizeof control;
            const ssize_t got = ::recvmsg(m_fd, &header, MSG_DONTWAIT);
            if (got < 0)
                continue;
            Message message { std::chrono::steady_clock::now(), 0,
                QString::fromUtf8(text, static_cast<qsizetype>(got)) };
            for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
                    ucred credentials {};
                    std::memcpy(&credentials, CMSG_DATA(c), sizeof credentials);
                    message.sender = credentials.pid;
                }
            }
            std::lock_guard lock(m_mutex);
            m_messages.push_back(message);
        }
    }

    QString m_path;
    int m_fd = -1;
    mutable std::mutex m_mutex;
    std::vector<Message> m_messages;
    std::atomic<bool> m_stop { false };
    std::thread m_reader;
};

QString postScript(const InstalledApp& app)
{
    const QString path = app.scratch(QStringLiteral("two-pages.ps"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write("%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n%%Page: 1 1\nshowpage\n%%Page: 2 2\nshowpage\n%%EOF\n");
    return path;
}

void printAndWait(PrivateCupsd& cupsd, const QString& document, const char* title)
{
    const int id = cupsd.submit("Test1", document.toStdString(), PrintOptions().title(title).user("rita"));
    EXPECT_TRUE(cupsd.waitForJobState(id, "completed", 60s)) << cupsd.jobState(id);
}

QByteArray environmentOf(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

constexpr std::chrono::microseconds kWatchdog = 1s;

} // namespace

// READY=1 once the service has started (with its start line as the status), WATCHDOG=1 while
// it waits for its cycle, STOPPING=1 at the end; all of them from the manager itself. The
// collector it starts is not given the watchdog.
TEST(ServiceManagerNotifications, ReadyWatchdogAndStoppingComeFromTheManager)
{
    InstalledApp app;
    PrivateCupsd cupsd;
    cupsd.addQueue("Test1", 1);
    NotifySocket notify(app.scratch(QStringLiteral("notify")));
    ServiceRun service(app, cupsd, {}, { notify.path(), kWatchdog, ServiceManagerEnvironment::Journal::None });

    ASSERT_TRUE(waitFor([&] { return notify.count(QStringLiteral("READY=1")) == 1; }, 30s))
        << service.log().toStdString();
    const auto ready = notify.with(QStringLiteral("READY=1")).front();
    EXPECT_EQ(ready.sender, service.pid());
    EXPECT_TRUE(ready.text.contains(QStringLiteral("\nSTATUS=started (pid %1, monitoring owner").arg(service.pid())))
        << ready.text.toStdString();
    // Ready when the log says it started, not before.
    EXPECT_TRUE(service.log().contains(kStarted)) << service.log().toStdString();

    ASSERT_TRUE(waitFor([&] { return notify.count(QStringLiteral("WATCHDOG=1")) >= 4; }, 5s))
        << notify.messages().size() << " messages";
    for (const auto& ping : notify.with(QStringLiteral("WATCHDOG=1")))
        EXPECT_EQ(ping.sender, service.pid());

    ASSERT_TRUE(waitFor([&] { return app.collectors().size() == 1; }, 10s));
    const QByteArray collector = environmentOf(app.collectors().front());
    ASSERT_FALSE(collector.isEmpty());
    EXPECT_FALSE(collector.contains("WATCHDOG_USEC=")) << collector.toStdString();

    service.signal(SIGTERM);
    const auto exit = service.waitForExit(60s);
    ASSERT_TRUE(exit) << service.log().toStdString();
    EXPECT_TRUE(exit->exited);
    EXPECT_EQ(exit->code, 0);
    const auto stopping = notify.with(QStringLiteral("STOPPING=1"));
    ASSERT_EQ(stopping.size(), 1u) << service.log().toStdString();
    EXPECT_EQ(stopping.front().sender, service.pid());
    EXPECT_EQ(notify.count(QStringLiteral("READY=1")), 1u);
}

// A cycle whose import waits for a database that does not answer (the job table locked by
// another session, as a hung server or a forgotten transaction leaves it) stops the
// watchdog's pings, so that systemd ends the service and starts it again; while it waits
// the collector goes on. Once the database answers, the cycle ends and the pings resume.
TEST(ServiceManagerWatchdog, AHungImportStarvesTheWatchdogAndItsEndFeedsItAgain)
{
    PrivatePostgres postgres;
    InstalledApp app;
    app.setConfig(QStringLiteral("DataBase"), postgres.createDatabase(QStringLiteral("service_watchdog")));
    PrivateCupsd cupsd;
    cupsd.addQueue("Test1", 1);
    const QString document = postScript(app);
    NotifySocket notify(app.scratch(QStringLiteral("notify")));
    ServiceRun service(app, cupsd, {}, { notify.path(), kWatchdog, ServiceManagerEnvironment::Journal::None });
    ASSERT_TRUE(waitFor([&] { return notify.count(QStringLiteral("READY=1")) == 1; }, 30s))
        << service.log().toStdString();
    ASSERT_TRUE(waitFor([&] { return app.collectors().size() == 1; }, 10s));

    printAndWait(cupsd, document, "Antes do bloqueio");
    const QString spool = app.path(QStringLiteral("jobs/spoolcap.spq"));
    ASSERT_TRUE(waitFor([&] { return fileLines(spool).size() == 1; }, 10s));

    Database lock(app.dataBase());
    ASSERT_TRUE(lock.db().transaction());
    {
        QSqlQuery take(lock.db());
        ASSERT_TRUE(take.exec(QStringLiteral("LOCK TABLE Impressao IN ACCESS EXCLUSIVE MODE")))
            << take.lastError().text().toStdString();
    }
    // The first cycle, 50 s after the start, comes to the import and waits there. (Seen from
    // a session outside the lock's transaction, which would see one snapshot of the activity.)
    Database watch(app.dataBase());
    ASSERT_TRUE(waitFor(
        [&] {
            return watch.scalar(QStringLiteral("select count(*) from pg_stat_activity where wait_event_type = 'Lock'"))
                       .toInt()
                > 0;
        },
        90s))
        << service.log().toStdString() << [&] {
               std::string sessions;
               for (const auto& row : watch.rows(QStringLiteral("select state, wait_event_type, wait_event, query"
                                                                " from pg_stat_activity where datname is not null")))
                   sessions += "\n" + row[0].toString().toStdString() + " " + row[1].toString().toStdString() + " "
                       + row[2].toString().toStdString() + ": " + row[3].toString().toStdString();
               return sessions;
           }();
    // What was on its way before the wait began is not counted.
    std::this_thread::sleep_for(500ms);
    const std::size_t before = notify.count(QStringLiteral("WATCHDOG=1"));
    EXPECT_GT(before, 0u);
    std::this_thread::sleep_for(4 * kWatchdog);
    EXPECT_EQ(notify.count(QStringLiteral("WATCHDOG=1")), before) << "pings while the import hangs";
    EXPECT_TRUE(service.running());

    // The collector goes on meanwhile: a job printed now is recorded.
    printAndWait(cupsd, document, "Durante o bloqueio");
    EXPECT_TRUE(waitFor([&] { return fileLines(spool).size() == 1; }, 10s))
        << "the record of the job printed during the hang is missing";

    ASSERT_TRUE(lock.db().rollback());
    ASSERT_TRUE(service.waitForLog(QStringLiteral("1 records imported"), 30s)) << service.log().toStdString();
    EXPECT_TRUE(waitFor([&] { return notify.count(QStringLiteral("WATCHDOG=1")) > before + 2; }, 5s));
    // `systemctl status` shows what the last cycle did.
    const auto messages = notify.messages();
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const auto& message) {
        return message.text.startsWith(QStringLiteral("STATUS=")) && message.text.contains(u"1 records imported");
    }));

    service.signal(SIGTERM);
    const auto exit = service.waitForExit(60s);
    ASSERT_TRUE(exit) << service.log().toStdString();
    EXPECT_EQ(exit->code, 0) << service.log().toStdString();
    EXPECT_TRUE(service.log().contains(QStringLiteral("stopped; 1 records imported at the end")))
        << service.log().toStdString();
}

// Under systemd the service's output is the journal's stream: the collector writes its console
// there too, and goes on writing there after the manager is gone. Output that JOURNAL_STREAM
// does not name (a redirection, a pipe) stays the manager's own.
TEST(ServiceManagerJournal, TheCollectorsConsoleGoesToTheJournalStreamOnly)
{
    using Journal = ServiceManagerEnvironment::Journal;
    InstalledApp app;
    PrivateCupsd cupsd;
    cupsd.addQueue("Test1", 1);
    const QString document = postScript(app);
    const QString spool = app.path(QStringLiteral("jobs/spoolcap.spq"));
    const QString banner = QStringLiteral("Spoolcap - OlmPrintServer print job collector");

    for (const Journal journal : { Journal::Elsewhere, Journal::TheLog }) {
        SCOPED_TRACE(journal == Journal::TheLog ? "JOURNAL_STREAM names the output" : "it names another file");
        ServiceRun service(app, cupsd, {}, { {}, {}, journal });
        ASSERT_TRUE(service.waitForLog(kStarted, 30s)) << service.log().toStdString();
        ASSERT_TRUE(waitFor([&] { return app.collectors().size() == 1; }, 10s));
        const pid_t collector = app.collectors().front();

        printAndWait(cupsd, document, journal == Journal::TheLog ? "Para o jornal" : "Longe do jornal");
        ASSERT_TRUE(waitFor([&] { return fileLines(spool).size() == 1; }, 10s));
        if (journal == Journal::Elsewhere) {
            EXPECT_FALSE(service.log().contains(banner)) << service.log().toStdString();
            EXPECT_FALSE(service.log().contains(QStringLiteral("Longe do jornal"))) << service.log().toStdString();
            service.signal(SIGTERM);
            ASSERT_TRUE(service.waitForExit(60s));
            ASSERT_TRUE(waitFor([&] { return app.collectors().empty(); }, 10s));
            continue;
        }
        EXPECT_TRUE(service.waitForLog(banner, 10s)) << service.log().toStdString();
        EXPECT_TRUE(service.waitForLog(QStringLiteral("Document        : Para o jornal"), 10s))
            << service.log().toStdString();

        // The manager killed: its collector keeps recording and writing to the stream.
        service.signal(SIGKILL);
        ASSERT_TRUE(service.waitForExit(10s));
        printAndWait(cupsd, document, "Depois do gestor");
        EXPECT_TRUE(service.waitForLog(QStringLiteral("Document        : Depois do gestor"), 10s))
            << service.log().toStdString();
        EXPECT_EQ(app.collectors(), std::vector<pid_t> { collector });
        EXPECT_EQ(fileLines(spool).size(), 2u);
    }
}

namespace {

// The status lines of a process that say how it is confined.
QMap<QString, QString> confinement(pid_t pid)
{
    QMap<QString, QString> found;
    for (const QString& line : fileLines(QStringLiteral("/proc/%1/status").arg(pid))) {
        const QString key = line.section(u':', 0, 0);
        if (key == u"NoNewPrivs" || key == u"Seccomp" || key == u"CapBnd")
            found[key] = line.section(u':', 1).trimmed();
    }
    return found;
}

} // namespace

// The installed unit's sandbox, built from the unit file as systemd would build it (a
// read-only system but for the folders it names, private /tmp and /dev, the capabilities it
// keeps, no new privileges, the system-call and address-family filters, no memory both
// writable and executable): the service claims the monitoring in config.ini, its collector
// counts a PDF (qpdf), a PostScript document without page comments (Ghostscript) and a text
// (the queue's filters, as lp), and the end imports them, into a database file that a member
// of the group made, and gives the monitoring up.
TEST(ServiceSandbox, TheServiceCountsImportsAndOwnsTheMonitoringInsideTheUnitsSandbox)
{
    // Installed under the build folder, which may itself lie in the /tmp that the sandbox
    // replaces: the installation is kept in view, as one under /opt or /usr/lib is.
    InstalledApp app(QStringLiteral("OlmPrintServer"), QStringLiteral(OLM_BUILD_DIR "/tests/service"));
    PrivateCupsd cupsd;
    cupsd.addQueue("Test1", 1);

    QString unit = QString::fromUtf8([&] {
        QFile file(app.path(QStringLiteral("bin/" OLM_ARCH_DIR "/olm-print-server.service")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }());
    ASSERT_TRUE(unit.contains(QStringLiteral("ProtectSystem=strict")));
    unit.replace(QStringLiteral("@APP_FOLDER@"), app.folder()).replace(QStringLiteral("@STATE_FOLDER@"), app.folder());
    const QString unitFile = app.scratch(QStringLiteral("olm-print-server.service"));
    {
        QFile file(unitFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(unit.toUtf8()) == unit.toUtf8().size());
    }
    const QString text = app.scratch(QStringLiteral("notes.txt"));
    const QString postScript = app.scratch(QStringLiteral("no-comments.ps"));
    {
        QFile notes(text), ps(postScript);
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly) && ps.open(QIODevice::WriteOnly));
        for (int i = 1; i <= 130; ++i)
            notes.write("line " + QByteArray::number(i) + "\n");
        ps.write("%!PS\n/Helvetica findfont 12 scalefont setfont\n"
                 "72 720 moveto (one) show showpage 72 720 moveto (two) show showpage\n"
                 "72 720 moveto (three) show showpage\n");
    }

    // The database as a member of the group left it (the first to open it made its journal):
    // another owner, readable and writable by owner and group only.
    const QByteArray database = QFile::encodeName(app.dataBase());
    struct stat folder { };
    ASSERT_EQ(::stat(QFile::encodeName(app.path(QStringLiteral("database"))).constData(), &folder), 0);
    ASSERT_EQ(::chown(database.constData(), 4242, folder.st_gid), 0);
    ASSERT_EQ(::chmod(database.constData(), 0660), 0);

    ServiceManagerEnvironment manager;
    manager.launcher
        = { QStringLiteral("/usr/bin/python3"), QStringLiteral(OLM_SOURCE_DIR "/tests/service/unit-sandbox.py"),
              QStringLiteral("--keep"), QString::fromStdString(cupsd.folder()), QStringLiteral("--keep"), app.folder(),
              unitFile, QStringLiteral("--") };
    ServiceRun service(app, cupsd, {}, manager);
    ASSERT_TRUE(service.waitForLog(kStarted, 30s)) << service.log().toStdString();
    EXPECT_EQ(app.config(QStringLiteral("PID")), QString::number(service.pid())) << service.log().toStdString();
    ASSERT_TRUE(waitFor([&] { return app.collectors().size() == 1; }, 10s)) << service.log().toStdString();
    const auto confined = confinement(service.pid());
    EXPECT_EQ(confined.value(QStringLiteral("NoNewPrivs")), QStringLiteral("1"));
    EXPECT_EQ(confined.value(QStringLiteral("Seccomp")), QStringLiteral("2"));
    EXPECT_NE(confined.value(QStringLiteral("CapBnd")), confinement(::getpid()).value(QStringLiteral("CapBnd")));
    EXPECT_EQ(confinement(app.collectors().front()), confined) << "the collector is confined as its manager";

    const std::map<QString, std::pair<QString, int>> jobs {
        { QStringLiteral("Contrato em PDF"), { QStringLiteral(OLM_CUPS_TEST_DATA "/three-pages.pdf"), 3 } },
        { QStringLiteral("PostScript sem comentarios"), { postScript, 3 } },
        { QStringLiteral("Notas em texto"), { text, 3 } },
    };
    for (const auto& [title, job] : jobs) {
        const int id = cupsd.submit(
            "Test1", job.first.toStdString(), PrintOptions().title(title.toStdString()).user("rita").media("A4"));
        ASSERT_TRUE(cupsd.waitForJobState(id, "completed", 60s)) << cupsd.jobState(id);
    }
    const QString spool = app.path(QStringLiteral("jobs/spoolcap.spq"));
    ASSERT_TRUE(waitFor([&] { return fileLines(spool).size() == 3; }, 20s))
        << fileLines(spool).join(u'\n').toStdString();

    service.signal(SIGTERM);
    const auto exit = service.waitForExit(60s);
    ASSERT_TRUE(exit) << service.log().toStdString();
    EXPECT_EQ(exit->code, 0) << service.log().toStdString();
    EXPECT_TRUE(service.log().contains(QStringLiteral("stopped; 3 records imported at the end, 0 set aside")))
        << service.log().toStdString();
    EXPECT_EQ(app.config(QStringLiteral("PID")), QString());
    Database d(app.dataBase());
    for (const auto& row : d.rows(QStringLiteral("select Print_Document, Print_Pages from Impressao"))) {
        SCOPED_TRACE(row[0].toString().toStdString());
        ASSERT_TRUE(jobs.contains(row[0].toString()));
        EXPECT_EQ(row[1].toInt(), jobs.at(row[0].toString()).second) << service.log().toStdString();
    }
    EXPECT_EQ(d.scalar(QStringLiteral("select count(*) from Impressao")).toInt(), 3);
}
