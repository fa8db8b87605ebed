#pragma once

// Removing the job rows of a period ("Manutenção da Base"). Only Impressao is touched:
// users, printers, prices, sectors and projects stay. Both ends of the period are included,
// as in every period filter of the program.
//
// The deletion is one transaction whose statement hands back every row it removes, so that
// an archive of the period holds exactly the rows that are gone: not one row that another
// print server imported a moment later, and none that a concurrent import added after the
// count. The archive is told to finish before the commit; should it fail, or the commit,
// nothing is deleted and the archive is told to drop what it wrote.

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <optional>

namespace olm {

struct PeriodJobs {
    qint64 rows = 0;
    qint64 pages = 0;
};

// The job rows and pages of the period as they stand now. Throws DbError.
PeriodJobs periodJobs(const QSqlDatabase& db, const QDate& from, const QDate& to);

// Every column of Impressao, in table order: what an archive of deleted rows holds.
const QStringList& purgedColumns();

// Where the rows a purge removes go before the deletion is committed.
class PurgedRowsSink {
public:
    virtual ~PurgedRowsSink() = default;
    // One deleted row, its values in the order of purgedColumns(), as the engine read them.
    // Throwing rolls the deletion back.
    virtual void row(const QVariantList& values) = 0;
    // Every row was handed over: make them durable. Throwing rolls the deletion back.
    virtual void complete() = 0;
    // The deletion did not take place (after row() or complete() or the commit failed):
    // whatever was written must not stay as if it were an archive of deleted rows. Must not
    // throw.
    virtual void abandon() noexcept = 0;
};

// Deletes the job rows of the period in one transaction; sink (may be null) sees each one.
// Returns what was deleted. Throws DbError (or what the sink throws) after rolling back.
PeriodJobs purgeJobs(const QSqlDatabase& db, const QDate& from, const QDate& to, PurgedRowsSink* sink);

// Gives the space of deleted rows back: SQLite rewrites its file (VACUUM), PostgreSQL
// reclaims the table's dead rows and renews its statistics (VACUUM (ANALYZE), never FULL,
// which would lock the table for every other server). Nothing when it worked, otherwise the
// engine's reason: the rows are gone either way, so a compaction that cannot run (another
// connection busy with the file, another session holding the table's lock for more than a
// few seconds) is only worth a warning.
std::optional<QString> compactJobs(const QSqlDatabase& db);

} // namespace olm
