#include "job_purge.h"

#include "connection.h"
#include "db_error.h"
#include "sql_values.h"

#include <QSqlQuery>

namespace olm {

namespace {

const QString kPeriodWhere = QStringLiteral("where Print_Data >= :DataI\nAND Print_Data <= :DataF");
const QString kDelete = QStringLiteral("Delete  from impressao\n") + kPeriodWhere;
const QString kWhat = QStringLiteral("SQL_Delete");
// How long PostgreSQL's compaction waits for the table's lock.
constexpr int kCompactLockSeconds = 5;

void bindPeriod(QSqlQuery& query, const QDate& from, const QDate& to)
{
    query.bindValue(0, sqlDate(from));
    query.bindValue(1, sqlDate(to));
}

void run(QSqlQuery& query, const QString& sql)
{
    if (!query.exec(sql))
        throw DbError(kWhat, query);
}

// Opens the transaction. SQLite takes the write lock at once: a transaction that would only
// take it at its first write could find another process's import committed in between and
// fail instead of waiting for it.
void begin(const QSqlDatabase& db)
{
    QSqlQuery query(db);
    if (engineOf(db) == DbEngine::SQLite)
        run(query, QStringLiteral("BEGIN IMMEDIATE"));
    else
        run(query, QStringLiteral("BEGIN"));
}

void rollback(const QSqlDatabase& db) noexcept
{
    try {
        QSqlQuery query(db);
        query.exec(QStringLiteral("ROLLBACK"));
    } catch (...) {
        // A connection that broke mid-transaction has rolled back on its own.
    }
}

// A deletion of a year of rows changes most pages of the file. With SQLite's small default
// page cache those pages spill to the file again and again inside the transaction, which
// makes such a purge several times slower; the purge's connection may hold up to 256 MB of
// them (the cache grows only as far as the deletion goes) and gives it back afterwards.
class LargeCache {
public:
    explicit LargeCache(const QSqlDatabase& db)
        : m_db(db)
    {
        if (engineOf(db) != DbEngine::SQLite)
            return;
        QSqlQuery query(db);
        if (query.exec(QStringLiteral("PRAGMA cache_size")) && query.next())
            m_previous = query.value(0).toLongLong();
        query.finish();
        if (m_previous)
            run(query, QStringLiteral("PRAGMA cache_size = -262144"));
    }
    ~LargeCache()
    {
        if (m_previous) {
            QSqlQuery query(m_db);
            query.exec(QStringLiteral("PRAGMA cache_size = %1").arg(*m_previous));
        }
    }
    LargeCache(const LargeCache&) = delete;
    LargeCache& operator=(const LargeCache&) = delete;

private:
    QSqlDatabase m_db;
    std::optional<qint64> m_previous;
};

} // namespace

PeriodJobs periodJobs(const QSqlDatabase& db, const QDate& from, const QDate& to)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral("select count(*), sum(Print_Pages) from Impressao\n") + kPeriodWhere))
        throw DbError(kWhat, query);
    bindPeriod(query, from, to);
    if (!query.exec() || !query.next())
        throw DbError(kWhat, query);
    PeriodJobs jobs;
    jobs.rows = query.value(0).toLongLong();
    // PostgreSQL sums integers as bigint, SQLite as integer; NULL for an empty period.
    jobs.pages = query.value(1).isNull() ? 0 : query.value(1).toLongLong();
    return jobs;
}

const QStringList& purgedColumns()
{
    static const QStringList columns {
        QStringLiteral("Print_Id"),
        QStringLiteral("Print_Name"),
        QStringLiteral("Print_Drive"),
        QStringLiteral("Print_Port"),
        QStringLiteral("Print_Data"),
        QStringLiteral("Print_Hora"),
        QStringLiteral("Usuario_Id"),
        QStringLiteral("Print_Pages"),
        QStringLiteral("Print_Document"),
        QStringLiteral("Print_Entregue"),
        QStringLiteral("Computer_Id"),
        QStringLiteral("dmPaperSize"),
        QStringLiteral("Print_Color"),
        QStringLiteral("Print_Duplex"),
        QStringLiteral("Print_PaperLength"),
        QStringLiteral("Print_PaperWidth"),
        QStringLiteral("Projeto_Id"),
    };
    return columns;
}

PeriodJobs purgeJobs(const QSqlDatabase& db, const QDate& from, const QDate& to, PurgedRowsSink* sink)
{
    if (!from.isValid() || !to.isValid())
        throw DbError(kWhat + QStringLiteral(": período sem data inicial ou final"));
    // Without an archive only the pages come back, for the count of what went.
    const QStringList& columns = purgedColumns();
    const QString returning = sink ? columns.join(QStringLiteral(", ")) : QStringLiteral("Print_Pages");
    const qsizetype pagesColumn = sink ? columns.indexOf(QStringLiteral("Print_Pages")) : 0;

    LargeCache cache(db);
    begin(db);
    PeriodJobs deleted;
    try {
        {
            QSqlQuery query(db);
            // Streamed: a year of rows need not be held twice in memory.
            query.setForwardOnly(true);
            if (!query.prepare(kDelete + QStringLiteral("\nreturning ") + returning))
                throw DbError(kWhat, query);
            bindPeriod(query, from, to);
            if (!query.exec())
                throw DbError(kWhat, query);
            QVariantList values;
            while (query.next()) {
                ++deleted.rows;
                deleted.pages += query.value(static_cast<int>(pagesColumn)).toLongLong();
                if (sink) {
                    values.clear();
                    for (qsizetype c = 0; c < columns.size(); ++c)
                        values << query.value(static_cast<int>(c));
                    sink->row(values);
                }
            }
            if (query.lastError().isValid())
                throw DbError(kWhat, query);
        }
        if (sink)
            sink->complete();
        QSqlQuery commit(db);
        run(commit, QStringLiteral("COMMIT"));
    } catch (...) {
        rollback(db);
        if (sink)
            sink->abandon();
        throw;
    }
    return deleted;
}

std::optional<QString> compactJobs(const QSqlDatabase& db)
{
    QSqlQuery query(db);
    if (engineOf(db) == DbEngine::SQLite) {
        if (!query.exec(QStringLiteral("VACUUM")))
            return query.lastError().text();
        // A file in write-ahead-log mode shrinks only when the log is written back, which a
        // reader still holding an older snapshot prevents: the file then stays as large as
        // before.
        QSqlQuery journal(db);
        if (journal.exec(QStringLiteral("PRAGMA journal_mode")) && journal.next()
            && journal.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0) {
            journal.finish();
            QSqlQuery checkpoint(db);
            if (!checkpoint.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")))
                return checkpoint.lastError().text();
            if (checkpoint.next() && checkpoint.value(0).toInt() != 0)
                return QStringLiteral("database is locked (wal_checkpoint)");
        }
        return std::nullopt;
    }
    // VACUUM waits for the table's lock like any statement: behind another session's
    // maintenance it would keep the dialog busy for as long as that lasts. It gives up after
    // a few seconds instead; the rows are deleted all the same.
    if (!query.exec(QStringLiteral("SET lock_timeout = '%1s'").arg(kCompactLockSeconds)))
        return query.lastError().text();
    std::optional<QString> failure;
    if (!query.exec(QStringLiteral("VACUUM (ANALYZE) Impressao")))
        failure = query.lastError().text();
    QSqlQuery reset(db);
    reset.exec(QStringLiteral("RESET lock_timeout"));
    return failure;
}

} // namespace olm
