#pragma once

// The charts page (tab5 of the main window): printed pages per user and per sector, each
// chart with its own period, a refresh and a save as a bitmap in the application folder,
// which is then opened. The "Setores" panel starts collapsed.
//
// A refresh reads its chart's query on the window's connection (a chart has a bar per user
// or sector, never many rows) and titles the chart in the interface language. The saved
// title is in Portuguese, as the bitmaps have always been, and names the period of the bars
// shown: dates changed in the pickers since the last refresh are not what the bars count.

#include "chart_queries.h"
#include "db_error.h"
#include "document_opener.h"

#include <QDate>
#include <QWidget>
#include <memory>

namespace Ui {
class ChartsPage;
}

class QDateEdit;

namespace olm {

class BarChart;
class Dialogs;

class ChartsPage : public QWidget {
    Q_OBJECT
public:
    // appFolder: the application folder, whose user's files folder (userFilesFolder: the
    // group's report folder, or the user's documents) the bitmaps go to. opener: what opens
    // a saved bitmap (the desktop's handler when empty).
    ChartsPage(const QString& connectionName, Dialogs& dialogs, const QString& appFolder, DocumentOpener opener = {},
        QWidget* parent = nullptr);
    ~ChartsPage() override;

    // Both charts, as the window's first showing draws them.
    void refreshAll();

    BarChart* chart(ChartKind kind);
    QDateEdit* startPicker(ChartKind kind);
    QDateEdit* endPicker(ChartKind kind);
    // The bitmap a save writes.
    QString bitmapPath(ChartKind kind) const;
    // Whether the panel of the chart is expanded.
    bool panelOpen(ChartKind kind) const;

public slots:
    void btnRGraficoUsuarioClick() { refresh(ChartKind::Users); }
    void btnRGraficoSetorClick() { refresh(ChartKind::Sectors); }
    void SpeedButton1Click() { save(ChartKind::Users); }
    void SpeedButton2Click() { save(ChartKind::Sectors); }

signals:
    void databaseError(const olm::DbError& error);

private:
    struct Shown {
        QDate from;
        QDate to;
        bool valid = false;
    };
    void refresh(ChartKind kind);
    void save(ChartKind kind);
    void setPanelOpen(ChartKind kind, bool open);

    std::unique_ptr<Ui::ChartsPage> m_ui;
    QString m_connectionName;
    Dialogs& m_dialogs;
    QString m_appFolder;
    DocumentOpener m_opener;
    Shown m_shown[2];
};

} // namespace olm
