#pragma once

// The jobs of one user in a period (tab2 of the main window). The user combo lists the
// users the last monitoring cycle knew (the main window hands the list over after each
// cycle); a name typed with blanks around it finds the user's jobs; an empty combo leaves
// the view as it is.

#include "db_error.h"
#include "document_opener.h"
#include "sheet.h"

#include <QStringList>
#include <QWidget>
#include <memory>

namespace Ui {
class UserJobsPage;
}

namespace olm {

class Dialogs;
class JobGridBinding;
class JobGridModel;

class UserJobsPage : public QWidget {
    Q_OBJECT
public:
    UserJobsPage(
        const QString& connectionName, Dialogs& dialogs, QWidget* parent = nullptr, const QString& layoutFile = {});
    ~UserJobsPage() override;

    // Fills the user combo, keeping what is typed in it.
    void setUsers(const QStringList& users);
    void refresh() { btnRImpressaoClick(); }

    JobGridModel* model();

    // Exports go to OlmPrintServer_Report.xls in the user's files folder of appFolder
    // (userFilesFolder: the group's report folder when the account may write it, else the
    // account's documents), opened by opener (the desktop's handler when empty); SpeedButton4
    // is enabled from here on.
    void setExportFolder(const QString& appFolder, DocumentOpener opener = {});
    QString exportPath(SheetFormat format) const;
    // What the button's drop-down arrow offers.
    void exportAs(SheetFormat format);

public slots:
    void SpeedButton4Click() { exportAs(SheetFormat::Sylk); }
    void btnRImpressaoClick();

signals:
    void databaseError(const olm::DbError& error);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<Ui::UserJobsPage> m_ui;
    Dialogs& m_dialogs;
    std::unique_ptr<JobGridBinding> m_grid;
};

} // namespace olm
