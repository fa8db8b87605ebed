// OlmPrintMonitor: lists the jobs of every printer of the machine as they end.

#include "frmolmprintmonitor.h"
#include "monitor_dialogs.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // The style sheet lives in the window's static library: its resources are registered here.
    Q_INIT_RESOURCE(monitor);
    QApplication::setApplicationName(QStringLiteral("OlmPrintMonitor"));
    if (!olm::applyCarbonStyle())
        std::fprintf(stderr, "OlmPrintMonitor: the Carbon style is missing from the program\n");
    olm::MonitorDialogs dialogs;
    olm::TfrmOlmPrintMonitor window(dialogs);
    window.show();
    return app.exec();
}
