#include "core_fixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <csignal>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace olm::test {

QString line(const Job& j)
{
    const QStringList fields { j.job, j.printer, j.machine, j.user, j.document, j.user, QStringLiteral("NT EMF 1.008"),
        QStringLiteral("winprint"), j.parameters, j.driver, j.pages, QStringLiteral("131072"),
        QStringLiteral("07/24/2016"), QStringLiteral("14:03:09"), j.paper, QStringLiteral("2970"),
        QStringLiteral("2100"), j.duplex, j.color };
    return fields.join(QLatin1Char('|')) + QLatin1Char('|');
}

QByteArray spoolBytes(const QStringList& lines)
{
    QByteArray out;
    for (const auto& l : lines)
        out += l.toUtf8() + "\r\n";
    return out;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error(("cannot write " + path).toStdString());
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(("cannot read " + path).toStdString());
    return file.readAll();
}

QList<QVariantList> select(const QSqlDatabase& db, const QString& sql, const QVariantList& values)
{
    QSqlQuery q(db);
    if (!q.prepare(sql))
        throw std::runtime_error(("prepare: " + q.lastError().text() + " in " + sql).toStdString());
    for (qsizetype i = 0; i < values.size(); ++i)
        q.bindValue(static_cast<int>(i), values[i]);
    if (!q.exec())
        throw std::runtime_error(("exec: " + q.lastError().text() + " in " + sql).toStdString());
    QList<QVariantList> rows;
    while (q.next()) {
        QVariantList row;
        for (int c = 0; c < q.record().count(); ++c)
            row << q.value(c);
        rows << row;
    }
    return rows;
}

void execute(const QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        throw std::runtime_error(("exec: " + q.lastError().text() + " in " + sql).toStdString());
}

QVariant scalar(const QSqlDatabase& db, const QString& sql, const QVariantList& values)
{
    const auto rows = select(db, sql, values);
    if (rows.size() != 1 || rows[0].size() != 1)
        throw std::runtime_error(("not a single value: " + sql).toStdString());
    return rows[0][0];
}

AppFolder::AppFolder(const QList<std::pair<QString, QString>>& keys, bool withConfig)
{
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create a temporary folder");
    m_config = AppConfig::forFolder(m_dir.path());
    if (!QDir().mkpath(m_config.jobsFolder()))
        throw std::runtime_error("cannot create the jobs folder");
    if (!withConfig)
        return;
    QByteArray ini = "[App]\r\n";
    for (const auto& [key, value] : keys)
        ini += (key + QLatin1Char('=') + value).toUtf8() + "\r\n";
    writeFile(m_config.configIni, ini);
}

void copyShippedLanguages(const QString& languageFolder)
{
    const QDir source(QStringLiteral(OLM_SOURCE_DIR "/data/language"));
    QDirIterator it(source.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        const QString to = QDir(languageFolder).filePath(source.relativeFilePath(from));
        QDir().mkpath(QFileInfo(to).absolutePath());
        QFile::copy(from, to);
    }
}

int CountedCollectors::count()
{
    QMutexLocker lock(&m_mutex);
    m_calls << QStringLiteral("count");
    return m_running;
}

bool CountedCollectors::killAll()
{
    QMutexLocker lock(&m_mutex);
    m_calls << QStringLiteral("kill");
    const bool any = m_running > 0;
    m_running = 0;
    return any;
}

bool CountedCollectors::start()
{
    QMutexLocker lock(&m_mutex);
    m_calls << QStringLiteral("start");
    ++m_running;
    return true;
}

QStringList CountedCollectors::calls() const
{
    QMutexLocker lock(&m_mutex);
    return m_calls;
}

void CountedCollectors::clearCalls()
{
    QMutexLocker lock(&m_mutex);
    m_calls.clear();
}

void CountedCollectors::setRunning(int running)
{
    QMutexLocker lock(&m_mutex);
    m_running = running;
}

StandInProgram::StandInProgram(const QString& programPath)
{
    const QFileInfo program(programPath);
    QDir().mkpath(program.absolutePath());
    if (!program.exists()
        && (!QFile::copy(QStringLiteral("/bin/sleep"), programPath)
            || !QFile::setPermissions(programPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)))
        throw std::runtime_error("cannot install a stand-in at " + programPath.toStdString());
    const QByteArray path = QFile::encodeName(programPath);
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::execl(path.constData(), path.constData(), "300", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    m_pid = pid;
    // Listed under its program file only once it has replaced its image.
    const QString link = QStringLiteral("/proc/%1/exe").arg(pid);
    const QString wanted = QFileInfo(programPath).canonicalFilePath();
    for (int i = 0; i < 500 && QFileInfo(link).symLinkTarget() != wanted; ++i)
        QThread::msleep(10);
    if (QFileInfo(link).symLinkTarget() != wanted)
        throw std::runtime_error("the stand-in did not start: " + programPath.toStdString());
}

StandInProgram::~StandInProgram()
{
    kill();
}

void StandInProgram::kill()
{
    if (m_pid <= 0)
        return;
    ::kill(static_cast<pid_t>(m_pid), SIGKILL);
    ::waitpid(static_cast<pid_t>(m_pid), nullptr, 0);
    m_pid = 0;
}

} // namespace olm::test
