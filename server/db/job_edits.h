#pragma once

// The writes the job views make to one row of Impressao, found by its Print_Id: removing
// it, marking it as delivered, and changing its own columns from the record view. Only
// Impressao is written; the price columns the views join to each row are never touched.
//
// Another print server sharing the database may have removed the row a moment before: that
// is reported as RowNotFound, never as a write that took place.

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

namespace olm {

enum class RowWrite {
    Written,
    RowNotFound, // no job row has that Print_Id (any more)
};

// What a column of the job row holds, as the record view types it.
enum class JobColumnType {
    Text, // QString of at most `width` characters
    Integer, // int
    Date, // QDate
    DateTime, // QDateTime, wall-clock time
};

struct JobColumn {
    QString name;
    JobColumnType type;
    int width = 0; // characters, for Text
    bool required = false; // NOT NULL in the table
};

// The columns of Impressao that may be changed, in table order; Print_Id, the key, is not
// among them.
const QList<JobColumn>& jobColumns();
// The column of that name (without regard to letter case), or nullptr.
const JobColumn* findJobColumn(const QString& name);

struct JobColumnValue {
    QString column; // a name of jobColumns()
    QVariant value; // of the column's type; a null QVariant writes NULL
};

// The statement of the period view's delete button. Throws DbError.
RowWrite deleteJob(const QSqlDatabase& db, int printId);

// Print_Entregue = "S", also when it is "S" already. Throws DbError.
RowWrite markDelivered(const QSqlDatabase& db, int printId);

// Writes the given columns of the row in one statement. Throws DbError, writing nothing,
// for a column outside jobColumns(), a value of the wrong type or too long, NULL for a
// required column, or an engine error.
RowWrite updateJob(const QSqlDatabase& db, int printId, const QList<JobColumnValue>& values);

} // namespace olm
