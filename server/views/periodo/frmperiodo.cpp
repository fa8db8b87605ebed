#include "frmperiodo.h"

#include "busy_cursor.h"
#include "db_error.h"
#include "dialogs.h"
#include "error_handler.h"
#include "export_file.h"
#include "form_language.h"
#include "language_context.h"
#include "mail_account.h"
#include "report_catalogue.h"
#include "report_output.h"
#include "report_preview.h"
#include "tdm.h"
#include "text_lookup.h"
#include "ui_frmperiodo.h"

#include <QApplication>
#include <QTemporaryDir>

namespace olm {

namespace {

QString g_selectedReport;

} // namespace

QString selectedReportName()
{
    return g_selectedReport;
}

void setSelectedReportName(const QString& reportName)
{
    g_selectedReport = reportName;
}

TfrmPeriodo::TfrmPeriodo(Tdm& tdm, Dialogs& dialogs, ErrorHandler& errors, QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::TfrmPeriodo>())
    , m_tdm(tdm)
    , m_dialogs(dialogs)
    , m_errors(errors)
{
    m_ui->setupUi(this);
    // A title without buttons: the dialog ends by "Fechar" (or Esc).
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setAttribute(Qt::WA_DeleteOnClose);
    m_ui->wwDataRi->setDate(QDate::currentDate());
    m_ui->wwDataRf->setDate(QDate::currentDate());
    m_ui->btnRelatorio->setVisible(false);
    connect(m_ui->Button1, &QPushButton::clicked, this, &TfrmPeriodo::Button1Click);
    connect(m_ui->Button3, &QPushButton::clicked, this, &TfrmPeriodo::Button3Click);
    connect(m_ui->Button2, &QPushButton::clicked, this, &TfrmPeriodo::close);
    connect(m_ui->btnRelatorio, &QPushButton::clicked, this, [this] { btnRelatorioClick(); });
}

TfrmPeriodo::~TfrmPeriodo() = default;

void TfrmPeriodo::showEvent(QShowEvent* event)
{
    LoadFormLanguage(m_tdm.config().language(), this);
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    adjustSize();
    setFixedSize(qMax(300, sizeHint().width()), sizeHint().height());
    if (parentWidget())
        move(parentWidget()->window()->frameGeometry().center() - rect().center());
    QDialog::showEvent(event);
}

void TfrmPeriodo::Button1Click()
{
    m_output = Output::Preview;
    m_pdfPath.clear();
    btnRelatorioClick();
}

bool TfrmPeriodo::btnRelatorioClick()
{
    const ReportEntry* entry = findReport(selectedReportName());
    if (!entry)
        return true;
    const ReportPeriod period { m_ui->wwDataRi->date(), m_ui->wwDataRf->date() };
    std::unique_ptr<ReportDocument> document;
    try {
        std::unique_ptr<BusyCursor> cursor = std::make_unique<BusyCursor>();
        document = openReport(
            m_tdm.database(), reportProjectPath(m_tdm.config().appFolder), entry->report, period, i18n::language());
        if (m_output == Output::PdfFile) {
            ReportStatus status(this);
            try {
                writeReportPdf(*document, m_pdfPath, status.progress());
            } catch (const ReportError& e) {
                throw GeneralError(ReadDialogText(QStringLiteral("Periodo"), QStringLiteral("sMsgPDFOpen"))
                    + QStringLiteral("\n") + e.text());
            }
            return true;
        }
        cursor.reset();
        ReportPreview preview(*document, this);
        // Not the application folder, which is root's: the group's report folder or the
        // user's documents.
        preview.setSaveFolder(userFilesFolder(m_tdm.config().appFolder));
        preview.open();
        emit previewOpened(&preview);
        if (preview.isVisible())
            preview.exec();
        return true;
    } catch (...) {
        m_errors.handleCurrentException(ErrorSource::Application);
        return false;
    }
}

void TfrmPeriodo::Button3Click()
{
    // Like the preview, no report by that name does nothing: no file, no recipient asked for.
    if (!findReport(selectedReportName()))
        return;
    // A folder of this run's own: the application folder may not be writable, and two
    // windows mailing at once must not share one file.
    QTemporaryDir folder;
    if (!folder.isValid()) {
        m_errors.handle(GeneralError(ReadDialogText(QStringLiteral("Periodo"), QStringLiteral("sMsgPDFOpen"))
                            + QStringLiteral(" (") + folder.errorString() + u')'),
            ErrorSource::Application);
        return;
    }
    m_output = Output::PdfFile;
    m_pdfPath = folder.filePath(QStringLiteral("Relatorio.pdf"));
    const bool written = btnRelatorioClick();
    m_output = Output::Preview;
    if (!written)
        return;

    TOlmMail& mail = m_tdm.OlmMail1();
    try {
        BusyCursor cursor;
        mail.LimpaDados();
        applyMailAccount(mail, m_tdm.settings());
        const std::optional<QString> to = m_dialogs.input(
            this, QStringLiteral("Entre com o e-mail de destino"), QStringLiteral("Enviar para:"), QString());
        mail.EmailDestino = QStringList { to.value_or(QString()) };
        mail.Assunto = QStringLiteral("OlmPrintServer - Relatório Gerencial");
        mail.Anexo = QStringList { m_pdfPath };
        mail.Mensagem = QStringList { QStringLiteral(
            "Segue em anexo relatório do sistema OlmPrintServer - Gerenciador de Impressão") };
        mail.GravarEmail = false;
        mail.setNotifier([this](MailNotice kind, const QString& text) {
            m_dialogs.message(
                this, kind == MailNotice::Information ? DialogKind::Information : DialogKind::Warning, text);
        });
        mail.SendMail();
    } catch (...) {
        // A missing setting or recipient: the dialog stays open for another try.
        mail.setNotifier({});
        m_errors.handleCurrentException(ErrorSource::Application);
        return;
    }
    mail.setNotifier({});
    close();
}

} // namespace olm
