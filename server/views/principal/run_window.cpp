#include "run_window.h"

#include "app_config.h"
#include "day_jobs_page.h"
#include "error_handler.h"
#include "form_language.h"
#include "frmabertura.h"
#include "frmopsprincipal.h"
#include "job_grid_model.h"
#include "manager_app.h"
#include "master_lookups.h"
#include "olm_application.h"
#include "period_jobs_page.h"
#include "qt_dialogs.h"
#include "queries.h"
#include "query_fields.h"
#include "single_instance.h"
#include "spooler.h"
#include "tdm.h"
#include "termination.h"
#include "user_jobs_page.h"

#include <QApplication>
#include <QFile>
#include <QSystemTrayIcon>
#include <QTimer>

static void initViewResources()
{
    Q_INIT_RESOURCE(views);
}

namespace olm {

namespace {

// The queues of this machine's spooler, for the side panel's list.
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

} // namespace

bool displayUsable(const QApplication& app)
{
    const QString platform = QApplication::platformName();
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
        return true;
    // Asked for on purpose (tests, screenshots): a display of its own kind.
    return qEnvironmentVariable("QT_QPA_PLATFORM") == platform && !app.property("olmFellBack").toBool();
}

int runWindow(QApplication& app)
{
    initViewResources();
    QtDialogs qtDialogs;
    Dialogs& dialogs = qtDialogs;
    // The program-wide error dialog: what no handler caught is shown, and the program goes on.
    ErrorHandler errors(dialogs);
    if (auto* olmApp = qobject_cast<OlmApplication*>(&app))
        olmApp->setErrorHandler(&errors);

    // Before anything touches config.ini, the collector or the spool files.
    SingleInstance instance;
    if (!instance.claim()) {
        dialogs.messageWithCaption(nullptr, DialogKind::Information, QStringLiteral("OlmPrintServer"),
            QStringLiteral("The OlmPrintServer is running."));
        return 0;
    }

    QApplication::setApplicationDisplayName(QStringLiteral("OlmPrintServer"));
    QFile style(QStringLiteral(":/olm/smokey_quartz.qss"));
    if (style.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(style.readAll()));
    else
        qWarning("the style Smokey Quartz Kamri is missing");

    const AppConfig config = AppConfig::forRunningProgram();
    TfrmAbertura splash;
    splash.FormShow(config.language());
    splash.show();
    for (int i = 0; i < 6; ++i)
        splash.step();

    Tdm tdm(config);
    if (tdm.create() != Tdm::Outcome::Ready) {
        splash.close();
        // Without a database there is nothing to show and nothing to import into.
        dialogs.message(nullptr, DialogKind::Error, QStringLiteral("ATENÇÃO \r\r") + tdm.message());
        return 2;
    }

    // The three job views on the window's connection; they live in the window's pages.
    const QString connection = tdm.database().connectionName();
    auto* day = new DayJobsPage(connection, dialogs);
    auto* byUser = new UserJobsPage(connection, dialogs);
    auto* byDate = new PeriodJobsPage(connection, dialogs);
    int rowsOfTheDay = 0;
    QObject::connect(day, &DayJobsPage::recordCountChanged, day, [&rowsOfTheDay](int rows) { rowsOfTheDay = rows; });

    ManagerApp::Hooks hooks;
    hooks.printers = installedPrinters;
    hooks.openViews = [day, byUser, byDate, &tdm] {
        day->refresh();
        byDate->refresh();
        byUser->setUsers(userIds(tdm.database()));
    };
    hooks.refreshViewOfDay = [day] { day->refresh(); };
    hooks.setRefreshEnabled = [day](bool on) {
        if (auto* button = day->findChild<QWidget*>(QStringLiteral("btnRControle")))
            button->setEnabled(on);
    };
    hooks.rowsOfTheDay = [&rowsOfTheDay] { return rowsOfTheDay; };
    hooks.refreshUsers = [byUser, &tdm] { byUser->setUsers(userIds(tdm.database())); };
    TfrmOPSPrincipal* mainWindow = nullptr;
    hooks.translateWindow = [&mainWindow, &config] {
        if (mainWindow)
            LoadFormLanguage(config.language(), mainWindow);
    };
    ManagerApp manager(tdm, dialogs, errors, hooks, {}, QSystemTrayIcon::isSystemTrayAvailable());
    mainWindow = &manager.window();
    errors.setParent(mainWindow);
    manager.window().setPageContent(1, day);
    manager.window().setPageContent(2, byUser);
    manager.window().setPageContent(3, byDate);
    QObject::connect(&manager.window(), &TfrmOPSPrincipal::monitoringSwitched, day, &DayJobsPage::setMonitoring);
    QObject::connect(day, &DayJobsPage::recordCountChanged, &manager.window(), &TfrmOPSPrincipal::setRecordCount);
    day->setMonitoring(true);
    // The grids' column titles come from the window's language file
    // ("<query><field>.DisplayLabel"), handed to each grid's model.
    for (const QString& query :
        { QStringLiteral("SQL_Controle"), QStringLiteral("SQL_Impressao"), QStringLiteral("SQL_Data") }) {
        QStringList fields;
        if (const QueryDef* def = findQuery(query)) {
            for (const auto& field : def->fields)
                fields << field.name;
        }
        fields << kCalcCusto << QStringLiteral("lk_Papel");
        auto* titles = new QueryFields(query, fields, mainWindow);
        if (auto* model = mainWindow->findChild<JobGridModel*>(query)) {
            titles->forwardTo(
                model, [model](const QString& field, const QString& label) { model->setDisplayLabel(field, label); });
        }
    }
    // A failed read or write of a view goes to the program-wide error dialog.
    auto showDbError = [&errors](const DbError& e) { errors.handle(e, ErrorSource::Application); };
    QObject::connect(day, &DayJobsPage::databaseError, day, showDbError);
    QObject::connect(byUser, &UserJobsPage::databaseError, byUser, showDbError);
    QObject::connect(byDate, &PeriodJobsPage::databaseError, byDate, showDbError);
    QObject::connect(&instance, &SingleInstance::restoreRequested, &manager, &ManagerApp::restore);
    QObject::connect(&manager, &ManagerApp::finished, &app, &QApplication::quit);
    // SIGTERM and the end of the desktop session take the same way out as "&Finalizar".
    installTerminationHandler();
    QTimer watch;
    watch.setInterval(200);
    QObject::connect(&watch, &QTimer::timeout, &manager, [&manager] {
        if (terminationRequested())
            manager.end();
    });
    watch.start();
    QObject::connect(
        &app, &QGuiApplication::commitDataRequest, &manager, [&manager](QSessionManager&) { manager.end(); });
    app.setQuitOnLastWindowClosed(false);

    splash.close();
    manager.window().show();
    if (!manager.FormShow())
        return 0;
    return app.exec();
}

} // namespace olm
