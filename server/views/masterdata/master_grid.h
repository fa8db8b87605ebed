#pragma once

// One master-data grid: a table view over a MasterModel that edits in place like the grid
// toolkit's grids. Every start of an edit (typing, F2, a double click, a paste) first asks the
// model to put the row into edit mode, which is where the guards run, so a refused row never
// opens an editor. Enter moves to the next column; Insert, or Down on the last row, starts a
// new row; Ctrl+Delete deletes after the toolkit's confirmation; Escape drops the row's
// pending changes. Leaving the grid, or moving to another row, posts the row being edited;
// when that post fails, the row stays current with its typed values.
//
// The current row is kept on its key when the query runs again. GUI thread only.

#include "master_model.h"

#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>
#include <utility>

class QAbstractItemModel;

namespace olm {

class Dialogs;

// A look-up editor of one column: a drop-down list grid over another model, whose chosen row
// writes its key into the cell.
struct LookupEditor {
    QString name; // the editor's component name: "wwDBLookupComboDlg1"
    QPointer<QAbstractItemModel> list;
    int displayColumn = 0; // shown in the cell's editor and matched against typed text
    int keyColumn = 0; // written into the cell
    QList<std::pair<int, int>> listColumns; // (column, width in characters), in order
    bool typingOpensList = false;
    bool clearKeyEmpties = false;
};

class MasterDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit MasterDelegate(MasterModel* model, QObject* parent = nullptr);

    void setLookup(int column, const LookupEditor& editor) { m_lookups.insert(column, editor); }
    // The model refused the last value an editor handed it (a bad price, a text too long);
    // taking the answer clears it.
    bool takeRefusal() { return std::exchange(m_refused, false); }
    // An editor's value is being written (its message box may be open).
    bool writing() const { return m_writing; }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    MasterModel* m_model;
    QHash<int, LookupEditor> m_lookups;
    mutable bool m_writing = false;
    mutable bool m_refused = false;
};

class MasterGrid : public QTableView {
    Q_OBJECT
public:
    explicit MasterGrid(QWidget* parent = nullptr);

    // widths: per shown column, in characters.
    void bind(MasterModel* model, Dialogs& dialogs, const QList<int>& widths = {});
    MasterModel* masterModel() const { return m_model; }
    MasterDelegate* delegate() const { return m_delegate; }

    int currentRow() const;
    void setCurrentRow(int row);
    // A cell's editor is open.
    bool editing() const { return state() == QAbstractItemView::EditingState; }

    // The navigator's and the keys' actions on the current row.
    void priorRow();
    void nextRow();
    bool insertRow();
    bool appendRow();
    bool deleteRow(); // asks the confirmation first
    bool editRow();
    bool postRow();
    void cancelRow();
    bool refreshRows();
    bool pasteIntoCell();

    // Hands the open editor's value to the row; false, with the editor left open on what was
    // typed, when the model refused it.
    bool commitEditor();

    // The widget is the grid, one of its editors, or a list one of them dropped down.
    bool owns(const QWidget* widget) const;

    void keyboardSearch(const QString&) override { }

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    void onFocusChanged(QWidget* old, QWidget* now);
    void moveToColumn(int step);

    MasterModel* m_model = nullptr;
    MasterDelegate* m_delegate = nullptr;
    Dialogs* m_dialogs = nullptr;
    QVariant m_keptKey;
    int m_keptRow = -1;
    int m_keptColumn = 0;
    bool m_revertingRow = false;
};

} // namespace olm
