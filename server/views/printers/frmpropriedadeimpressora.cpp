#include "frmpropriedadeimpressora.h"

#include "form_language.h"
#include "language_context.h"
#include "printer_properties.h"
#include "spooler.h"
#include "text_lookup.h"
#include "ui_frmpropriedadeimpressora.h"

#include <QLineEdit>

namespace olm {

namespace {

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

QString list(const std::vector<std::string>& values)
{
    QStringList out;
    for (const auto& v : values)
        out << text(v);
    return out.join(QStringLiteral(", "));
}

QString word(const char* key)
{
    return ReadDialogText(QStringLiteral("Impressora"), QLatin1String(key));
}

QString stateText(int state)
{
    switch (state) {
    case 3:
        return word("sEstado3");
    case 4:
        return word("sEstado4");
    case 5:
        return word("sEstado5");
    default:
        return state ? QString::number(state) : QString();
    }
}

} // namespace

TfrmPropriedadeImpressora::TfrmPropriedadeImpressora(Dialogs& dialogs, const PrinterDetails& details, QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::TfrmPropriedadeImpressora>())
    , m_dialogs(dialogs)
{
    m_ui->setupUi(this);
    m_designedTitle = windowTitle();
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    fill(details);
    connect(m_ui->btnPagina, &QPushButton::clicked, this, &TfrmPropriedadeImpressora::btnPaginaClick);
    connect(m_ui->btnFechar, &QPushButton::clicked, this, &QDialog::accept);
}

TfrmPropriedadeImpressora::~TfrmPropriedadeImpressora() = default;

void TfrmPropriedadeImpressora::fill(const PrinterDetails& d)
{
    auto set = [](QLineEdit* edit, const QString& value) {
        edit->setText(value);
        edit->setCursorPosition(0);
        // Long lists (the papers of a driver) are read in full in the hint.
        edit->setToolTip(value);
    };
    const QString yes = word("sSim");
    const QString no = word("sNao");
    set(m_ui->edNome, text(d.name));
    set(m_ui->edDescricao, text(d.description));
    set(m_ui->edLocal, text(d.location));
    set(m_ui->edModelo, text(d.makeAndModel));
    set(m_ui->edDispositivo, text(d.deviceUri));
    set(m_ui->edEstado, stateText(d.state));
    set(m_ui->edMotivos, list(d.stateReasons));
    set(m_ui->edMensagem, text(d.stateMessage));
    set(m_ui->edAceita, d.accepting ? yes : no);
    set(m_ui->edCompartilhada, d.shared ? yes : no);
    set(m_ui->edFila, QString::number(d.queuedJobs));
    set(m_ui->edPapel, text(d.mediaDefault));
    set(m_ui->edPapeis, list(d.mediaSupported));
    set(m_ui->edFrenteVerso, text(d.sidesDefault));
    set(m_ui->edFrenteVersoAceitos, list(d.sidesSupported));
    set(m_ui->edCor, text(d.colorModeDefault));
    set(m_ui->edCores, list(d.colorModesSupported));
    m_webPage = text(d.webPage);
    m_ui->btnPagina->setEnabled(!m_webPage.isEmpty());
}

void TfrmPropriedadeImpressora::showEvent(QShowEvent* event)
{
    // The title names the printer, after whatever the language file (or the design) calls
    // the dialog.
    setWindowTitle(m_designedTitle);
    LoadFormLanguage(i18n::language(), this);
    setWindowTitle(windowTitle() + QStringLiteral(" - ") + m_ui->edNome->text());
    QDialog::showEvent(event);
}

void TfrmPropriedadeImpressora::btnPaginaClick()
{
    openPage(m_dialogs, this, m_webPage);
}

} // namespace olm
