#pragma once

// What each job-view page holds for its grid: the model, the current-row keeper, the
// stored column layout (read when the page is made, written when it goes), the busy
// cursor while a read runs, and the texts of its messages.

#include "db_error.h"
#include "job_grid_model.h"
#include "job_grid_view.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>

class QTableView;

namespace olm {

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
};

// The message for a row that another server removed before this one wrote it.
QString rowGoneText();

} // namespace olm
