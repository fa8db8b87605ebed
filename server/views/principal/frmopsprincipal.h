#pragma once

// The main window: top bar, side panel (navigation tree, printer list, monitoring options),
// the five pages and the status bar. A thin form: the pages come from their own classes, the
// cycle's schedule from MonitoringSchedule, and everything it asks goes through the dialog
// service. What happens at start and at the end belongs to the application controller,
// which listens to the signals below.

#include "monitoring_schedule.h"

#include <QMainWindow>
#include <QSize>
#include <QTimer>
#include <memory>

class QAction;
class QLabel;
class QTreeWidgetItem;

namespace Ui {
class TfrmOPSPrincipal;
}

namespace olm {

class Dialogs;

class TfrmOPSPrincipal : public QMainWindow {
    Q_OBJECT

public:
    explicit TfrmOPSPrincipal(Dialogs& dialogs, QWidget* parent = nullptr);
    ~TfrmOPSPrincipal() override;

    // Puts a page's content into tab1 … tab5 (1-based); the window takes it over.
    void setPageContent(int tab, QWidget* content);
    void setPrinters(const QStringList& names);
    // Status bar panel 2: the message file's format with the number of rows of the day.
    void setRecordCount(int rows);
    // Status bar panel 1: "Release: " and the version.
    void setRelease(const QString& version);
    // The status bar's notice beside the panels: what the operator is to know of the last
    // cycle (records not counted exactly, the database away or back) or of the start. The
    // details go into its tool tip. An empty text clears it.
    void setNotice(const QString& text, const QString& details = {});
    QString notice() const;
    void setDeveloperMode(bool on);
    // The two service entries are off while a service script runs.
    void setServiceEntriesEnabled(bool on);

    // A locked window shows neither its pages nor its menu: on a desktop without a tray it
    // waits minimised in the task bar, where a click brings it back before any login.
    void setLocked(bool on);
    bool locked() const { return m_locked; }
    // The texts of the tree's five pages (the root keeps the program name).
    void setTreeTexts(const QStringList& texts);

    // The state at the first showing: only tab1, the tree expanded with its first page
    // selected and focused, the side panel open.
    void showInitialPage();
    // Starts the clock and, while the switch is on, the cycle's timer; the countdown
    // starts at 50.
    void startTimers();
    // Stops both timers (the program ends).
    void stopTimers();
    // The cycle ended (or failed): re-enables what the cycle disables and restarts the
    // countdown when it ended well.
    void cycleFinished(bool succeeded);

    // Lets the window close without asking (the end has been decided).
    void allowClose() { m_closeAllowed = true; }

    const MonitoringSchedule& schedule() const { return m_schedule; }
    int visibleTab() const; // 0-based index of the one visible page
    bool sidePanelOpen() const;

    // Handlers, public for the tests that drive the window.
    void TreeView1Change(QTreeWidgetItem* node);
    void imgMenuClick();
    void Timer1Timer();
    void Timer2Timer();
    void ToggleSwitch1Click();
    void UpDown1Click();
    void Sair1Click();

    // The size of the window's client area as designed: the menu bar is outside it.
    static constexpr QSize kDesignedClientSize { 784, 541 };
    QSize clientSize() const;

signals:
    // Timer1: a cycle is due.
    void cycleDue();
    // The user confirmed the end (close button or "Sair", Yes to the question).
    void endRequested();
    // The window is to go to the tray: minimised, or No to the question.
    void trayRequested();
    // The window left the minimised state (a click in the task bar, or a restore).
    void unminimized();
    // The monitoring switch changed (the day view's activity indicator follows it).
    void monitoringSwitched(bool on);

    // What the menus and the side panel ask for. A menu entry stays disabled until
    // something is connected to its signal, so an entry never offers what nobody answers.
    void printersDialogRequested(); // "Propriedade das Impressoras"
    void printersPageRequested(); // "Configurar Impressoras"
    void printerPropertiesRequested(const QString& printer); // a double click in the list
    void serviceInstallRequested(); // "Iniciar como Serviço"
    void serviceRemovalRequested(); // "Remover Serviço"
    void purgeRequested(); // "Manutenção da Base"
    void monitorRequested(); // "OlmPrintMonitor"
    void settingsRequested(); // "Configuração do Sistema"
    // A report entry, by its menu item's name (the report catalogue's menuItem).
    void reportRequested(const QString& menuItem);
    void languageRequested(const QString& code); // the language menu, "pt_BR", "en", "es"
    void helpRequested(); // "Ajuda do Sistema" (F1)
    void aboutRequested(); // "Sobre o Sistema"
    void developerModeToggleRequested(); // "Ativa Permissão" (Ctrl+Alt+A)

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void connectNotify(const QMetaMethod& signal) override;

private:
    void applySchedule();
    void addStatusPanels();
    void connectEntries();
    // The menu entries that ask through a signal, disabled until it has a receiver.
    QList<QAction*> entriesOf(const QMetaMethod& signal) const;

    std::unique_ptr<Ui::TfrmOPSPrincipal> m_ui;
    Dialogs& m_dialogs;
    MonitoringSchedule m_schedule;
    QTimer* m_timer1;
    QTimer* m_timer2;
    QLabel* m_panels[3] = {};
    QLabel* m_notice = nullptr;
    bool m_closeAllowed = false;
    bool m_locked = false;
    bool m_placed = false;
};

} // namespace olm
