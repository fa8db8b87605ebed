#include "frmimpressora.h"

#include "form_language.h"
#include "language_context.h"
#include "printer_properties.h"
#include "ui_frmimpressora.h"

#include <QApplication>
#include <QPointer>
#include <QThread>

namespace olm {

TfrmImpressora::TfrmImpressora(
    PrinterPropertiesAction& properties, std::function<QStringList()> printers, QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::TfrmImpressora>())
    , m_properties(properties)
    , m_printers(std::move(printers))
{
    m_ui->setupUi(this);
    // A fixed dialog border with the system menu only.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowCloseButtonHint);
    setFixedSize(344, 237);
    setAttribute(Qt::WA_DeleteOnClose, false);
    connect(m_ui->Button1, &QPushButton::clicked, this, &TfrmImpressora::Button1Click);
    connect(m_ui->Button2, &QPushButton::clicked, this, &TfrmImpressora::Button2Click);
    connect(m_ui->ListBox1, &QListWidget::itemDoubleClicked, this, &TfrmImpressora::Button1Click);
    FormCreate();
}

TfrmImpressora::~TfrmImpressora() = default;

void TfrmImpressora::FormCreate()
{
    if (!m_printers)
        return;
    QPointer<TfrmImpressora> self(this);
    auto* lister = QThread::create([self, printers = m_printers] {
        const QStringList names = printers();
        QMetaObject::invokeMethod(qApp, [self, names] {
            if (!self)
                return;
            self->m_ui->ListBox1->clear();
            self->m_ui->ListBox1->addItems(names);
            emit self->printersListed();
        });
    });
    lister->setObjectName(QStringLiteral("olm-printer-list"));
    connect(lister, &QThread::finished, lister, &QObject::deleteLater);
    lister->start();
}

void TfrmImpressora::showEvent(QShowEvent* event)
{
    LoadFormLanguage(i18n::language(), this);
    if (parentWidget()) {
        // Centred on the main window.
        const QRect owner = parentWidget()->window()->frameGeometry();
        move(owner.center() - rect().center());
    }
    QDialog::showEvent(event);
}

void TfrmImpressora::Button1Click()
{
    const auto selected = m_ui->ListBox1->selectedItems();
    if (selected.isEmpty())
        return;
    m_properties.show(this, selected.first()->text());
}

void TfrmImpressora::Button2Click()
{
    close();
}

} // namespace olm
