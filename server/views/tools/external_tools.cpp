#include "external_tools.h"

#include "busy_cursor.h"
#include "collector_control.h"
#include "dialogs.h"
#include "frmimpressora.h"
#include "frmopsprincipal.h"
#include "install_paths.h"
#include "printer_properties.h"
#include "text_lookup.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace olm {

namespace {

QString principal(const char* key)
{
    return ReadDialogText(QStringLiteral("Principal"), QLatin1String(key));
}

// The busy cursor for as long as the scope lasts, whatever way it is left.
} // namespace

ExternalTools::ExternalTools(TfrmOPSPrincipal& window, Dialogs& dialogs, const AppConfig& config, qint64 ownProcessId,
    std::unique_ptr<CollectorControl> collectors, std::function<QStringList()> printers)
    : m_window(window)
    , m_dialogs(dialogs)
    , m_config(config)
    , m_collectors(std::move(collectors))
    , m_printers(std::move(printers))
    , m_scripts(std::make_unique<ServiceScripts>(m_config, ownProcessId, *m_collectors))
    , m_properties(std::make_unique<PrinterPropertiesAction>(dialogs))
{
    connect(m_scripts.get(), &ServiceScripts::finished, this, &ExternalTools::scriptFinished);
}

ExternalTools::~ExternalTools() = default;

void ExternalTools::attach()
{
    connect(&m_window, &TfrmOPSPrincipal::serviceInstallRequested, this, &ExternalTools::IniciarcomoServio1Click);
    connect(&m_window, &TfrmOPSPrincipal::serviceRemovalRequested, this, &ExternalTools::RemoverServio1Click);
    connect(&m_window, &TfrmOPSPrincipal::monitorRequested, this, &ExternalTools::OlmPrintMonitor1Click);
    connect(&m_window, &TfrmOPSPrincipal::printersPageRequested, this, &ExternalTools::Impressoras1Click);
    connect(
        &m_window, &TfrmOPSPrincipal::printersDialogRequested, this, &ExternalTools::PropriedadedasImpressoras1Click);
    connect(&m_window, &TfrmOPSPrincipal::printerPropertiesRequested, this, &ExternalTools::showPrinterProperties);
}

void ExternalTools::IniciarcomoServio1Click()
{
    runScript(ServiceAction::Install);
}

void ExternalTools::RemoverServio1Click()
{
    runScript(ServiceAction::Remove);
}

void ExternalTools::runScript(ServiceAction action)
{
    switch (m_scripts->start(action)) {
    case ServiceScripts::Start::Started:
        m_window.setServiceEntriesEnabled(false);
        break;
    case ServiceScripts::Start::Busy:
        break;
    case ServiceScripts::Start::ScriptMissing:
        m_dialogs.message(&m_window, DialogKind::Error,
            fillPattern(principal("sMsgScriptAusente"), { QDir::toNativeSeparators(m_scripts->scriptPath(action)) }));
        break;
    case ServiceScripts::Start::NoElevation:
        m_dialogs.message(
            &m_window, DialogKind::Warning, fillPattern(principal("sMsgSemElevacao"), { m_scripts->manualCommand() }));
        break;
    }
}

void ExternalTools::scriptFinished(const ServiceScriptResult& result)
{
    m_window.setServiceEntriesEnabled(true);
    const bool install = result.action == ServiceAction::Install;
    switch (result.outcome) {
    case ServiceScriptResult::Outcome::Succeeded:
        m_dialogs.message(
            &m_window, DialogKind::Information, principal(install ? "sMsgIniciaServico" : "sMsgRemoveServico"));
        emit serviceScriptDone(result);
        // The service monitors now; this window may go (the close asks, as always). After a
        // removal this manager has taken the monitoring over and stays.
        if (install)
            m_window.close();
        return;
    case ServiceScriptResult::Outcome::Refused:
        m_dialogs.message(&m_window, DialogKind::Warning, principal("sMsgServicoRecusado"));
        break;
    case ServiceScriptResult::Outcome::Failed: {
        const QString code = result.exitCode >= 0 ? QString::number(result.exitCode) : QStringLiteral("-");
        m_dialogs.message(&m_window, DialogKind::Error,
            fillPattern(
                principal("sMsgServicoFalhou"), { QDir::toNativeSeparators(result.script), code, result.output }));
        break;
    }
    }
    emit serviceScriptDone(result);
}

QString ExternalTools::monitorPath() const
{
    return m_config.path(QStringLiteral("bin/") + QString::fromStdString(programFileName("OlmPrintMonitor")));
}

void ExternalTools::OlmPrintMonitor1Click()
{
    const QString program = monitorPath();
    const QFileInfo file(program);
    bool started = false;
    {
        BusyCursor busy;
        // Each click starts one more monitor; it is not waited for.
        started = file.isFile() && file.isExecutable() && QProcess::startDetached(program, {});
    }
    if (!started) {
        m_dialogs.message(&m_window, DialogKind::Warning,
            fillPattern(principal("sMsgMonitorAusente"), { QDir::toNativeSeparators(program) }));
    }
}

void ExternalTools::Impressoras1Click()
{
    openPage(m_dialogs, &m_window, m_properties->printersPage());
}

void ExternalTools::PropriedadedasImpressoras1Click()
{
    TfrmImpressora dialog(*m_properties, m_printers, &m_window);
    dialog.exec();
}

void ExternalTools::showPrinterProperties(const QString& printer)
{
    m_properties->show(&m_window, printer);
}

} // namespace olm
