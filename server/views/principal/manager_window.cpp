#include "manager_window.h"

#include "charts_page.h"
#include "day_jobs_page.h"
#include "developer_mode.h"
#include "dialogs.h"
#include "error_handler.h"
#include "external_tools.h"
#include "form_language.h"
#include "frmabout.h"
#include "frmconfiguracao.h"
#include "frmlimpa.h"
#include "frmopsprincipal.h"
#include "frmperiodo.h"
#include "help_page.h"
#include "job_grid_model.h"
#include "language_context.h"
#include "language_switch.h"
#include "language_templates.h"
#include "login_gate.h"
#include "master_data_page.h"
#include "master_lookups.h"
#include "period_jobs_page.h"
#include "queries.h"
#include "query_fields.h"
#include "report_catalogue.h"
#include "spooler.h"
#include "tdm.h"
#include "text_lookup.h"
#include "tray.h"
#include "user_jobs_page.h"

#include <QApplication>
#include <QDir>
#include <QFile>

static void initViewResources()
{
    Q_INIT_RESOURCE(views);
}

namespace olm {

bool applyWindowStyle(QApplication& app)
{
    initViewResources();
    QFile style(QStringLiteral(":/olm/smokey_quartz.qss"));
    if (!style.open(QIODevice::ReadOnly)) {
        qWarning("the style Smokey Quartz Kamri is missing");
        return false;
    }
    app.setStyleSheet(QString::fromUtf8(style.readAll()));
    return true;
}

QStringList installedPrinters()
{
    QStringList names;
    auto spooler = createSystemSpooler();
    auto printers = spooler->enumPrinters();
    if (printers.ok()) {
        for (const auto& p : printers.value)
            names << QString::fromStdString(p.pPrinterName);
    }
    return names;
}

ManagerWindow::ManagerWindow(Tdm& tdm, Dialogs& dialogs, ErrorHandler& errors, bool trayAvailable,
    ManagerApp::CollectorFactory collectors, std::function<QStringList()> printers, DocumentOpener opener)
    : m_tdm(tdm)
    , m_dialogs(dialogs)
    , m_errors(errors)
    , m_printers(printers ? std::move(printers) : installedPrinters)
{
    // The three job views on the window's connection; they live in the window's pages.
    const QString connection = tdm.database().connectionName();
    m_day = new DayJobsPage(connection, dialogs);
    m_byUser = new UserJobsPage(connection, dialogs);
    m_byDate = new PeriodJobsPage(connection, dialogs);
    m_masterData = new MasterDataPage(connection, dialogs);
    const QString appFolder = tdm.config().appFolder;
    m_byUser->setExportFolder(appFolder, opener);
    m_byDate->setExportFolder(appFolder, opener);
    m_charts = new ChartsPage(connection, dialogs, appFolder, opener);

    m_login = std::make_unique<LoginGate>(connection, dialogs);
    auto toolCollectors = collectors ? collectors() : std::make_unique<CollectorProcesses>(tdm.config().collectorPath);
    m_templates = std::make_unique<LanguageTemplates>(dialogs, errors, tdm.config().appFolder);
    m_templates->setDeveloperMode(developerModeAtStart(tdm.config()));
    m_manager = std::make_unique<ManagerApp>(tdm, dialogs, errors, *this, std::move(collectors), trayAvailable);
    TfrmOPSPrincipal* window = &m_manager->window();
    // The toolkit's texts follow the language read at start, as after every switch.
    TranslateStandardDialogs(i18n::language(), &m_manager->tray());
    m_templates->watchApplication();
    m_tools = std::make_unique<ExternalTools>(
        *window, dialogs, tdm.config(), QApplication::applicationPid(), std::move(toolCollectors), m_printers);
    m_tools->attach();
    errors.setParent(window);
    window->setPageContent(1, m_day);
    window->setPageContent(2, m_byUser);
    window->setPageContent(3, m_byDate);
    window->setPageContent(4, m_masterData);
    window->setPageContent(5, m_charts);
    QObject::connect(window, &TfrmOPSPrincipal::monitoringSwitched, m_day, &DayJobsPage::setMonitoring);
    QObject::connect(m_day, &DayJobsPage::recordCountChanged, window, &TfrmOPSPrincipal::setRecordCount);
    m_day->setMonitoring(true);
    translateGridTitles(*window);
    // A failed read or write of a view goes to the program-wide error dialog.
    // A database that cannot be reached is said once in the status bar, not in a box per view.
    auto showDbError = [this, &errors](const DbError& e) {
        if (!m_manager->absorbDatabaseError(e.sqlError()))
            errors.handle(e, ErrorSource::Application);
    };
    QObject::connect(m_day, &DayJobsPage::databaseError, m_day, showDbError);
    QObject::connect(m_byUser, &UserJobsPage::databaseError, m_byUser, showDbError);
    QObject::connect(m_byDate, &PeriodJobsPage::databaseError, m_byDate, showDbError);
    QObject::connect(m_masterData, &MasterDataPage::databaseError, m_masterData, showDbError);
    QObject::connect(m_charts, &ChartsPage::databaseError, m_charts, showDbError);

    m_help = std::make_unique<HelpPage>(dialogs);
    connectWindow(*window);
}

void ManagerWindow::connectWindow(TfrmOPSPrincipal& window)
{
    using Window = TfrmOPSPrincipal;
    QObject::connect(&window, &Window::developerModeToggleRequested, &window, [this] { AtivaPermisso1Click(); });
    QObject::connect(
        &window, &Window::languageRequested, &window, [this](const QString& code) { switchLanguage(code); });
    QObject::connect(&window, &Window::helpRequested, &window, [this] { Ajuda2Click(); });
    QObject::connect(&window, &Window::purgeRequested, &window, [this] { ManutenodaBase1Click(); });
    QObject::connect(&window, &Window::aboutRequested, &window, [this] { SobreoSistema1Click(); });
    QObject::connect(&window, &Window::settingsRequested, &window, [this] { Configurao1Click(); });
    QObject::connect(&window, &Window::reportRequested, &window, [this](const QString& menuItem) {
        for (const ReportEntry& entry : reportCatalogue()) {
            if (entry.menuItem == menuItem)
                openReportPeriod(entry.report);
        }
    });
}

void ManagerWindow::translateGridTitles(TfrmOPSPrincipal& window)
{
    // The grids' column titles come from the window's language file
    // ("<query><field>.DisplayLabel"), handed to each grid's model.
    for (JobGridModel* model : { m_day->model(), m_byUser->model(), m_byDate->model() }) {
        const QString query = model->definition().queryName;
        QStringList fields;
        if (const QueryDef* def = findQuery(query)) {
            for (const auto& field : def->fields)
                fields << field.name;
        }
        fields << kCalcCusto << QStringLiteral("lk_Papel");
        auto* titles = new QueryFields(query, fields, &window);
        titles->forwardTo(
            model, [model](const QString& field, const QString& label) { model->setDisplayLabel(field, label); });
    }
}

bool ManagerWindow::passLogin()
{
    return m_login->pass();
}

void ManagerWindow::openViews()
{
    m_day->refresh();
    m_byDate->refresh();
    m_byUser->setUsers(userIds(m_tdm.database()));
    m_masterData->openAll();
    // Last: the charts' labels look up the users and sectors as they stand once the other
    // views are open.
    m_charts->refreshAll();
}

void ManagerWindow::refreshViewOfDay()
{
    m_day->reload();
}

void ManagerWindow::setRefreshEnabled(bool on)
{
    m_day->setRefreshEnabled(on);
}

void ManagerWindow::countViewOfDay()
{
    m_day->refresh();
}

void ManagerWindow::refreshUsers()
{
    m_byUser->setUsers(userIds(m_tdm.database()));
    m_masterData->usersImported();
}

void ManagerWindow::refreshPrinters()
{
    m_masterData->printersRegistered();
}

bool ManagerWindow::postPendingEdits()
{
    return m_masterData->postOrDiscardAll();
}

void ManagerWindow::translateWindow()
{
    if (m_manager)
        LoadFormLanguage(m_tdm.config().language(), &m_manager->window());
    m_masterData->retranslate();
}

bool ManagerWindow::developerMode()
{
    return m_templates->developerMode();
}

std::function<QStringList()> ManagerWindow::printerLister()
{
    return m_printers;
}

TfrmPeriodo* ManagerWindow::openReportPeriod(const QString& reportName)
{
    setSelectedReportName(reportName);
    auto* dialog = new TfrmPeriodo(m_tdm, m_dialogs, m_errors, &m_manager->window());
    dialog->open();
    return dialog;
}

TfrmAbout* ManagerWindow::SobreoSistema1Click()
{
    auto* box = new TfrmAbout(&m_manager->window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return box;
}

TfrmLimpa* ManagerWindow::ManutenodaBase1Click()
{
    ManagerApp& manager = *m_manager;
    TfrmLimpa::CycleHold cycles { [&manager] { return manager.holdCycles(); },
        [&manager] { manager.releaseCycles(); } };
    auto* dialog = new TfrmLimpa(m_tdm.config(), m_dialogs, m_errors, cycles, &manager.window());
    // Deleted rows must leave the views at once: a row still shown could be "marked
    // delivered", which would write nothing.
    QObject::connect(dialog, &TfrmLimpa::purged, dialog, [this] {
        m_day->refresh();
        m_byUser->refresh();
        m_byDate->refresh();
        m_charts->refreshAll();
    });
    dialog->open();
    return dialog;
}

void ManagerWindow::AtivaPermisso1Click()
{
    const bool on = !m_templates->developerMode();
    m_templates->setDeveloperMode(on);
    m_manager->window().setDeveloperMode(on);
}

void ManagerWindow::Ajuda2Click()
{
    m_help->show(&m_manager->window(), m_tdm.config().appFolder, i18n::language());
}

bool ManagerWindow::switchLanguage(const QString& code)
{
    TfrmOPSPrincipal& window = m_manager->window();
    if (!m_tdm.config().write(QStringLiteral("Language"), code)) {
        m_dialogs.message(&window, DialogKind::Error,
            fillPattern(ReadDialogText(QStringLiteral("Principal"), QStringLiteral("sMsgIdiomaNaoGravado")),
                { QDir::toNativeSeparators(m_tdm.config().configIni) }));
        return false;
    }
    i18n::setLanguage(code);
    // The main window even while it waits in the tray; the other windows that are open.
    LoadFormLanguage(code, &window);
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* other : windows) {
        if (other != &window && other->isVisible() && !other->objectName().isEmpty()) {
            LoadFormLanguage(code, other);
            // What a form shows from the message file follows as well.
            QEvent change(QEvent::LanguageChange);
            QCoreApplication::sendEvent(other, &change);
        }
    }
    TranslateStandardDialogs(code, &m_manager->tray());
    // The master-data page's titles and its navigators' hints, the toolkit's set included.
    m_masterData->retranslate();
    QStringList tree;
    for (int n = 1; n <= 5; ++n)
        tree << ReadDialogText(QStringLiteral("Principal"), QStringLiteral("TreeView1.Items%1.Text").arg(n));
    window.setTreeTexts(tree);
    m_dialogs.message(&window, DialogKind::Information, restartNotice(code));
    window.close();
    return true;
}

TfrmConfiguracao* ManagerWindow::Configurao1Click()
{
    auto* dialog = new TfrmConfiguracao(m_tdm, m_dialogs, m_errors, &m_manager->window());
    dialog->open();
    return dialog;
}

ManagerWindow::~ManagerWindow() = default;

} // namespace olm
