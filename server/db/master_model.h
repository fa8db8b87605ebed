#pragma once

// The editable model behind one master-data grid. It behaves like a dataset with one row
// buffer: a row is put into edit (or insert) mode, its typed values wait in the buffer, and
// post() writes them in one statement; cancel() drops them. Every way into an edit or a
// delete - a cell's editor, a paste, the navigator, Ctrl+Delete, setData and removeRows -
// goes through edit() and remove(), where the guards of master_data.h run: a refusal emits
// refused() (the window shows its message) and then leaves the row exactly as it was.
//
// Nothing typed is dropped: a re-run of the query waits while a row is being edited (or
// posts it first, for refresh()), a failed post keeps the buffer and the mode, and moving
// to another row posts the row being left.
//
// Values are kept in the column's shape (master_data.h): texts, ints, QDates, and money as
// qint64 ten-thousandths, so the stored four places survive any number of edits of other
// cells. GUI thread only; reads and writes run on the named connection.

#include "db_error.h"
#include "master_data.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

namespace olm {

class MasterModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum class State { Browse, Edit, Insert };

    MasterModel(MasterTable table, const QString& connectionName, QObject* parent = nullptr);

    const MasterTableDef& definition() const { return m_def; }
    MasterTable table() const { return m_def.table; }
    // The column of a field (without regard to case), -1 when there is none.
    int fieldIndex(const QString& name) const;

    // The prices' printer (the current row of the printer grid); select() lists its rows.
    void setPrinter(const QString& printer) { m_printer = printer; }
    QString printer() const { return m_printer; }

    // The names a column's key values show (the paper of a price, the project of a user). A
    // Lookup column shows the name of its key column's value; any other column with names
    // shows the name of its own value, or the value when it has none.
    void setLookupTexts(const QString& keyField, const QList<std::pair<QVariant, QString>>& texts);
    QList<std::pair<QVariant, QString>> lookupTexts(const QString& keyField) const;

    // Runs the query again. Refused (false, nothing read) while a row waits in the buffer; a
    // failed read emits failed() and keeps the rows shown.
    bool select();
    // Posts the waiting row, then runs the query again. False when either failed.
    bool refresh();
    // Runs the query again now, or once the waiting row has been posted or cancelled: a
    // re-run from outside (after an import) never takes an edit out of the user's hands.
    void refreshWhenIdle();
    bool refreshPending() const { return m_refreshPending; }

    State state() const { return m_state; }
    // The row in the buffer, -1 in browse mode.
    int editRow() const { return m_state == State::Browse ? -1 : m_editRow; }
    bool isModified() const { return m_state != State::Browse && m_buffer != m_stored.value(m_editRow); }

    // Puts a row into edit mode; the row being edited before is posted first. False when a
    // guard refused or that post failed.
    bool edit(int row);
    // A new row at `row` (at the end when out of range), in insert mode.
    bool insert(int row);
    bool post();
    void cancel();
    // Deletes a stored row from the database at once (the confirmation is the caller's). A
    // row being inserted is just dropped.
    bool remove(int row);

    // The value as it stands (the buffer's for the row being edited).
    QVariant value(int row, int column) const;
    QVariant value(int row, const QString& field) const { return value(row, fieldIndex(field)); }
    QVariant storedValue(int row, int column) const;
    // The stored key of a row; null for a row being inserted.
    QVariant keyAt(int row) const;
    int rowOfKey(const QVariant& key) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(
        int section, Qt::Orientation orientation, const QVariant& value, int role = Qt::EditRole) override;
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

signals:
    // A guard refused an edit or a delete: the message key of section "Consulta".
    void refused(const QString& messageKey);
    // A typed value or a row to post is not acceptable; nothing was written.
    void invalid(const olm::MasterFault& fault);
    // The database refused a read or a write.
    void failed(const olm::DbError& error);
    void stateChanged();
    // A row was written; sectors tell the users grid to re-run this way.
    void posted();

private:
    bool setCell(int row, int column, const QVariant& value);
    QVariant displayText(int row, int column) const;
    bool validateRow();
    void setState(State state, int row);
    void emitRow(int row);
    QSqlDatabase database() const;

    const MasterTableDef& m_def;
    QString m_connectionName;
    QString m_printer;
    QList<QVariantList> m_stored; // per row as read (empty values for a row being inserted)
    QVariantList m_buffer;
    State m_state = State::Browse;
    int m_editRow = -1;
    bool m_refreshPending = false;
    QHash<int, QList<std::pair<QVariant, QString>>> m_lookups; // by key column
    QHash<int, QString> m_titles;
};

} // namespace olm
