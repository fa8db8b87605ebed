#pragma once

// What each job-view page holds for its grid: the model, the current-row keeper, the
// stored column layout (read when the page is made, written when it goes), the busy
// cursor while a read runs, and the texts of its messages.

#include "db_error.h"
#include "document_opener.h"
#include "job_grid_model.h"
#include "job_grid_view.h"
#include "sheet.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <optional>

class QTableView;
class QToolButton;

namespace olm {

class Dialogs;

class JobGridBinding : public QObject {
    Q_OBJECT
public:
    // The layout is kept in iniFile (gridLayoutFile() when empty).
    JobGridBinding(JobGrid grid, QTableView* view, const QString& connectionName, const QString& iniFile = {});

    JobGridModel* model() { return m_model; }
    QTableView* view() { return m_view; }
    CurrentRowKeeper* keeper() { return m_keeper; }
    int currentRow() const { return m_keeper->currentRow(); }
    QSqlDatabase database() const { return QSqlDatabase::database(m_connectionName, false); }
    QString connectionName() const { return m_connectionName; }

    void load(const QVariantList& params);
    // Writes the layout; the page calls it while its grid still exists.
    void saveLayout();

    // Export of the rows shown: the button exports to xlsName (SYLK) in the user's files
    // folder of appFolder (userFilesFolder: the group's report folder, or the user's
    // documents), its drop-down arrow offers CSV and XLSX next to it (actions named
    // <name>CSV<n> and <name>XLSX<n>). The button is enabled from here on.
    void setExport(QToolButton* button, const QString& appFolder, const QString& xlsName, Dialogs& dialogs,
        DocumentOpener opener, const QString& csvAction, const QString& xlsxAction);
    // Writes the grid's rows as they are shown to the format's file, opens it and says where
    // it went; while the grid is still reading, once the read is done. A file that cannot be
    // written gets a message naming it and nothing is opened.
    void exportRows(SheetFormat format);
    QString exportPath(SheetFormat format) const;

signals:
    void databaseError(const olm::DbError& error);

private:
    QString m_connectionName;
    QString m_iniFile;
    QTableView* m_view;
    // A child of the grid, so that the window finds it by its query's name
    // ("SQL_Controle") when it translates the titles.
    JobGridModel* m_model;
    CurrentRowKeeper* m_keeper;
    QString m_appFolder;
    QString m_xlsName;
    Dialogs* m_dialogs = nullptr;
    DocumentOpener m_opener;
    std::optional<SheetFormat> m_pendingExport;
};

// The message for a row that another server removed before this one wrote it.
QString rowGoneText();

} // namespace olm
