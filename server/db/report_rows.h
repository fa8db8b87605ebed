#pragma once

// The rows of one report query of the catalogue, read forward only, one at a time: a
// month's detail report holds some 90,000 jobs, and the report lays out its first page
// from the first rows while the rest are still unread. Values come in one shape whichever
// engine gave them; money (the prices, their sums and calc_Custo) comes as an exact count
// of ten-thousandths (qint64) so that totals add up to the cent, never as floats.
//
// Besides the catalogue's fields a row carries calc_Custo (when the query has a cost) and,
// for the detail queries and SQL_ImpProjetoR, lk_Papel: the paper's name from Papel, cut to
// 30 characters, empty when the code has no row. Paper names are read once per reader.
//
// On PostgreSQL the rows come through a server-side cursor inside a read transaction, a
// batch at a time: declared as a cursor, the query is planned for its first rows (an index
// walk instead of sorting the whole month) and the first page waits only for its own rows.
// The transaction ends with the reader. When the connection is already inside a transaction
// (one the reader must not end), the query runs directly, forward only.
//
// Used on the thread that owns the connection.

#include "queries.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

namespace olm {

inline const QString kLkPapel = QStringLiteral("lk_Papel");

struct ReportField {
    QString name;
    FieldKind kind;
};

class ReportRowReader {
public:
    // Runs the catalogue query `name` for the period, both days included. Throws DbError
    // (unknown name, engine error, a result that lacks a field).
    // `batch` is how many rows one FETCH asks for on PostgreSQL.
    ReportRowReader(
        const QSqlDatabase& db, const QString& name, const QDate& from, const QDate& to, int batch = kDefaultBatch);
    ~ReportRowReader();
    ReportRowReader(const ReportRowReader&) = delete;
    ReportRowReader& operator=(const ReportRowReader&) = delete;

    static constexpr int kDefaultBatch = 500;

    const QList<ReportField>& fields() const { return m_fields; }
    // The field's index, matched without regard to case; -1 when there is none.
    int fieldIndex(const QString& name) const;

    // Moves to the next row; false at the end. Throws DbError when the engine fails mid-way.
    bool next();
    // A value of the current row: QString, int, double (page sums), QDate, QDateTime, or
    // qint64 ten-thousandths for money; a null QVariant for NULL.
    QVariant value(int field) const { return m_row.value(field); }

private:
    bool openCursor(const QDate& from, const QDate& to);
    bool fetchBatch();
    void closeCursor();

    const QueryDef* m_def = nullptr;
    QSqlDatabase m_db;
    QSqlQuery m_query;
    QString m_cursor; // empty when the query runs directly
    int m_batch = kDefaultBatch;
    int m_batchRows = 0; // rows read from the current batch
    QList<ReportField> m_fields;
    QList<int> m_columns; // per catalogue field: its column in the result
    int m_paperField = -1; // index of dmPaperSize among the fields, for lk_Papel
    bool m_lookupPaper = false;
    QHash<int, QString> m_papers;
    QVariantList m_row;
};

// The derived fields the query hands on beside the catalogue's.
bool reportQueryHasPaperName(const QString& name);

} // namespace olm
