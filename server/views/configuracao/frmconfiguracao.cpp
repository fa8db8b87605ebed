#include "frmconfiguracao.h"

#include "busy_cursor.h"
#include "db_error.h"
#include "dialogs.h"
#include "error_handler.h"
#include "form_language.h"
#include "login_password.h"
#include "mail_account.h"
#include "settings_row.h"
#include "tdm.h"
#include "text_lookup.h"
#include "ui_frmconfiguracao.h"

#include <QApplication>
#include <QFocusEvent>
#include <QIntValidator>

namespace olm {

namespace {

QString text(const char* section, const char* key)
{
    return ReadDialogText(QLatin1String(section), QLatin1String(key));
}

QString flag(bool on)
{
    return on ? QStringLiteral("S") : QStringLiteral("N");
}

} // namespace

TfrmConfiguracao::TfrmConfiguracao(Tdm& tdm, Dialogs& dialogs, ErrorHandler& errors, QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::TfrmConfiguracao>())
    , m_tdm(tdm)
    , m_dialogs(dialogs)
    , m_errors(errors)
{
    m_ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setAttribute(Qt::WA_DeleteOnClose);
    m_ui->DBEdit7->setValidator(new QIntValidator(1, 65535, m_ui->DBEdit7));
    // Stored "S" / "N" behind the shown "Sim" / "Não".
    m_ui->wwDBComboBox1->addItem(QString(), QStringLiteral("S"));
    m_ui->wwDBComboBox1->addItem(QString(), QStringLiteral("N"));

    for (QLineEdit* edit :
        { m_ui->DBEdit1, m_ui->DBEdit2, m_ui->DBEdit3, m_ui->DBEdit4, m_ui->DBEdit5, m_ui->DBEdit6, m_ui->DBEdit7 })
        connect(edit, &QLineEdit::textEdited, this, [this] { markEdited(); });
    connect(m_ui->wwDBComboBox1, &QComboBox::activated, this, [this] { markEdited(); });
    for (QCheckBox* box : { m_ui->DBCheckBox1, m_ui->DBCheckBox2, m_ui->DBCheckBox3 })
        connect(box, &QCheckBox::clicked, this, [this] { markEdited(); });
    m_ui->DBEdit2->installEventFilter(this);

    connect(m_ui->BitBtn1, &QPushButton::clicked, this, &TfrmConfiguracao::BitBtn1Click);
    connect(m_ui->BitBtn2, &QPushButton::clicked, this, &TfrmConfiguracao::reject);
    connect(m_ui->Button3, &QPushButton::clicked, this, &TfrmConfiguracao::Button3Click);
}

TfrmConfiguracao::~TfrmConfiguracao() = default;

void TfrmConfiguracao::showEvent(QShowEvent* event)
{
    if (!event->spontaneous())
        FormShow();
    QDialog::showEvent(event);
}

void TfrmConfiguracao::FormShow()
{
    LoadFormLanguage(m_tdm.config().language(), this);
    showMessageTexts();
    try {
        loadRow();
    } catch (const DbError& e) {
        m_errors.handle(e);
    }
    m_ui->PageControl1->setCurrentIndex(0);
    m_ui->DBEdit1->setFocus();
    adjustSize();
}

void TfrmConfiguracao::showMessageTexts()
{
    // The data-bound controls are no texts of the form: what they say comes from the
    // message file.
    m_ui->wwDBComboBox1->setItemText(0, text("Config", "sSim"));
    m_ui->wwDBComboBox1->setItemText(1, text("Config", "sNao"));
    const QString keepPassword = text("Config", "sDicaSenha");
    m_ui->DBEdit2->setToolTip(keepPassword);
    m_ui->DBEdit6->setToolTip(keepPassword);
}

void TfrmConfiguracao::changeEvent(QEvent* event)
{
    // A language switch while the dialog is open.
    if (event->type() == QEvent::LanguageChange)
        showMessageTexts();
    QDialog::changeEvent(event);
}

void TfrmConfiguracao::loadRow()
{
    const SettingsRow row = readSettingsRow(m_tdm.database());
    m_ui->DBEdit1->setText(row.Usuario_Login);
    m_ui->DBEdit2->clear();
    m_ui->wwDBComboBox1->setCurrentIndex(row.Ativar_Login == QLatin1String("S") ? 0 : 1);
    m_ui->DBEdit3->setText(row.Usuario_Email);
    m_ui->DBEdit4->setText(row.SMTP_Host);
    m_ui->DBEdit5->setText(row.SMTP_Login);
    m_ui->DBEdit6->clear();
    m_ui->DBEdit7->setText(row.SMTP_Porta > 0 ? QString::number(row.SMTP_Porta) : QString());
    m_ui->DBCheckBox1->setChecked(row.SMTP_Autenticar == QLatin1String("S"));
    m_ui->DBCheckBox3->setChecked(row.SMTP_HabilitarTLS == QLatin1String("S"));
    m_ui->DBCheckBox2->setChecked(row.SMTP_HabilitarSSL == QLatin1String("S"));
    m_editing = false;
}

bool TfrmConfiguracao::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_ui->DBEdit2 && event->type() == QEvent::FocusOut) {
        // Another window taking the focus (a box, the desktop) is not leaving the field.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            QMetaObject::invokeMethod(this, &TfrmConfiguracao::DBEdit2Exit, Qt::QueuedConnection);
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmConfiguracao::DBEdit2Exit()
{
    // Nothing typed there: nothing to confirm (an empty field keeps the stored password).
    if (!m_editing || m_confirming || m_ui->DBEdit2->text().isEmpty())
        return;
    // A matching confirmation saves the row at once and quietly: "Salvar" is where the
    // operator asks for, and is told of, a save.
    if (confirmLoginPassword())
        save();
}

bool TfrmConfiguracao::confirmLoginPassword()
{
    m_confirming = true;
    const std::optional<QString> again = m_dialogs.input(
        this, text("Config", "sMsgConfirmaInputCaption"), text("Consulta", "sMsgConfirmaInputPrompt"), QString(), true);
    m_confirming = false;
    if (again && *again == m_ui->DBEdit2->text())
        return true;
    m_ui->DBEdit2->clear();
    m_dialogs.message(this, DialogKind::Warning, text("Config", "sMsgSenhaNaoConfere"));
    m_ui->PageControl1->setCurrentWidget(m_ui->TabSheet1);
    m_ui->DBEdit2->setFocus();
    return false;
}

TfrmConfiguracao::Saved TfrmConfiguracao::save()
{
    const QString loginPassword = m_ui->DBEdit2->text();
    bool portOk = false;
    const int port = m_ui->DBEdit7->text().trimmed().toInt(&portOk);
    if (!portOk || port < 1 || port > 65535) {
        m_dialogs.message(this, DialogKind::Warning, text("Config", "sMsgPortaInvalida"));
        m_ui->PageControl1->setCurrentWidget(m_ui->TabSheet2);
        m_ui->DBEdit7->setFocus();
        return Saved::Refused;
    }
    SettingsRow row;
    row.Usuario_Login = m_ui->DBEdit1->text();
    row.Ativar_Login = m_ui->wwDBComboBox1->currentData().toString();
    row.Usuario_Email = m_ui->DBEdit3->text();
    row.SMTP_Host = m_ui->DBEdit4->text();
    row.SMTP_Login = m_ui->DBEdit5->text();
    row.SMTP_Porta = port;
    row.SMTP_Autenticar = flag(m_ui->DBCheckBox1->isChecked());
    row.SMTP_HabilitarTLS = flag(m_ui->DBCheckBox3->isChecked());
    row.SMTP_HabilitarSSL = flag(m_ui->DBCheckBox2->isChecked());

    QSqlDatabase db = m_tdm.database();
    // One row, one transaction: a refused column leaves the passwords as they were too.
    const bool inTransaction = db.transaction();
    try {
        writeSettingsRow(db, row);
        if (!m_ui->DBEdit6->text().isEmpty())
            storeSmtpPassword(db, m_ui->DBEdit6->text());
        if (!loginPassword.isEmpty()
            && storeLoginPassword(db, row.Usuario_Login, loginPassword) == RowWrite::RowNotFound)
            throw DbError(QStringLiteral("Configuracao: a linha de configuração não existe"));
        if (inTransaction && !db.commit())
            throw DbError(QStringLiteral("Configuracao"), db.lastError());
    } catch (const std::exception& e) {
        // A database error, or a hash that could not be made (out of memory).
        if (inTransaction)
            db.rollback();
        m_errors.handle(e);
        return Saved::Failed;
    }
    m_ui->DBEdit2->clear();
    m_ui->DBEdit6->clear();
    m_editing = false;
    return Saved::Yes;
}

void TfrmConfiguracao::BitBtn1Click()
{
    if (m_editing) {
        if (!m_ui->DBEdit2->text().isEmpty() && !confirmLoginPassword())
            return;
        if (save() != Saved::Yes)
            return;
    }
    m_dialogs.message(this, DialogKind::Information, text("Config", "sMsgSalvar"));
}

void TfrmConfiguracao::Button3Click()
{
    if (m_editing) {
        if (!m_ui->DBEdit2->text().isEmpty() && !confirmLoginPassword())
            return;
        if (save() != Saved::Yes)
            return;
    }
    try {
        m_tdm.reloadSettings();
    } catch (const DbError& e) {
        m_errors.handle(e);
        return;
    }
    BusyCursor busy;
    const QString to = m_ui->EditEmail->text().trimmed();
    if (to.isEmpty()) {
        m_dialogs.message(this, DialogKind::Information, text("Config", "sMsgEnviarPara"));
        return;
    }
    TOlmMail& mail = m_tdm.OlmMail1();
    mail.LimpaDados();
    applyMailAccount(mail, m_tdm.settings());
    mail.EmailDestino = { to };
    mail.Assunto = QStringLiteral("OlmPrintServer - Teste de SMTP");
    mail.Mensagem = { QStringLiteral("Teste do Serviço de Envio de Email SMTP - OlmPrintServer") };
    mail.GravarEmail = false;
    mail.NoficarMsg = true;
    mail.setNotifier([this](MailNotice kind, const QString& notice) {
        m_dialogs.message(
            this, kind == MailNotice::Information ? DialogKind::Information : DialogKind::Warning, notice);
    });
    try {
        mail.SendMail();
    } catch (const std::exception& e) {
        // A missing setting: the program-wide error dialog names it.
        m_errors.handle(e);
    }
    mail.setNotifier({});
}

void TfrmConfiguracao::done(int result)
{
    // Mail and login read the data module's copy: it must hold what is stored now, and
    // nothing of the edits a "Fechar" discards.
    try {
        m_tdm.reloadSettings();
    } catch (const DbError& e) {
        m_errors.handle(e);
    }
    QDialog::done(result);
}

} // namespace olm
