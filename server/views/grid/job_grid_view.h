#pragma once

// What the three job grids share as widgets: read-only rows, a navy current row (also when
// the grid has no focus), two title lines, the designed widths and hidden fields, money in
// the currency format, the column layout kept between runs, and the current row kept on
// its Print_Id across a refresh.

#include "grid_layout.h"
#include "job_grid_model.h"

#include <QObject>
#include <QStyledItemDelegate>

class QTableView;

namespace olm {

// Money columns arrive as doubles: written in the currency format, "," as the decimal
// separator.
class JobGridDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant& value, const QLocale& locale) const override;
    // A check box column shows the box alone, in the middle of the cell.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

void setupJobGrid(QTableView* grid, JobGridModel* model);

// Pixels for a width in characters on this grid, and back.
int columnPixels(const QTableView* grid, const QString& title, int characters);
int columnCharacters(const QTableView* grid, int pixels);

void applyLayout(QTableView* grid, JobGridModel* model, const QList<ColumnLayout>& layout);
QList<ColumnLayout> currentLayout(const QTableView* grid, const JobGridModel* model);
// Reads the stored layout (the designed one when there is none or it is corrupt).
void restoreLayout(QTableView* grid, JobGridModel* model, const QString& iniFile);
bool saveLayout(const QTableView* grid, const JobGridModel* model, const QString& iniFile);

// The shown columns in display order (for the record view).
QList<int> shownColumnsInOrder(const QTableView* grid, const JobGridModel* model);

// Keeps the grid's current row on the same Print_Id when the model is read again. The row
// may arrive in a later batch; until it does, or the read ends without it, no other row is
// made current, so that a button pressed meanwhile acts on nothing rather than on another
// person's job. A key that is gone leaves the current row where the old one stood.
class CurrentRowKeeper : public QObject {
    Q_OBJECT
public:
    CurrentRowKeeper(QTableView* grid, JobGridModel* model);

    // The current row, -1 when none.
    int currentRow() const;
    void setCurrentRow(int row);

private:
    void remember();
    void tryRestore();
    void settle();

    QTableView* m_grid;
    JobGridModel* m_model;
    int m_key = 0;
    int m_oldRow = -1;
    bool m_pending = false;
    bool m_restoring = false;
};

} // namespace olm
