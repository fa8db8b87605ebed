#pragma once

// "Record View": one row of the period view at a time, its fields and titles in the grid's
// order, with a ten-button navigator (first, prior, next, last, edit, post, cancel,
// refresh, prior page, next page). Typing in a field starts an edit; post writes the job
// row's own columns (the cost, the paper name and the key are shown only). A value that
// does not fit its column is named in a message, nothing is written and the typing stays.
// Moving to another row or closing posts a pending edit first, as the grid toolkit does.

#include "db_error.h"
#include "job_grid_model.h"

#include <QDialog>
#include <QList>
#include <QMap>
#include <memory>

class QLineEdit;

namespace Ui {
class RecordViewDialog;
}

namespace olm {

class Dialogs;

class RecordViewDialog : public QDialog {
    Q_OBJECT
public:
    // columns: the model columns to show, in order; pageRows: rows a page move skips.
    RecordViewDialog(JobGridModel& model, const QString& connectionName, Dialogs& dialogs, int row,
        const QList<int>& columns, int pageRows, QWidget* parent);
    ~RecordViewDialog() override;

    int row() const { return m_row; }
    bool isEditing() const { return m_editing; }
    QLineEdit* editor(const QString& field) const;

    // Navigator actions; each returns false when it did not take place.
    bool moveTo(int row);
    void edit();
    bool post();
    void cancelEdit();
    void refreshRow();

    void reject() override;

signals:
    void currentRowChanged(int row);
    // The row is no longer in the database: the page says so and reads the view again.
    void rowGone();
    void databaseError(const olm::DbError& error);

private:
    void fill();
    void updateButtons();
    void setEditing(bool editing);

    std::unique_ptr<Ui::RecordViewDialog> m_ui;
    JobGridModel& m_model;
    QString m_connectionName;
    Dialogs& m_dialogs;
    QList<int> m_columns;
    QMap<int, QLineEdit*> m_editors; // by model column
    int m_row = -1;
    int m_pageRows = 10;
    bool m_editing = false;
    bool m_filling = false;
};

} // namespace olm
