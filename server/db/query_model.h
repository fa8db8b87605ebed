#pragma once

// A read-only table model over one query of the catalogue (queries.h): the fields the
// catalogue names, in its order and under its spelling whatever the engine calls the
// columns, with values in one shape for both engines (dates as QDate, times as QDateTime,
// money as exact-to-the-ten-thousandth doubles), followed by calc_Custo when the query
// carries a cost. Views show it in a grid; reports walk its rows by field name.
//
// Owned by whoever shows or prints it; used on the thread that owns the connection.

#include "queries.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QStringList>
#include <QVariantList>

namespace olm {

class QueryModel : public QSqlQueryModel {
public:
    explicit QueryModel(QObject* parent = nullptr);

    // Runs the catalogue query `name` on db with its parameters in binding order - a QDate
    // for a date, a QString for a text - and fetches every row. Throws DbError for a name
    // outside the catalogue, parameters of the wrong number or type, an engine error, or a
    // result that lacks one of the fields; the model is then empty.
    void run(const QSqlDatabase& db, const QString& name, const QVariantList& params);

    // The running query's entry, or nullptr before the first run.
    const QueryDef* definition() const { return m_def; }
    // The column names, calc_Custo last when the query carries a cost.
    QStringList fieldNames() const { return m_fieldNames; }
    // The column of a field, matched without regard to case; -1 when there is none.
    int fieldIndex(const QString& name) const;

    QVariant value(int row, int column) const;
    QVariant value(int row, const QString& field) const;
    // One row as a record of these fields and values (the base class's record() would give
    // the engine's own column names and values).
    QSqlRecord record(int row) const;
    // The fields alone, typed, without values.
    QSqlRecord record() const;

    void clear() override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& item, int role = Qt::DisplayRole) const override;
    // Column titles: the field name, unless a title was set. Set titles stay through re-runs
    // and clear(): they belong to the grid that shows the model (translated display labels),
    // not to one result.
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(
        int section, Qt::Orientation orientation, const QVariant& value, int role = Qt::EditRole) override;

private:
    QVariant sourceValue(int row, int sourceColumn) const;
    QVariant costOf(int row) const;

    const QueryDef* m_def = nullptr;
    QStringList m_fieldNames;
    QList<int> m_sourceColumns; // per catalogue field: its column in the result
    int m_colorColumn = -1; // result columns the cost reads
    int m_pagesColumn = -1;
    int m_monoColumn = -1;
    int m_colourPriceColumn = -1;
    QHash<int, QVariant> m_titles; // per column
};

} // namespace olm
