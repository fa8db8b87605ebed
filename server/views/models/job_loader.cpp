#include "job_loader.h"

#include "connection.h"
#include "db_error.h"

#include <QMetaObject>
#include <QSqlDatabase>

namespace olm {

// Runs on the loader's thread; owns the cloned connection.
class JobLoaderWorker : public QObject {
    Q_OBJECT
public:
    JobLoaderWorker(QString source, std::shared_ptr<std::atomic<quint64>> latest)
        : m_source(std::move(source))
        , m_latest(std::move(latest))
    {
    }

    void load(quint64 ticket, const QString& queryName, const QVariantList& params)
    {
        if (stale(ticket))
            return;
        // A server restarted since the last load leaves a connection that Qt takes for open:
        // the first statement finds it dead. The load is tried once more on a connection
        // opened again, before any row went out, so that the view does not stay dead.
        for (int attempt = 0;; ++attempt) {
            bool rowsSent = false;
            try {
                QSqlDatabase db = connection();
                emit papersRead(ticket, paperNames(db));
                JobViewReader reader(db, queryName, params);
                int size = JobLoader::kFirstBatch;
                for (;;) {
                    if (stale(ticket))
                        return;
                    QList<JobViewRow> rows = reader.next(size);
                    if (rows.isEmpty())
                        break;
                    rowsSent = true;
                    emit batchRead(ticket, rows);
                    size = JobLoader::kBatch;
                }
                emit finished(ticket);
                return;
            } catch (const DbError& error) {
                const bool broken = !m_name.isEmpty() && !connectionAnswers(QSqlDatabase::database(m_name, false));
                if (broken)
                    QSqlDatabase::database(m_name, false).close(); // the next connection() opens it again
                if (broken && attempt == 0 && !rowsSent)
                    continue;
                emit failed(ticket, error.text(), error.sqlError());
                return;
            }
        }
    }

    // Closes the connection on the thread that used it.
    void shutdown()
    {
        if (m_name.isEmpty())
            return;
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
        m_name.clear();
    }

signals:
    void papersRead(quint64 ticket, const QHash<int, QString>& names);
    void batchRead(quint64 ticket, const QList<olm::JobViewRow>& rows);
    void finished(quint64 ticket);
    void failed(quint64 ticket, const QString& text, const QSqlError& error);

private:
    bool stale(quint64 ticket) const { return ticket != m_latest->load(); }

    QSqlDatabase connection()
    {
        if (m_name.isEmpty()) {
            static std::atomic<int> next { 0 };
            m_name = QStringLiteral("olm-jobview-%1").arg(++next);
            QSqlDatabase db = QSqlDatabase::cloneDatabase(m_source, m_name);
            if (!db.open()) {
                const QSqlError error = db.lastError();
                db = QSqlDatabase();
                QSqlDatabase::removeDatabase(m_name);
                m_name.clear();
                throw DbError(QStringLiteral("Conexão com o banco de dados"), error);
            }
        }
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        // A server that went away and came back: open again rather than fail every refresh.
        if (!db.isOpen() && !db.open())
            throw DbError(QStringLiteral("Conexão com o banco de dados"), db.lastError());
        return db;
    }

    QString m_source;
    QString m_name;
    std::shared_ptr<std::atomic<quint64>> m_latest;
};

JobLoader::JobLoader(const QString& connectionName, QObject* parent)
    : QObject(parent)
    , m_latest(std::make_shared<std::atomic<quint64>>(0))
{
    qRegisterMetaType<QList<olm::JobViewRow>>();
    qRegisterMetaType<QHash<int, QString>>();
    qRegisterMetaType<QSqlError>();
    m_worker = new JobLoaderWorker(connectionName, m_latest);
    m_worker->moveToThread(&m_thread);
    connect(m_worker, &JobLoaderWorker::papersRead, this, [this](quint64 ticket, const QHash<int, QString>& names) {
        if (ticket == m_latest->load())
            emit papersRead(ticket, names);
    });
    connect(m_worker, &JobLoaderWorker::batchRead, this, [this](quint64 ticket, const QList<JobViewRow>& rows) {
        if (ticket == m_latest->load())
            emit batchRead(ticket, rows);
    });
    connect(m_worker, &JobLoaderWorker::finished, this, [this](quint64 ticket) {
        if (ticket == m_latest->load())
            emit finished(ticket);
    });
    connect(
        m_worker, &JobLoaderWorker::failed, this, [this](quint64 ticket, const QString& text, const QSqlError& error) {
            if (ticket == m_latest->load())
                emit failed(ticket, text, error);
        });
    m_thread.setObjectName(QStringLiteral("olm-jobview-loader"));
    m_thread.start();
}

JobLoader::~JobLoader()
{
    cancel();
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker] { worker->shutdown(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    delete m_worker;
}

quint64 JobLoader::start(const QString& queryName, const QVariantList& params)
{
    const quint64 ticket = m_latest->fetch_add(1) + 1;
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, ticket, queryName, params] { worker->load(ticket, queryName, params); },
        Qt::QueuedConnection);
    return ticket;
}

void JobLoader::cancel()
{
    m_latest->fetch_add(1);
}

} // namespace olm

#include "job_loader.moc"
