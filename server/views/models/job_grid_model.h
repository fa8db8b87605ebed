#pragma once

// The read-only model behind one job grid: the grid's columns (the shown ones in their
// designed order, then the hidden fields), rows read by a JobLoader in batches, the paper
// look-up, check boxes for the "S"/"N" columns and an in-memory filter.
//
// A refresh keeps the old rows on show until the first rows of the new result arrive, so
// the grid the operator watches does not blink empty every cycle. Rows are keyed by
// Print_Id (PrintIdRole); a key can stand on two rows when the job's printer and paper have
// two price rows.
//
// Display: dates dd/MM/yyyy, Print_Hora HH:mm:ss, whole numbers as plain digits; money is
// handed out as a double under DisplayRole and written by the grid's delegate in the
// currency format (formatCurrency). GUI thread only.

#include "job_filter.h"
#include "job_grid_def.h"
#include "job_loader.h"
#include "job_view_rows.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QSqlError>
#include <QVariantList>

namespace olm {

class JobGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role {
        PrintIdRole = Qt::UserRole + 1, // int
        ValueRole, // the typed value: QDate, QTime, QString, int, double; null for NULL
    };

    // connectionName: the window's open connection; reads use a clone of it on a thread of
    // their own.
    JobGridModel(JobGrid grid, const QString& connectionName, QObject* parent = nullptr);
    ~JobGridModel() override;

    const JobGridDef& definition() const { return m_def; }
    const GridColumn& column(int column) const { return m_def.columns[column]; }
    // The column of a field name (without regard to case), -1 when there is none.
    int columnOf(const QString& name) const;
    bool isHidden(int column) const { return !m_def.columns[column].shown; }

    // Titles: a title of the interface language wins over one kept with the grid's layout,
    // which wins over the designed caption.
    QString title(int column) const;
    void setDisplayLabel(const QString& field, const QString& label);
    void setLayoutTitle(int column, const QString& title);

    // Starts reading the grid's query with these parameters (in the catalogue's order).
    void load(const QVariantList& params);
    bool isLoading() const { return m_loading; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Rows as shown (after the filter).
    int printIdAt(int row) const;
    // The first shown row of that key, -1 when none.
    int rowOfPrintId(int printId) const;
    QVariant value(int row, int column) const;
    // The value as the grid shows it, money without its currency symbol ("0,75") and the
    // flags as their letter: what locate and the filter compare typed text with.
    QString text(int row, int column) const;
    const JobViewRow& rowData(int row) const { return m_rows[m_visible[row]]; }

    // All rows read, filtered or not.
    int sourceRowCount() const { return static_cast<int>(m_rows.size()); }
    QVariant sourceValue(int sourceRow, int column) const;
    QString sourceText(int sourceRow, int column) const;

    // Print_Entregue = "S" on every row of the key, at once, without a re-read.
    void setDelivered(int printId);
    // The key's rows as read again after an edit; a key read back with no rows is dropped.
    void replaceRows(int printId, const QList<JobViewRow>& rows);

    void setFilter(const JobFilter& filter);
    const JobFilter& filter() const { return m_filter; }

signals:
    void loadFinished();
    void loadFailed(const QString& text, const QSqlError& error);

private:
    void onBatch(quint64 ticket, const QList<JobViewRow>& rows);
    void onFinished(quint64 ticket);
    void onFailed(quint64 ticket, const QString& text, const QSqlError& error);
    void rebuildVisible();
    void replaceAll(QList<JobViewRow> rows);
    void emitRowChanged(int sourceRow);

    JobGridDef m_def;
    JobLoader m_loader;
    quint64 m_ticket = 0;
    bool m_loading = false;
    bool m_firstBatchSeen = false;
    QHash<int, QString> m_papers;
    QHash<int, QString> m_pendingPapers;
    QList<JobViewRow> m_rows;
    QList<int> m_visible; // source row of each shown row
    QHash<int, int> m_firstShownRow; // Print_Id -> first shown row
    JobFilter m_filter;
    QList<QString> m_languageTitles;
    QList<QString> m_layoutTitles;
};

} // namespace olm
