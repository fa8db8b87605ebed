#include "printer_properties.h"

#include "dialogs.h"
#include "frmpropriedadeimpressora.h"
#include "spooler.h"
#include "text_lookup.h"

#include <QApplication>
#include <QDesktopServices>
#include <QPointer>
#include <QThread>
#include <QUrl>
#include <QWidget>

namespace olm {

namespace {

QString printerText(const char* key)
{
    return ReadDialogText(QStringLiteral("Impressora"), QLatin1String(key));
}

} // namespace

bool openPage(Dialogs& dialogs, QWidget* parent, const QString& url)
{
    if (QDesktopServices::openUrl(QUrl(url)))
        return true;
    dialogs.message(parent, DialogKind::Warning, fillPattern(printerText("sMsgPaginaNaoAbre"), { url }));
    return false;
}

PrinterPropertiesAction::PrinterPropertiesAction(Dialogs& dialogs, AdminFactory factory, QObject* parent)
    : QObject(parent)
    , m_dialogs(dialogs)
    , m_factory(factory ? std::move(factory) : AdminFactory(createPrinterAdministration))
{
}

PrinterPropertiesAction::~PrinterPropertiesAction() = default;

QString PrinterPropertiesAction::printersPage() const
{
    return QString::fromStdString(m_factory()->printersPage());
}

void PrinterPropertiesAction::show(QWidget* owner, const QString& name)
{
    if (name.isEmpty() || m_busy)
        return;
    std::shared_ptr<PrinterAdministration> admin = m_factory();
    const std::string printer = name.toStdString();
    QPointer<QWidget> parent(owner);

    auto warnGone = [this, parent, name](std::uint32_t error) {
        const char* key
            = error == spoolerr::InvalidPrinterName ? "sMsgImpressoraInexistente" : "sMsgImpressoraSemResposta";
        m_dialogs.message(parent, DialogKind::Warning, fillPattern(printerText(key), { name }));
    };

    if (admin->hasSystemDialog()) {
        // The system's own dialog is modal to the window and returns when it is closed.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const auto window = owner ? owner->window()->winId() : 0;
        const std::uint32_t error = admin->showSystemDialog(printer, static_cast<std::uintptr_t>(window));
        QApplication::restoreOverrideCursor();
        if (error != spoolerr::Success)
            warnGone(error);
        emit finished();
        return;
    }

    // A network spooler may take its time: asked off the GUI thread.
    m_busy = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QPointer<PrinterPropertiesAction> self(this);
    auto* worker = QThread::create([self, admin, printer, parent, warnGone] {
        const SpoolResult<PrinterDetails> details = admin->printerDetails(printer);
        QMetaObject::invokeMethod(qApp, [self, parent, details, warnGone] {
            QApplication::restoreOverrideCursor();
            if (!self)
                return;
            self->m_busy = false;
            if (!details.ok()) {
                warnGone(details.error);
            } else {
                TfrmPropriedadeImpressora dialog(self->m_dialogs, details.value, parent);
                dialog.exec();
            }
            emit self->finished();
        });
    });
    worker->setObjectName(QStringLiteral("olm-printer-details"));
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

} // namespace olm
