#pragma once

// "Manutenção da Base": removes the job rows of a period, after a question that names the
// period, its rows and its pages, and by default after writing them to an archive file. The
// dialog stays open for another period. The database work runs on a worker thread with its
// own connection; meanwhile the dialog shows a busy cursor and takes no second request, and
// the monitoring cycles are held off (the import must not meet the purge in this process).
//
// GUI thread only. Created when opened, modal, freed when closed.

#include "app_config.h"
#include "job_purge.h"
#include "period_purge.h"

#include <QDialog>
#include <QThread>
#include <functional>
#include <memory>

namespace Ui {
class TfrmLimpa;
}

namespace olm {

class Dialogs;
class ErrorHandler;
class PurgeWorker;
struct ErrorReport;

class TfrmLimpa : public QDialog {
    Q_OBJECT

public:
    // What keeps the monitoring cycles away while a purge runs; empty members hold nothing.
    struct CycleHold {
        std::function<bool()> hold; // false: a cycle runs now, try later
        std::function<void()> release;
    };

    TfrmLimpa(
        const AppConfig& config, Dialogs& dialogs, ErrorHandler& errors, CycleHold cycles, QWidget* parent = nullptr);
    ~TfrmLimpa() override;

    // "Limpar": checks the period, counts, asks, archives and deletes. Returns at once; the
    // outcome comes through the dialog service, then idle() is emitted.
    void Button1Click();
    bool busy() const { return m_busy; }

    void reject() override;

signals:
    // Job rows were deleted: what shows them must be read again.
    void purged();
    // A request ended, whichever way (nothing to do, No, done, failed).
    void idle();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void onCounted(const olm::PeriodJobs& jobs);
    void onPurged(const olm::PurgeOutcome& outcome);
    void onFailed(const olm::ErrorReport& report);
    void setBusy(bool busy);
    void finish();

    std::unique_ptr<Ui::TfrmLimpa> m_ui;
    AppConfig m_config;
    Dialogs& m_dialogs;
    ErrorHandler& m_errors;
    CycleHold m_cycles;
    QThread m_thread;
    PurgeWorker* m_worker = nullptr;
    PurgeRequest m_request;
    bool m_busy = false; // a request runs (from the click to idle())
    bool m_cursor = false; // the busy cursor is shown
    bool m_holding = false; // the cycles are held
};

} // namespace olm
