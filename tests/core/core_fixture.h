#pragma once

// Pieces the manager-core tests share: job record lines, files, the rows of a query, and an
// application folder with its config.ini.

#include "app_config.h"
#include "collector_control.h"

#include <QByteArray>
#include <QMutex>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>

namespace olm::test {

// The fields of one job record that the tests vary; the rest are fixed.
struct Job {
    QString job = QStringLiteral("17");
    QString printer = QStringLiteral("Laser 1");
    QString machine = QStringLiteral("\\\\PC-07");
    QString user = QStringLiteral("operador3");
    QString document = QStringLiteral("Orcamento.pdf");
    QString parameters = QStringLiteral("(null)"); // field 9: on CUPS, where the pages came from
    QString driver = QStringLiteral("Laser 1 PCL 6");
    QString pages = QStringLiteral("4");
    QString paper = QStringLiteral("9");
    QString duplex = QStringLiteral("N");
    QString color = QStringLiteral("N");
};

// The line the collector writes for the job: 19 fields, each followed by "|".
QString line(const Job& job);
// Lines joined with CR LF, as the collector's text-mode writes end them, in UTF-8.
QByteArray spoolBytes(const QStringList& lines);

void writeFile(const QString& path, const QByteArray& bytes);
// The file's bytes; throws when it cannot be read.
QByteArray readFile(const QString& path);

// Every row of a query, every value as it came from the driver. Throws on failure.
QList<QVariantList> select(const QSqlDatabase& db, const QString& sql, const QVariantList& values = {});
// A statement without parameters, such as DDL, which PostgreSQL does not prepare. Throws on
// failure.
void execute(const QSqlDatabase& db, const QString& sql);
// The single value of a query (count(*) and the like).
QVariant scalar(const QSqlDatabase& db, const QString& sql, const QVariantList& values = {});

// The collector as a window test wants it: one is running, and ending or starting one
// always works, so that no real collector is touched.
class NoCollectors : public CollectorControl {
public:
    int count() override { return 1; }
    bool killAll() override { return true; }
    bool start() override { return true; }
};

// Collectors as a count, with every call recorded; safe to use from the window's thread and
// the cycle's worker at once (the worker looks at the collector every few seconds).
class CountedCollectors : public CollectorControl {
public:
    explicit CountedCollectors(int running = 1)
        : m_running(running)
    {
    }
    int count() override;
    bool killAll() override;
    bool start() override;

    QStringList calls() const;
    void clearCalls();
    void setRunning(int running);

    // What a factory of the window hands out: views on one shared count.
    class View : public CollectorControl {
    public:
        explicit View(CountedCollectors& shared)
            : m_shared(shared)
        {
        }
        int count() override { return m_shared.count(); }
        bool killAll() override { return m_shared.killAll(); }
        bool start() override { return m_shared.start(); }

    private:
        CountedCollectors& m_shared;
    };

private:
    mutable QMutex m_mutex;
    int m_running;
    QStringList m_calls;
};

// A real process that runs a copy of /bin/sleep installed at programPath: a stand-in for an
// installation's manager or collector, found by its program file as the real ones are. Our
// child, ended by its pid (SIGKILL) and reaped when it goes.
class StandInProgram {
public:
    explicit StandInProgram(const QString& programPath);
    ~StandInProgram();
    StandInProgram(const StandInProgram&) = delete;
    StandInProgram& operator=(const StandInProgram&) = delete;
    qint64 pid() const { return m_pid; }
    void kill();

private:
    qint64 m_pid = 0;
};

// Copies the shipped language files (message, report and form files of every language) into
// the folder, as an installation lays them out under language/.
void copyShippedLanguages(const QString& languageFolder);

// An application folder in a temporary directory, with a jobs folder and a config.ini
// holding the given keys of section "App".
class AppFolder {
public:
    explicit AppFolder(const QList<std::pair<QString, QString>>& keys = {}, bool withConfig = true);
    const AppConfig& config() const { return m_config; }
    QString path(const QString& relative) const { return m_config.path(relative); }

private:
    QTemporaryDir m_dir;
    AppConfig m_config;
};

} // namespace olm::test
