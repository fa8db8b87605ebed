#pragma once

// "Localizar Registros": criteria per field, applied by the grid's model to the rows it
// holds (job_filter.h says how a criterion reads). The fields are listed in their logical
// order; a field with a criterion is marked. OK applies the criteria (none left: every
// row shows again); a criterion that cannot be read is named and nothing is applied.

#include "job_filter.h"
#include "job_grid_model.h"

#include <QDialog>
#include <QMap>
#include <memory>

namespace Ui {
class FilterDialog;
}

namespace olm {

class Dialogs;

class FilterDialog : public QDialog {
    Q_OBJECT
public:
    FilterDialog(JobGridModel& model, Dialogs& dialogs, QWidget* parent);
    ~FilterDialog() override;

    void accept() override;
    void clearAll();

private:
    void showField(int column);
    void storeField();
    void refreshLists();
    FilterCriterion editedCriterion() const;

    std::unique_ptr<Ui::FilterDialog> m_ui;
    JobGridModel& m_model;
    Dialogs& m_dialogs;
    QMap<int, FilterCriterion> m_criteria; // by model column
    int m_shown = -1;
    bool m_loading = false;
};

} // namespace olm
