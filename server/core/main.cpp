// OlmPrintServer, the manager. This build runs it headless (--service): the monitoring
// cycle without windows.

#include "service.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("OlmPrintServer"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("OlmPrintServer: print accounting"));
    parser.addHelpOption();
    parser.addOption(
        { QStringLiteral("service"), QStringLiteral("Run headless: the monitoring cycle without windows.") });
    parser.addOption({ QStringLiteral("once"), QStringLiteral("With --service: run one cycle, then end.") });
    parser.process(app);

    if (!parser.isSet(QStringLiteral("service"))) {
        std::fputs("OlmPrintServer: this build has no main window yet; run it with --service.\n", stderr);
        return 2;
    }
    olm::ServiceOptions options;
    options.once = parser.isSet(QStringLiteral("once"));
    return olm::runService(options);
}
