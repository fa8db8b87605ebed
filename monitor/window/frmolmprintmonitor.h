#pragma once

// The queue monitor's window: one row per job that ends on any watched printer, appended
// as the engine reports it, and a strip at the bottom that shows the program is alive and
// explains what keeps it from seeing the spooler. Main thread only.

#include "dialogs.h"
#include "printersmonitoru.h"

#include <QDateTime>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

namespace Ui {
class frmOlmPrintMonitor;
}

namespace olm {

class JobListModel;
class QtNotificationSync;

class TfrmOlmPrintMonitor : public QWidget {
    Q_OBJECT
public:
    using SourceFactory = std::function<std::vector<std::unique_ptr<PrinterChangeSource>>()>;

    // sources gives the change sources of the spooler (the machine's by default).
    TfrmOlmPrintMonitor(Dialogs& dialogs, SourceFactory sources = {}, QWidget* parent = nullptr, int maxRows = 100000);
    ~TfrmOlmPrintMonitor() override;

    JobListModel* model() const { return m_model; }
    TPrintersMonitor* monitor() const { return FMonitor.get(); }
    QString statusText() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void FormClose();
    void JobComplete(const TJobInformation& info);
    void updateStrip();
    void centre();

    std::unique_ptr<Ui::frmOlmPrintMonitor> ui;
    Dialogs& m_dialogs;
    SourceFactory m_sources;
    JobListModel* m_model = nullptr;
    QtNotificationSync* FInternalSyncHelper = nullptr;
    std::unique_ptr<TPrintersMonitor> FMonitor;
    std::vector<TJobInformation> m_batch;
    QDateTime m_batchStamp;
    SourceHealth m_health = SourceHealth::Ok;
    QString m_healthText;
    bool m_centred = false;
};

// Applies the dark "Carbon" look to the whole application; false when it is missing from
// the program.
bool applyCarbonStyle();

} // namespace olm
