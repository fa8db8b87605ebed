#pragma once

// The manager's window put together: the three job views on the window's connection, their
// column titles from the language file, their database errors to the program-wide error
// dialog, and the manager's life (ManagerApp) around them. What the program start adds on
// top (single instance, style, splash, signals) stays in runWindow; the tests and the
// benchmark build this on an installation of their own.

#include "document_opener.h"
#include "manager_app.h"
#include "manager_pages.h"

#include <memory>

class QApplication;

namespace olm {

class ChartsPage;
class DayJobsPage;
class Dialogs;
class ExternalTools;
class ErrorHandler;
class HelpPage;
class LanguageTemplates;
class LoginGate;
class TfrmAbout;
class MasterDataPage;
class PeriodJobsPage;
class Tdm;
class TfrmConfiguracao;
class TfrmLimpa;
class TfrmPeriodo;
class UserJobsPage;

class ManagerWindow : public ManagerPages {
public:
    // tdm: created and ready. collectors: as ManagerApp takes them, and printers: the
    // spooler's queues; each empty for the machine's own. opener: what opens a saved chart or
    // export (the desktop's handler when empty).
    ManagerWindow(Tdm& tdm, Dialogs& dialogs, ErrorHandler& errors, bool trayAvailable,
        ManagerApp::CollectorFactory collectors = {}, std::function<QStringList()> printers = {},
        DocumentOpener opener = {});
    ~ManagerWindow() override;
    ManagerWindow(const ManagerWindow&) = delete;
    ManagerWindow& operator=(const ManagerWindow&) = delete;

    ManagerApp& manager() { return *m_manager; }
    DayJobsPage& day() { return *m_day; }
    UserJobsPage& byUser() { return *m_byUser; }
    PeriodJobsPage& byDate() { return *m_byDate; }
    // "Ajuda do Sistema" (F1); tests give it an opener of their own.
    HelpPage& help() { return *m_help; }
    MasterDataPage& masterData() { return *m_masterData; }

    // "Manutenção da Base": opens the purge dialog (modal, freed when closed) and returns it.
    TfrmLimpa* ManutenodaBase1Click();
    // A report menu item: selects its report and opens the period dialog (modal, freed when
    // closed), which it returns.
    TfrmPeriodo* openReportPeriod(const QString& reportName);
    // "Configuração do Sistema": opens the settings dialog (modal, freed when closed).
    TfrmConfiguracao* Configurao1Click();
    ChartsPage& charts() { return *m_charts; }
    ExternalTools& tools() { return *m_tools; }
    // Developer mode and the language templates it enables.
    LanguageTemplates& templates() { return *m_templates; }

    // "Ativa Permissão" (Ctrl+Alt+A): developer mode and its label flip.
    void AtivaPermisso1Click();
    // "Ajuda do Sistema" (F1): the help of the language the texts are read in at that moment.
    void Ajuda2Click();
    // The language menu: stores the code, translates every open window and the toolkit's
    // texts, tells the user to restart and goes the close path. False, with an error
    // shown and nothing changed, when config.ini cannot be written.
    bool switchLanguage(const QString& code);
    // The login at start and at every restore, when the settings switch it on.
    LoginGate& login() { return *m_login; }
    // "Sobre o Sistema": opens the about box (modal, freed when closed) and returns it.
    TfrmAbout* SobreoSistema1Click();

private:
    // What the manager's life asks of the pages.
    bool passLogin() override;
    void openViews() override;
    void refreshViewOfDay() override;
    void setRefreshEnabled(bool on) override;
    void countViewOfDay() override;
    void refreshUsers() override;
    void refreshPrinters() override;
    bool postPendingEdits() override;
    void translateWindow() override;
    bool developerMode() override;
    std::function<QStringList()> printerLister() override;

    void connectWindow(TfrmOPSPrincipal& window);
    void translateGridTitles(TfrmOPSPrincipal& window);

    Tdm& m_tdm;
    Dialogs& m_dialogs;
    ErrorHandler& m_errors;
    std::function<QStringList()> m_printers;
    // Owned by the window's pages once placed there.
    DayJobsPage* m_day = nullptr;
    UserJobsPage* m_byUser = nullptr;
    PeriodJobsPage* m_byDate = nullptr;
    MasterDataPage* m_masterData = nullptr;
    ChartsPage* m_charts = nullptr;
    std::unique_ptr<LoginGate> m_login;
    std::unique_ptr<ManagerApp> m_manager;
    std::unique_ptr<HelpPage> m_help;
    std::unique_ptr<ExternalTools> m_tools;
    std::unique_ptr<LanguageTemplates> m_templates;
};

// The queues of this machine's spooler, for the side panel's list.
QStringList installedPrinters();

// Gives every window of app the light grey look ("Smokey Quartz Kamri"). False, with a
// warning logged, when the style is missing from the program.
bool applyWindowStyle(QApplication& app);

} // namespace olm
