#pragma once

// The jobs of a period (tab3 of the main window): delete one job, and the record view,
// locate and filter dialogs on the rows read. The filter stays on when the period is read
// again, until the filter dialog clears it.

#include "db_error.h"
#include "document_opener.h"
#include "sheet.h"

#include <QWidget>
#include <memory>

namespace Ui {
class PeriodJobsPage;
}

namespace olm {

class Dialogs;
class JobGridBinding;
class JobGridModel;

class PeriodJobsPage : public QWidget {
    Q_OBJECT
public:
    PeriodJobsPage(
        const QString& connectionName, Dialogs& dialogs, QWidget* parent = nullptr, const QString& layoutFile = {});
    ~PeriodJobsPage() override;

    void refresh() { btnRDataClick(); }
    JobGridModel* model();
    // The current row of the grid, -1 when none.
    int currentRow() const;
    void setCurrentRow(int row);

    // Exports go to OlmPrintServer_Periodo.xls in the user's files folder of appFolder
    // (userFilesFolder: the group's report folder when the account may write it, else the
    // account's documents), opened by opener (the desktop's handler when empty); SpeedButton6
    // is enabled from here on.
    void setExportFolder(const QString& appFolder, DocumentOpener opener = {});
    QString exportPath(SheetFormat format) const;
    // What the button's drop-down arrow offers.
    void exportAs(SheetFormat format);

public slots:
    void SpeedButton6Click() { exportAs(SheetFormat::Sylk); }
    void btnRDataClick();
    void SpeedButton3Click();
    void SpeedButton7Click();
    void SpeedButton8Click();
    void SpeedButton9Click();

signals:
    void databaseError(const olm::DbError& error);

private:
    void rowGone();

    std::unique_ptr<Ui::PeriodJobsPage> m_ui;
    Dialogs& m_dialogs;
    std::unique_ptr<JobGridBinding> m_grid;
};

} // namespace olm
