#include "run_window.h"

#include "app_config.h"
#include "error_handler.h"
#include "frmabertura.h"
#include "frmopsprincipal.h"
#include "manager_app.h"
#include "manager_window.h"
#include "olm_application.h"
#include "qt_dialogs.h"
#include "single_instance.h"
#include "tdm.h"
#include "termination.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QSystemTrayIcon>
#include <QTimer>
#include <stdexcept>

static void initViewResources()
{
    Q_INIT_RESOURCE(views);
}

namespace olm {

bool displayUsable(const QApplication& app)
{
    const QString platform = QApplication::platformName();
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
        return true;
    // Asked for on purpose (tests, screenshots): a display of its own kind.
    return qEnvironmentVariable("QT_QPA_PLATFORM") == platform && !app.property("olmFellBack").toBool();
}

bool reportStart(const Tdm& tdm, Tdm::Outcome outcome, Dialogs& dialogs, ErrorHandler& errors)
{
    if (outcome == Tdm::Outcome::DatabaseFailed && tdm.failure()) {
        errors.handle(*tdm.failure(), ErrorSource::Startup);
        return false;
    }
    if (outcome != Tdm::Outcome::Ready) {
        dialogs.message(nullptr, DialogKind::Error, tdm.message());
        return false;
    }
    // The collector can never write without its jobs folder: told before the window opens,
    // not only in a log.
    for (const QString& warning : tdm.warnings())
        errors.handle(std::runtime_error(warning.toStdString()), ErrorSource::Startup);
    return true;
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
    // The menu entry's icon, from the icon theme the installation put it in: the windows and
    // the tray show it. Without it (a build tree) they keep the style's own.
    if (const QIcon icon = QIcon::fromTheme(QStringLiteral("olmprintserver")); !icon.isNull())
        QApplication::setWindowIcon(icon);
    applyWindowStyle(app);

    const AppConfig config = AppConfig::forRunningProgram();
    TfrmAbertura splash;
    splash.FormShow(config.language());
    splash.show();
    for (int i = 0; i < 6; ++i)
        splash.step();

    Tdm tdm(config);
    const Tdm::Outcome outcome = tdm.create();
    if (outcome != Tdm::Outcome::Ready || !tdm.warnings().isEmpty())
        splash.close();
    // Without a database there is nothing to show and nothing to import into.
    if (!reportStart(tdm, outcome, dialogs, errors))
        return 2;

    ManagerWindow assembly(tdm, dialogs, errors, QSystemTrayIcon::isSystemTrayAvailable());
    ManagerApp& manager = assembly.manager();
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
    // The window shows only once the start has passed the login: nothing of it is usable
    // behind the dialog. A closed login ends the program before the collector starts.
    if (!manager.FormShow())
        return 0;
    manager.window().show();
    manager.window().raise();
    manager.window().activateWindow();
    return app.exec();
}

} // namespace olm
