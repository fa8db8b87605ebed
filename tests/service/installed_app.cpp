#include "installed_app.h"

#include "connection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace olm::test {

namespace {

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A process that ended but was not reaped yet (the collector's parent is init) no longer runs.
bool isRunning(pid_t pid)
{
    const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size())
        return false;
    const char state = stat[close + 2];
    return state != 'Z' && state != 'X';
}

std::optional<ExitStatus> waitForProcess(QProcess& process, std::chrono::milliseconds timeout)
{
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(static_cast<int>(timeout.count())))
        return std::nullopt;
    ExitStatus status;
    status.exited = process.exitStatus() == QProcess::NormalExit;
    status.code = status.exited ? process.exitCode() : -1;
    return status;
}

void killAndReap(QProcess& process, pid_t pid)
{
    if (process.state() == QProcess::NotRunning || pid <= 0)
        return;
    ::kill(pid, SIGKILL);
    process.waitForFinished(10000);
}

} // namespace

InstalledApp::InstalledApp(const QString& folderName, const QString& parent)
    : m_root(parent.isEmpty() ? QDir::tempPath() + QStringLiteral("/service_test-XXXXXX")
                              : parent + QStringLiteral("/service_test-XXXXXX"))
{
    if (!m_root.isValid())
        throw std::runtime_error("no scratch folder: " + m_root.errorString().toStdString());
    m_folder = m_root.filePath(folderName);
    QProcess cmake;
    cmake.setProcessChannelMode(QProcess::MergedChannels);
    // The menu entries, icons and manual pages into the scratch folder too, not the machine's.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OLM_SYSTEM_DATADIR"), m_root.filePath(QStringLiteral("share")));
    cmake.setProcessEnvironment(environment);
    cmake.start(QStringLiteral(OLM_CMAKE_COMMAND),
        { QStringLiteral("--install"), QStringLiteral(OLM_BUILD_DIR), QStringLiteral("--prefix"), m_folder });
    if (!cmake.waitForFinished(120000) || cmake.exitStatus() != QProcess::NormalExit || cmake.exitCode() != 0)
        throw std::runtime_error("cmake --install failed: " + cmake.errorString().toStdString() + "\n"
            + QString::fromLocal8Bit(cmake.readAll()).toStdString());
}

InstalledApp::~InstalledApp()
{
    stopCollectors();
}

QString InstalledApp::collectorPath() const
{
    return path(QStringLiteral("bin/" OLM_ARCH_DIR "/Spoolcap"));
}

QString InstalledApp::config(const QString& key) const
{
    bool inApp = false;
    for (const QString& raw : fileLines(path(QStringLiteral("config.ini")))) {
        const QString line = raw.trimmed();
        if (line.startsWith(u'['))
            inApp = line.compare(QStringLiteral("[App]"), Qt::CaseInsensitive) == 0;
        else if (inApp && line.section(u'=', 0, 0).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return line.section(u'=', 1).trimmed();
    }
    return {};
}

void InstalledApp::setConfig(const QString& key, const QString& value)
{
    QStringList lines = fileLines(path(QStringLiteral("config.ini")));
    bool inApp = false, done = false;
    for (QString& line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(u'['))
            inApp = trimmed.compare(QStringLiteral("[App]"), Qt::CaseInsensitive) == 0;
        else if (inApp && trimmed.section(u'=', 0, 0).trimmed().compare(key, Qt::CaseInsensitive) == 0) {
            line = key + u'=' + value;
            done = true;
        }
    }
    if (!done)
        throw std::runtime_error("config.ini has no key " + key.toStdString());
    QFile file(path(QStringLiteral("config.ini")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8()) < 0)
        throw std::runtime_error("cannot write config.ini");
}

QString InstalledApp::dataBase() const
{
    const QString value = config(QStringLiteral("DataBase"));
    if (olm::isPostgresUrl(value) || QDir::isAbsolutePath(value))
        return value;
    return path(value);
}

std::vector<pid_t> InstalledApp::collectors() const
{
    std::vector<pid_t> found;
    std::error_code ec;
    const fs::path collector = fs::weakly_canonical(collectorPath().toStdString(), ec);
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code linkError;
        fs::path exe = fs::read_symlink(entry.path() / "exe", linkError);
        if (linkError)
            continue;
        std::string text = exe.string();
        if (text.ends_with(" (deleted)"))
            text.resize(text.size() - 10);
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (fs::path(text) == collector && isRunning(pid))
            found.push_back(pid);
    }
    return found;
}

void InstalledApp::stopCollectors()
{
    for (pid_t pid : collectors())
        ::kill(pid, SIGKILL);
    waitFor([this] { return collectors().empty(); }, 5s);
}

QProcessEnvironment collectorEnvironment(const PrivateCupsd& cupsd)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : cupsd.environment())
        env.insert(QString::fromStdString(name), QString::fromStdString(value));
    env.insert(QStringLiteral("CUPS_SERVER"), QString::fromStdString(cupsd.socketPath()));
    return env;
}

