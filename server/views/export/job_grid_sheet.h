#pragma once

// A job grid as a sheet: the columns the grid shows, in its current order and under its
// current titles, and every row of the model's result as shown (the filter applied), the
// cost and the paper name included.

#include "sheet.h"

#include <QList>

namespace olm {

class JobGridModel;

class JobGridSheet : public SheetSource {
public:
    // columns: model columns in the grid's order (shownColumnsInOrder).
    JobGridSheet(const JobGridModel& model, QList<int> columns);

    int columnCount() const override { return static_cast<int>(m_columns.size()); }
    QString title(int column) const override;
    int width(int column) const override;
    int rowCount() const override;
    SheetCell cell(int row, int column) const override;

private:
    const JobGridModel& m_model;
    QList<int> m_columns;
};

} // namespace olm
