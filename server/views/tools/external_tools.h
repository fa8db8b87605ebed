#pragma once

// The main window's entries that hand work to programs outside the manager: installing and
// removing the system service (through ServiceScripts, awaited without blocking the window),
// the live queue monitor (bin/OlmPrintMonitor, started detached, once per click), the
// spooler's printers page, and the printer properties (side panel list and TfrmImpressora).
// Everything it tells the user goes through the dialog service.
//
// GUI thread only. The window and the dialog service outlive it.

#include "app_config.h"
#include "service_scripts.h"

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

namespace olm {

class CollectorControl;
class Dialogs;
class PrinterPropertiesAction;
class TfrmOPSPrincipal;

class ExternalTools : public QObject {
    Q_OBJECT

public:
    // collectors: the supervision this manager uses (a removal that succeeded starts one).
    // printers: the spooler's queues for TfrmImpressora (runs off the GUI thread).
    ExternalTools(TfrmOPSPrincipal& window, Dialogs& dialogs, const AppConfig& config, qint64 ownProcessId,
        std::unique_ptr<CollectorControl> collectors, std::function<QStringList()> printers);
    ~ExternalTools() override;

    // Answers the window's entries (which it thereby enables) and the side panel's double
    // click.
    void attach();

    ServiceScripts& scripts() { return *m_scripts; }
    PrinterPropertiesAction& printerProperties() { return *m_properties; }

    void IniciarcomoServio1Click();
    void RemoverServio1Click();
    void OlmPrintMonitor1Click();
    void Impressoras1Click();
    void PropriedadedasImpressoras1Click();
    void showPrinterProperties(const QString& printer);

    // The live queue monitor's program.
    QString monitorPath() const;

signals:
    // A service script ended and its messages have been shown.
    void serviceScriptDone(const olm::ServiceScriptResult& result);

private:
    void runScript(ServiceAction action);
    void scriptFinished(const ServiceScriptResult& result);

    TfrmOPSPrincipal& m_window;
    Dialogs& m_dialogs;
    AppConfig m_config;
    std::unique_ptr<CollectorControl> m_collectors;
    std::function<QStringList()> m_printers;
    std::unique_ptr<ServiceScripts> m_scripts;
    std::unique_ptr<PrinterPropertiesAction> m_properties;
};

} // namespace olm
