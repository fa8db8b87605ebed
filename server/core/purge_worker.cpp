#include "purge_worker.h"

#include "connection.h"

namespace olm {

PurgeWorker::PurgeWorker(AppConfig config)
    : m_config(std::move(config))
    , m_connectionName(QStringLiteral("olm-purge-%1").arg(reinterpret_cast<quintptr>(this)))
{
    qRegisterMetaType<olm::PeriodJobs>();
    qRegisterMetaType<olm::PurgeRequest>();
    qRegisterMetaType<olm::PurgeOutcome>();
    qRegisterMetaType<olm::ErrorReport>();
}

PurgeWorker::~PurgeWorker()
{
    if (QSqlDatabase::contains(m_connectionName)) {
        QSqlDatabase::database(m_connectionName, false).close();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

QSqlDatabase PurgeWorker::connection()
{
    if (QSqlDatabase::contains(m_connectionName)) {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (db.isOpen())
            return db;
    }
    return openDatabase(m_config.dataBase(), m_config.dataBasePassword(), m_connectionName);
}

void PurgeWorker::count(const QDate& from, const QDate& to)
{
    try {
        emit counted(periodJobs(connection(), from, to));
    } catch (...) {
        emit failed(ErrorReport::ofCurrentException());
    }
}

void PurgeWorker::purge(const PurgeRequest& request)
{
    try {
        emit purged(runPurge(connection(), request));
    } catch (...) {
        emit failed(ErrorReport::ofCurrentException());
    }
}

} // namespace olm
