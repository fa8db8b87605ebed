#pragma once

// The manager as an administrator meets it: the build's application folder laid out by
// `cmake --install` in a scratch folder, OlmPrintServer --service started there as a
// process of its own, and a connection of the test's own to the database it writes.
//
// Everything started here is stopped by its process id: the service run by the ServiceRun
// that started it, collectors of the installed folder (which the service starts detached) by
// InstalledApp when it goes.

#include "private_cupsd.h"

#include <QProcess>
#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace olm::test {

// The line the service logs once it is up.
inline const QString kStarted = QStringLiteral("olm.service: started (pid ");

class InstalledApp {
public:
    // Installs into <scratch>/<folderName>, the scratch folder made in parent (default: the
    // temporary folder); throws std::runtime_error with cmake's output when the install fails.
    explicit InstalledApp(const QString& folderName = QStringLiteral("OlmPrintServer"), const QString& parent = {});
    ~InstalledApp();
    InstalledApp(const InstalledApp&) = delete;
    InstalledApp& operator=(const InstalledApp&) = delete;

    QString folder() const { return m_folder; }
    QString path(const QString& relative) const { return m_folder + u'/' + relative; }
    // A file beside the application folder, for the test's own documents and logs.
    QString scratch(const QString& name) const { return m_root.filePath(name); }
    QString collectorPath() const;

    // Section [App] of the installed config.ini, read and written as plain text so that the
    // test does not lean on the program's own INI code.
    QString config(const QString& key) const;
    void setConfig(const QString& key, const QString& value);

    // The DataBase setting as a connection target: a SQLite path made absolute, or the URL.
    QString dataBase() const;

    // Running processes whose program is this folder's collector.
    std::vector<pid_t> collectors() const;
    void stopCollectors();

private:
    QTemporaryDir m_root;
    QString m_folder;
};

// How a run ended.
struct ExitStatus {
    bool exited = false; // false: ended by a signal
    int code = -1; // the exit code; -1 after a signal
};

// What systemd hands a service of Type=notify besides its environment: where it listens for
// notifications, how often it wants to hear from the watchdog, and which stream is the
// journal's. By default none of them, also when the test itself runs under systemd.
struct ServiceManagerEnvironment {
    QString notifySocket; // NOTIFY_SOCKET; empty: not set
    std::chrono::microseconds watchdog { 0 }; // WATCHDOG_USEC; 0: not set
    enum class Journal {
        None, // no JOURNAL_STREAM
        TheLog, // JOURNAL_STREAM names the log file, which stands for the journal's stream
        Elsewhere, // it names another file: the output was redirected away from the journal
    } journal
        = Journal::None;
    // A program that starts the manager in its place (with exec, so that the process is the
    // same), followed by its arguments; the manager's path and arguments come after them.
    QStringList launcher = {};
};

// One run of the installed OlmPrintServer with the environment the collector needs (the
// private cupsd's domain socket and its D-Bus bus), the application folder as working
// directory, and stdout and stderr in a log file beside the folder.
class ServiceRun {
public:
    ServiceRun(const InstalledApp& app, const PrivateCupsd& cupsd, const QStringList& arguments,
        const ServiceManagerEnvironment& manager = {});
    ~ServiceRun(); // SIGKILL by pid when it still runs
    ServiceRun(const ServiceRun&) = delete;
    ServiceRun& operator=(const ServiceRun&) = delete;

    pid_t pid() const { return m_pid; }
    QString log() const;
    // Waits until the log holds text; false on timeout.
    bool waitForLog(const QString& text, std::chrono::milliseconds timeout) const;
    void signal(int sig) const;
    std::optional<ExitStatus> waitForExit(std::chrono::milliseconds timeout);
    bool running();

private:
    QString m_logPath;
    std::unique_ptr<QProcess> m_process;
    pid_t m_pid = 0;
};

// The environment of the service and the collector: CUPS over the private cupsd's domain
// socket (as root there, the collector may fetch the documents to count their pages).
QProcessEnvironment collectorEnvironment(const PrivateCupsd& cupsd);

// A collector started by the test itself from the installed folder (a stray one, as a
// second manager or a crash would leave behind).
class StrayCollector {
public:
    StrayCollector(const InstalledApp& app, const PrivateCupsd& cupsd);
    ~StrayCollector();
    pid_t pid() const { return m_pid; }
    // How it ended, once it did within the timeout.
    std::optional<ExitStatus> waitForExit(std::chrono::milliseconds timeout);

private:
    std::unique_ptr<QProcess> m_process;
    pid_t m_pid = 0;
};

// A connection of the test's own to the installed database.
class Database {
public:
    explicit Database(const QString& dataBase);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    QSqlDatabase& db() { return m_db; }
    // Every row of a query with bound values, columns by position. Throws on an error.
    std::vector<QVariantList> rows(const QString& sql, const QVariantList& values = {});
    QVariant scalar(const QString& sql, const QVariantList& values = {});

private:
    QString m_name;
    QSqlDatabase m_db;
};

// The lines of a text file (CR LF or LF); empty when it does not exist.
QStringList fileLines(const QString& path);
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout);
QString hostName();

} // namespace olm::test
