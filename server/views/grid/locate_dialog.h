#pragma once

// "Locate Field Value": finds the next row whose value in a chosen field matches a typed
// text and makes it the grid's current row. Matches at the beginning of the value and
// without regard to letter case unless told otherwise; every field of the result can be
// chosen, listed by field name. Stays open for the next find.

#include "job_grid_model.h"

#include <QDialog>
#include <memory>

namespace Ui {
class LocateDialog;
}

namespace olm {

class Dialogs;

class LocateDialog : public QDialog {
    Q_OBJECT
public:
    // currentRow: where "next" starts; field: the field chosen at first.
    LocateDialog(JobGridModel& model, Dialogs& dialogs, int currentRow, const QString& field, QWidget* parent);
    ~LocateDialog() override;

    void findFirst();
    void findNext();

signals:
    // A match: the grid makes it current.
    void rowFound(int row);

private:
    void findFrom(int row);

    std::unique_ptr<Ui::LocateDialog> m_ui;
    JobGridModel& m_model;
    Dialogs& m_dialogs;
    int m_currentRow;
};

} // namespace olm
