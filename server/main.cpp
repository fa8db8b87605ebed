// OlmPrintServer, the manager: its window and tray, or headless with --service.

#include "olm_application.h"
#include "report_command.h"
#include "run_window.h"
#include "service.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>
#include <cstring>

namespace {

bool hasOption(int argc, char* argv[], const char* option)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], option) == 0)
            return true;
    }
    return false;
}

void addReportOptions(QCommandLineParser& parser)
{
    parser.addOption({ QStringLiteral("report"),
        QStringLiteral("Run one report headless (Relat_ImpressaoUsuario, Relat_UsuarioR, ...)."),
        QStringLiteral("NAME") });
    parser.addOption(
        { QStringLiteral("from"), QStringLiteral("With --report: first day."), QStringLiteral("YYYY-MM-DD") });
    parser.addOption(
        { QStringLiteral("to"), QStringLiteral("With --report: last day."), QStringLiteral("YYYY-MM-DD") });
    parser.addOption(
        { QStringLiteral("pdf"), QStringLiteral("With --report: write the PDF here."), QStringLiteral("FILE") });
    parser.addOption({ QStringLiteral("mail"),
        QStringLiteral("With --report: send it as Relatorio.pdf through the configured SMTP account."),
        QStringLiteral("ADDRESS") });
}

int runHeadless(const QCoreApplication& app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("OlmPrintServer: print accounting"));
    parser.addHelpOption();
    parser.addOption(
        { QStringLiteral("service"), QStringLiteral("Run headless: the monitoring cycle without windows.") });
    parser.addOption({ QStringLiteral("once"), QStringLiteral("With --service: run one cycle, then end.") });
    addReportOptions(parser);
    parser.process(app);
    olm::ServiceOptions options;
    options.once = parser.isSet(QStringLiteral("once"));
    return olm::runService(options);
}

} // namespace

// A report drawn without a display: fonts and the PDF writer need a GUI application, which
// the offscreen platform gives on a server without X.
int runReport(int argc, char* argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("OlmPrintServer"));
    QCommandLineParser parser;
    addReportOptions(parser);
    parser.process(app);
    olm::ReportCommand command;
    command.report = parser.value(QStringLiteral("report"));
    command.from = parser.value(QStringLiteral("from"));
    command.to = parser.value(QStringLiteral("to"));
    command.pdfGiven = parser.isSet(QStringLiteral("pdf"));
    command.pdf = parser.value(QStringLiteral("pdf"));
    command.mailGiven = parser.isSet(QStringLiteral("mail"));
    command.mail = parser.value(QStringLiteral("mail"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    return olm::runReportCommand(command, olm::AppConfig::forRunningProgram(), out, err);
}

int main(int argc, char* argv[])
{
    if (hasOption(argc, argv, "--report"))
        return runReport(argc, argv);
    if (hasOption(argc, argv, "--service") || hasOption(argc, argv, "--help") || hasOption(argc, argv, "-h")
        || hasOption(argc, argv, "--help-all")) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("OlmPrintServer"));
        return runHeadless(app);
    }
    // A display that refuses the connection must not abort the program: Qt falls back to
    // the offscreen platform, and the manager then runs headless.
    const bool platformChosen = qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
    if (!platformChosen) {
        qputenv("QT_QPA_PLATFORM", "xcb;wayland;offscreen");
        // The platform plugins that fail on the way are no news: the line below says it.
        if (!qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
            qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");
    }
    // Its notify() hands every error that escapes an event handler to the error dialog.
    olm::OlmApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("OlmPrintServer"));
    app.setProperty("olmFellBack", !platformChosen);
    if (!olm::displayUsable(app)) {
        std::fputs("OlmPrintServer: no usable display; running headless, as with --service.\n", stderr);
        olm::ServiceOptions options;
        return olm::runService(options);
    }
    return olm::runWindow(app);
}