namespace {

// The device and inode of a file as JOURNAL_STREAM names a stream; the file is made empty.
QString streamName(const QString& path)
{
    QFile(path).open(QIODevice::WriteOnly | QIODevice::Truncate);
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        throw std::runtime_error("cannot stat " + path.toStdString());
    return QStringLiteral("%1:%2")
        .arg(static_cast<unsigned long long>(st.st_dev))
        .arg(static_cast<unsigned long long>(st.st_ino));
}

} // namespace

ServiceRun::ServiceRun(const InstalledApp& app, const PrivateCupsd& cupsd, const QStringList& arguments,
    const ServiceManagerEnvironment& manager)
{
    static std::atomic<int> runs { 0 };
    const int run = ++runs;
    m_logPath = app.scratch(QStringLiteral("service-%1.log").arg(run));
    m_process = std::make_unique<QProcess>();
    QProcessEnvironment env = collectorEnvironment(cupsd);
    for (const char* name : { "NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID", "JOURNAL_STREAM" })
        env.remove(QString::fromLatin1(name));
    if (!manager.notifySocket.isEmpty())
        env.insert(QStringLiteral("NOTIFY_SOCKET"), manager.notifySocket);
    if (manager.watchdog.count() > 0)
        env.insert(QStringLiteral("WATCHDOG_USEC"), QString::number(manager.watchdog.count()));
    if (manager.journal == ServiceManagerEnvironment::Journal::TheLog)
        env.insert(QStringLiteral("JOURNAL_STREAM"), streamName(m_logPath));
    else if (manager.journal == ServiceManagerEnvironment::Journal::Elsewhere)
        env.insert(QStringLiteral("JOURNAL_STREAM"), streamName(app.scratch(QStringLiteral("journal-%1").arg(run))));
    m_process->setProcessEnvironment(env);
    m_process->setWorkingDirectory(app.folder());
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setStandardOutputFile(m_logPath);
    m_process->setStandardInputFile(QProcess::nullDevice());
    QStringList command = manager.launcher;
    command << app.path(QStringLiteral("OlmPrintServer")) << QStringLiteral("--service") << arguments;
    m_process->start(command.takeFirst(), command);
    if (!m_process->waitForStarted(10000))
        throw std::runtime_error("OlmPrintServer did not start: " + m_process->errorString().toStdString());
    m_pid = static_cast<pid_t>(m_process->processId());
}

ServiceRun::~ServiceRun()
{
    killAndReap(*m_process, m_pid);
}

QString ServiceRun::log() const
{
    QFile file(m_logPath);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool ServiceRun::waitForLog(const QString& text, std::chrono::milliseconds timeout) const
{
    return waitFor([&] { return log().contains(text); }, timeout);
}

void ServiceRun::signal(int sig) const
{
    ::kill(m_pid, sig);
}

std::optional<ExitStatus> ServiceRun::waitForExit(std::chrono::milliseconds timeout)
{
    return waitForProcess(*m_process, timeout);
}

bool ServiceRun::running()
{
    return m_process->state() != QProcess::NotRunning && !m_process->waitForFinished(0);
}

StrayCollector::StrayCollector(const InstalledApp& app, const PrivateCupsd& cupsd)
{
    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(collectorEnvironment(cupsd));
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(QProcess::nullDevice());
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->start(app.collectorPath(), {});
    if (!m_process->waitForStarted(10000))
        throw std::runtime_error("the collector did not start: " + m_process->errorString().toStdString());
    m_pid = static_cast<pid_t>(m_process->processId());
}

StrayCollector::~StrayCollector()
{
    killAndReap(*m_process, m_pid);
}

std::optional<ExitStatus> StrayCollector::waitForExit(std::chrono::milliseconds timeout)
{
    return waitForProcess(*m_process, timeout);
}

Database::Database(const QString& dataBase)
{
    static std::atomic<int> connections { 0 };
    m_name = QStringLiteral("olm-service-test-%1").arg(++connections);
    m_db = olm::openDatabase(dataBase, QString(), m_name);
}

Database::~Database()
{
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

std::vector<QVariantList> Database::rows(const QString& sql, const QVariantList& values)
{
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw std::runtime_error(sql.toStdString() + ": " + query.lastError().text().toStdString());
    for (const auto& value : values)
        query.addBindValue(value);
    if (!query.exec())
        throw std::runtime_error(sql.toStdString() + ": " + query.lastError().text().toStdString());
    std::vector<QVariantList> out;
    while (query.next()) {
        QVariantList row;
        for (int i = 0; i < query.record().count(); ++i)
            row << query.value(i);
        out.push_back(row);
    }
    return out;
}

QVariant Database::scalar(const QString& sql, const QVariantList& values)
{
    const auto result = rows(sql, values);
    if (result.empty() || result.front().isEmpty())
        throw std::runtime_error(sql.toStdString() + ": no row");
    return result.front().front();
}

QStringList fileLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString& line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    return lines;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    for (auto end = std::chrono::steady_clock::now() + timeout;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
}

QString hostName()
{
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return QString::fromLocal8Bit(name);
}

} // namespace olm::test
