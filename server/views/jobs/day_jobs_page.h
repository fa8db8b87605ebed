#pragma once

// The jobs of the day (tab1 of the main window): today's job rows with their cost, newest
// first, read again by the refresh button and after every monitoring cycle; the operator
// marks a printout as handed over. The current row stays on its job across a refresh.

#include "db_error.h"

#include <QDate>
#include <QWidget>
#include <functional>
#include <memory>

namespace Ui {
class DayJobsPage;
}

namespace olm {

class Dialogs;
class JobGridBinding;
class JobGridModel;

class DayJobsPage : public QWidget {
    Q_OBJECT
public:
    // connectionName: the window's open database connection. The column layout is kept in
    // layoutFile (the user's OlmPrintServer.ini when empty).
    DayJobsPage(
        const QString& connectionName, Dialogs& dialogs, QWidget* parent = nullptr, const QString& layoutFile = {});
    ~DayJobsPage() override;

    // Reads the view of the day again and says its row count once read, for the status bar
    // (the user's refresh, the window's first read, and the cycle after each import).
    void refresh() { btnRControleClick(); }
    // Reads it again and leaves the count as it stands: the cycle's look before it imports,
    // which by itself is not to change what the status bar says.
    void reload();
    // The refresh button, off while a cycle runs.
    void setRefreshEnabled(bool on);
    // The activity indicator turns while monitoring is on.
    void setMonitoring(bool on);
    // "Today" for the refresh; the clock by default.
    void setToday(std::function<QDate()> today);

    JobGridModel* model();

public slots:
    void btnRControleClick();
    void SpeedButton5Click();

signals:
    // The number of rows after a read that refresh() asked for (the status bar shows it).
    void recordCountChanged(int count);
    void databaseError(const olm::DbError& error);

private:
    std::unique_ptr<Ui::DayJobsPage> m_ui;
    Dialogs& m_dialogs;
    std::unique_ptr<JobGridBinding> m_grid;
    std::function<QDate()> m_today;
    bool m_countWanted = false; // a refresh() waits for its read to finish
};

} // namespace olm
