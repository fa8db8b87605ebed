/*
 * Prepares databases for tests: it loads the schema and seed scripts, creates SQLite files, and
 * runs a private PostgreSQL server in a temporary folder. The PrivatePostgres constructor runs
 * initdb and picks a port, then launch() starts the server and waits until it reports ready. After
 * that, createDatabase() adds databases and returns their URLs. m_server and m_pid describe the
 * running server and are cleared together by each way of ending it, and startAgain() refuses to
 * work until they are. Failures detected here are thrown as std::runtime_error.
 */
#include "private_postgres.h"

#include "connection.h"
#include "sql_script.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QThread>
#include <QUuid>
#include <QVersionNumber>
#include <pwd.h>
#include <signal.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace olm::test {

namespace {

const QString kSuperUser = QStringLiteral("olm");

[[noreturn]] void fail(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}

// OLM_PG_BINDIR is taken as it is, without looking for initdb in it. Otherwise the newest
// installed version wins, compared by number: 16 beats 9.6, though as text "9.6" would sort later.
// A folder whose name is no version parses to a null version, which is never greater than
// bestVersion, so it is never chosen.
QString findBinDir()
{
    const QString fromEnv = qEnvironmentVariable("OLM_PG_BINDIR");
    if (!fromEnv.isEmpty())
        return fromEnv;
    QDir root(QStringLiteral("/usr/lib/postgresql"));
    QString best;
    QVersionNumber bestVersion;
    for (const QString& entry : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QVersionNumber version = QVersionNumber::fromString(entry);
        if (QFile::exists(root.filePath(entry + QStringLiteral("/bin/initdb"))) && version > bestVersion) {
            bestVersion = version;
            best = root.filePath(entry + QStringLiteral("/bin"));
        }
    }
    if (best.isEmpty())
        fail(QStringLiteral("PostgreSQL server binaries not found (package postgresql; or set OLM_PG_BINDIR)"));
    return best;
}

// initdb refuses to run as root: the cluster belongs to an ordinary system user then.
QString serverUserForRoot()
{
    // An empty name means "stay the current user"; giveTo() and asServerUser() both rely on that.
    if (::geteuid() != 0)
        return QString();
    for (const char* name : { "postgres", "olmtest" })
        if (::getpwnam(name))
            return QString::fromLatin1(name);
    QProcess useradd;
    useradd.start(QStringLiteral("useradd"),
        { QStringLiteral("--system"), QStringLiteral("--no-create-home"), QStringLiteral("--shell"),
            QStringLiteral("/usr/sbin/nologin"), QStringLiteral("olmtest") });
    // The account is looked up again after useradd succeeds, because giveTo() needs its user and
    // group ids.
    if (!useradd.waitForFinished(30000) || useradd.exitCode() != 0 || !::getpwnam("olmtest"))
        fail(QStringLiteral("cannot create the system user olmtest for the test server: ")
            + QString::fromLocal8Bit(useradd.readAllStandardError()));
    return QStringLiteral("olmtest");
}

// Changes the owner of this one path, not of what lies below it, so the folder and the password
// file are each handed over separately.
void giveTo(const QString& user, const QString& path)
{
    if (user.isEmpty())
        return;
    const passwd* account = ::getpwnam(user.toLocal8Bit().constData());
    if (!account || ::chown(QFile::encodeName(path).constData(), account->pw_uid, account->pw_gid) != 0)
        fail(QStringLiteral("cannot hand %1 to the user %2").arg(path, user));
}

int freeLoopbackPort()
{
    QTcpServer probe;
    // Port 0 lets the system choose. The probe stops listening when it goes out of scope, which
    // leaves the port free for postgres to bind.
    if (!probe.listen(QHostAddress::LocalHost, 0))
        fail(QStringLiteral("no free loopback port: ") + probe.errorString());
    return probe.serverPort();
}

// A connection of its own for one piece of set-up work, closed again at the end.
class SetupConnection {
public:
    // Qt keeps connections in a registry by name, so a fresh UUID keeps one set-up connection from
    // replacing another.
    explicit SetupConnection(const QString& url)
        : m_name(QStringLiteral("olm-test-setup-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        m_db = olm::openDatabase(url, QString(), m_name);
    }
    ~SetupConnection()
    {
        // Order matters: the member handle must be dropped before removeDatabase(), or Qt finds
        // the connection still in use. Queries made from db() must be gone by then too.
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase& db() { return m_db; }

private:
    QString m_name;
    QSqlDatabase m_db;
};

} // namespace

QString schemaScriptPath(bool postgres)
{
    return QStringLiteral(OLM_SCHEMA_SOURCE_DIR)
        + (postgres ? QStringLiteral("/postgresql.sql") : QStringLiteral("/sqlite.sql"));
}

QString seedScriptPath()
{
    return QStringLiteral(OLM_SEED_SCRIPT);
}

QString readScript(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read ") + path + QStringLiteral(": ") + file.errorString());
    return QString::fromUtf8(file.readAll());
}

// Picks the schema script by the engine behind the open connection; the same seed script then runs
// for either engine.
void loadSchema(QSqlDatabase& db)
{
    const bool postgres = olm::engineOf(db) == olm::DbEngine::PostgreSQL;
    olm::runSqlScript(db, readScript(schemaScriptPath(postgres)));
    olm::runSqlScript(db, readScript(seedScriptPath()));
}

void createSqliteDatabase(const QString& path)
{
    const QString name = QStringLiteral("olm-test-create-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        // The inner block ends the life of db before removeDatabase(), which needs the connection
        // to have no handles left. Opening a path that does not exist makes SQLite create the
        // file.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open())
            fail(QStringLiteral("cannot create ") + path);
        loadSchema(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

PrivatePostgres::PrivatePostgres(bool crashSafe)
    : m_dir(QDir::tempPath() + QStringLiteral("/olm-pg-XXXXXX"))
    , m_crashSafe(crashSafe)
{
    if (!m_dir.isValid())
        fail(QStringLiteral("cannot create a temporary folder: ") + m_dir.errorString());
    m_binDir = findBinDir();
    m_runAs = serverUserForRoot();
    // Id128 gives 32 plain hex digits, so url() can insert the password without escaping.
    m_password = QUuid::createUuid().toString(QUuid::Id128);
    // The server's user must own the folder before initdb runs, since initdb creates the data
    // folder inside it.
    giveTo(m_runAs, m_dir.path());

    const QString passwordFile = m_dir.filePath(QStringLiteral("password"));
    {
        // The block closes the file, so the password is flushed to disk before initdb reads it.
        QFile file(passwordFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(m_password.toUtf8() + '\n') < 0)
            fail(QStringLiteral("cannot write ") + passwordFile);
    }
    giveTo(m_runAs, passwordFile);

    // Local socket connections are trusted (only the server's user can reach the folder);
    // TCP asks for the password, as a real shared server would.
    run(m_binDir + QStringLiteral("/initdb"),
        { QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-U"), kSuperUser,
            QStringLiteral("--pwfile=") + passwordFile, QStringLiteral("--auth-local=trust"),
            QStringLiteral("--auth-host=scram-sha-256"), QStringLiteral("-E"), QStringLiteral("UTF8"),
            QStringLiteral("--no-locale"), QStringLiteral("--no-sync"), QStringLiteral("--no-instructions") },
        QStringLiteral("initdb"));

    // Chosen once and kept, so URLs handed out earlier still work after startAgain().
    m_port = freeLoopbackPort();
    launch();
}

void PrivatePostgres::launch()
{
    QString launcher;
    // With fsync off, data survives the death of the server process, because the system still
    // holds what was written, but not the death of the machine. With synchronous_commit=on a
    // commit waits until its log record is written, so it outlives killServer(); with off, the
    // last commits may be lost.
    const QStringList arguments = asServerUser(m_binDir + QStringLiteral("/postgres"),
        { QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-p"), QString::number(m_port),
            QStringLiteral("-k"), m_dir.path(), QStringLiteral("-c"), QStringLiteral("listen_addresses=127.0.0.1"),
            QStringLiteral("-c"), QStringLiteral("fsync=off"), QStringLiteral("-c"),
            m_crashSafe ? QStringLiteral("synchronous_commit=on") : QStringLiteral("synchronous_commit=off"),
            QStringLiteral("-c"), QStringLiteral("full_page_writes=off") },
        launcher);
    m_server = std::make_unique<QProcess>();
    m_server->setProcessChannelMode(QProcess::MergedChannels);
    // Appending keeps the log of earlier runs when the server is started again.
    m_server->setStandardOutputFile(m_dir.filePath(QStringLiteral("server.log")), QIODevice::Append);
    m_server->start(launcher, arguments);
    if (!m_server->waitForStarted(10000))
        fail(QStringLiteral("cannot start postgres: ") + m_server->errorString());
    try {
        waitUntilReady();
    } catch (...) {
        // When the constructor throws, the destructor does not run, so a server that failed to
        // become ready has to be ended here.
        stop();
        throw;
    }
}

// Clean shutdown. pg_ctl waits for the server to stop, then the QProcess is waited for as well;
// clearing m_server is what lets startAgain() go on.
void PrivatePostgres::stopWithPgCtl()
{
    run(m_binDir + QStringLiteral("/pg_ctl"),
        { QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-m"), QStringLiteral("fast"),
            QStringLiteral("-w"), QStringLiteral("stop") },
        QStringLiteral("pg_ctl stop"));
    if (m_server && !m_server->waitForFinished(30000))
        fail(QStringLiteral("postgres did not end after pg_ctl stop"));
    m_server.reset();
    m_pid = 0;
}

void PrivatePostgres::killServer()
{
    if (m_pid <= 0)
        fail(QStringLiteral("postgres is not running"));
    // A crash takes the sessions with it: the server's children first, then the server.
    QList<pid_t> children;
    // The children must be listed while the server lives: once it dies they get another parent and
    // can no longer be found by its id.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const int pid = entry.toInt(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The name in parentheses may itself hold spaces or brackets, so splitting starts after
        // the last ")". From "812 (postgres) S 790 ..." this leaves "S 790 ...", so fields[1] is
        // the parent id, 790.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == m_pid)
            children << pid;
    }
    ::kill(static_cast<pid_t>(m_pid), SIGKILL);
    // The server is signalled before its children, so it cannot fork new ones in their place.
    for (pid_t child : children)
        ::kill(child, SIGKILL);
    if (m_server)
        m_server->waitForFinished(10000);
    m_server.reset();
    m_pid = 0;
    // Until every child is gone the data folder is still in use.
    const QDeadlineTimer deadline(10000);
    // A killed child that nobody reaps stays a zombie, which holds nothing.
    const auto alive = [](pid_t pid) {
        // A stat file that cannot be opened means the process is gone.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray text = stat.readAll();
        return text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
    };
    // One deadline of 10 seconds covers the whole list; when it runs out, the function returns
    // without an error.
    for (pid_t child : children) {
        while (alive(child) && !deadline.hasExpired())
            QThread::msleep(10);
    }
}

// Needs stopWithPgCtl() or killServer() first. Data folder, port and password stay the same.
void PrivatePostgres::startAgain()
{
    if (m_server)
        fail(QStringLiteral("postgres is running already"));
    // The pid file of a killed server names a process that is gone and still says "ready":
    // removed, so that the readiness check waits for the new server's.
    QFile::remove(m_dir.filePath(QStringLiteral("data/postmaster.pid")));
    launch();
}

PrivatePostgres::~PrivatePostgres()
{
    // The server must end while m_dir still exists; members are destroyed only after this body.
    stop();
}

// Returns the arguments and sets launcher to the program to start. For m_runAs "postgres", initdb
// becomes "runuser -u postgres -- .../initdb -D ...", where "--" keeps runuser from reading the
// program's options as its own. m_server is then runuser, not postgres, which is why signals go to
// m_pid.
QStringList PrivatePostgres::asServerUser(const QString& program, const QStringList& arguments, QString& launcher) const
{
    if (m_runAs.isEmpty()) {
        launcher = program;
        return arguments;
    }
    launcher = QStringLiteral("runuser");
    return QStringList { QStringLiteral("-u"), m_runAs, QStringLiteral("--"), program } + arguments;
}

void PrivatePostgres::run(const QString& program, const QStringList& arguments, const QString& what)
{
    QString launcher;
    const QStringList fullArguments = asServerUser(program, arguments, launcher);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(launcher, fullArguments);
    // waitForFinished() is also false when the program could not start; only after a time-out is
    // it still running and in need of the kill below.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString output = QString::fromLocal8Bit(process.readAll());
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
        fail(what + QStringLiteral(" failed: ") + process.errorString() + u'\n' + output);
    }
}

void PrivatePostgres::waitUntilReady()
{
    // postgres writes its process id on the first line of postmaster.pid and "ready" on
    // the status line once it accepts connections.
    const QString pidFile = m_dir.filePath(QStringLiteral("data/postmaster.pid"));
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        if (m_server->state() == QProcess::NotRunning)
            fail(QStringLiteral("postgres ended at start:\n") + serverLog());
        QFile file(pidFile);
        if (file.open(QIODevice::ReadOnly)) {
            const QStringList lines = QString::fromLatin1(file.readAll()).split(u'\n');
            // The status is the eighth line, so a shorter file is still being written and is read
            // again on the next round. Trimming removes the padding around the word.
            if (lines.size() >= 8 && lines[7].trimmed() == u"ready") {
                m_pid = lines[0].trimmed().toLongLong();
                if (m_pid > 0)
                    return;
            }
        }
        // Serves as the pause between polls, but returns early if the server dies, so the state
        // check above notices at once.
        m_server->waitForFinished(50);
    }
    fail(QStringLiteral("postgres not ready within 60 s:\n") + serverLog());
}

// Does nothing when no server is held, so it may follow any other way of ending it.
void PrivatePostgres::stop()
{
    if (!m_server)
        return;
    if (m_server->state() != QProcess::NotRunning) {
        // SIGINT is the server's fast shutdown: sessions end, the cluster closes cleanly.
        if (m_pid > 0)
            ::kill(static_cast<pid_t>(m_pid), SIGINT);
        if (!m_server->waitForFinished(30000)) {
            // Killing m_server alone might hit only runuser, so postgres gets its own signal.
            // m_pid is still 0 if the server never became ready.
            if (m_pid > 0)
                ::kill(static_cast<pid_t>(m_pid), SIGKILL);
            m_server->kill();
            m_server->waitForFinished(5000);
        }
    }
    m_server.reset();
    m_pid = 0;
}

// Gives an empty string if the log cannot be read, so that the start-up error it is added to still
// gets thrown.
QString PrivatePostgres::serverLog() const
{
    QFile file(m_dir.filePath(QStringLiteral("server.log")));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLocal8Bit(file.readAll());
}

QString PrivatePostgres::url(const QString& database) const
{
    return QStringLiteral("postgresql://%1:%2@127.0.0.1:%3/%4").arg(kSuperUser, m_password).arg(m_port).arg(database);
}

QString PrivatePostgres::urlWithoutPassword(const QString& database) const
{
    return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3").arg(kSuperUser).arg(m_port).arg(database);
}

QString PrivatePostgres::createDatabase(const QString& name, bool withSchema)
{
    // The name goes into the SQL unquoted, as an identifier cannot be a bound value. Capitals are
    // refused because PostgreSQL would fold them: "Shop" would create shop, while the URL would
    // ask for Shop.
    static const QRegularExpression identifier(QStringLiteral("^[a-z_][a-z0-9_]*$"));
    if (!identifier.match(name).hasMatch())
        fail(QStringLiteral("not a plain database name: ") + name);
    {
        // A new database is created from a connection to an existing one; initdb made "postgres".
        // The query is declared after the connection and so is destroyed before it.
        SetupConnection maintenance(url(QStringLiteral("postgres")));
        QSqlQuery create(maintenance.db());
        if (!create.exec(QStringLiteral("CREATE DATABASE ") + name))
            fail(QStringLiteral("CREATE DATABASE %1: %2").arg(name, create.lastError().text()));
    }
    if (withSchema) {
        // A PostgreSQL connection is bound to one database, so loading the schema takes a second
        // one.
        SetupConnection target(url(name));
        loadSchema(target.db());
    }
    return url(name);
}

} // namespace olm::test
