// OlmPrintMonitor: lists the jobs of every printer of the machine as they end.

#include "frmolmprintmonitor.h"
#include "monitor_dialogs.h"

#include <QApplication>
#include <QIcon>
#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // The style sheet lives in the window's static library: its resources are registered here.
    Q_INIT_RESOURCE(monitor);
    QApplication::setApplicationName(QStringLiteral("OlmPrintMonitor"));
    // The menu entry's icon, from the icon theme the installation put it in.
    if (const QIcon icon = QIcon::fromTheme(QStringLiteral("olmprintmonitor")); !icon.isNull())
        QApplication::setWindowIcon(icon);
    if (!olm::applyCarbonStyle())
        std::fprintf(stderr, "OlmPrintMonitor: the Carbon style is missing from the program\n");
    olm::MonitorDialogs dialogs;
    olm::TfrmOlmPrintMonitor window(dialogs);
    window.show();
    return app.exec();
}
