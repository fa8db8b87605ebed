#include "frmlogin.h"

#include "db_error.h"
#include "dialogs.h"
#include "form_language.h"
#include "language_context.h"
#include "login_password.h"
#include "login_throttle.h"
#include "text_lookup.h"
#include "ui_frmlogin.h"

#include <QApplication>
#include <QScreen>
#include <QSqlDatabase>

namespace olm {

namespace {

QString text(const char* key)
{
    return ReadDialogText(QStringLiteral("Login"), QLatin1String(key));
}

} // namespace

TfrmLogin::TfrmLogin(QString connectionName, Dialogs& dialogs, LoginThrottle& throttle, LoginClock& clock,
    UrlOpener opener, QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::TfrmLogin>())
    , m_connectionName(std::move(connectionName))
    , m_dialogs(dialogs)
    , m_throttle(throttle)
    , m_clock(clock)
{
    m_ui->setupUi(this);
    // A dialog border with a title and no title-bar buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    m_ui->lbSite->setText(QUrl(makerSite()).host());
    makeLink(m_ui->lbSite, LinkHover::Bold, QUrl(makerSite()), std::move(opener));
    m_ui->lbAguarde->hide();
    connect(m_ui->btnOk, &QPushButton::clicked, this, &TfrmLogin::btnOkClick);
    connect(m_ui->btnCancelar, &QPushButton::clicked, this, &TfrmLogin::reject);
}

TfrmLogin::~TfrmLogin() = default;

void TfrmLogin::showEvent(QShowEvent* event)
{
    LoadFormLanguage(i18n::language(), this);
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    adjustSize();
    setFixedSize(qMax(357, sizeHint().width()), qMax(156, sizeHint().height()));
    // Centred on the desktop: at start there is no main window to centre on.
    if (!parentWidget()) {
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    }
    QDialog::showEvent(event);
    m_ui->EditLogin->setFocus();
}

void TfrmLogin::btnOkClick()
{
    if (m_waiting)
        return;
    const int delay = m_throttle.delayBeforeCheckMs();
    if (delay <= 0) {
        check();
        return;
    }
    m_waiting = true;
    m_ui->btnOk->setEnabled(false);
    m_ui->lbAguarde->setText(fillPattern(text("sMsgAguarde"), { QString::number((delay + 999) / 1000) }));
    m_ui->lbAguarde->show();
    m_clock.wait(delay, this, [this] {
        m_waiting = false;
        m_ui->btnOk->setEnabled(true);
        m_ui->lbAguarde->hide();
        check();
    });
}

void TfrmLogin::check()
{
    LoginRow row;
    try {
        row = readLoginRow(QSqlDatabase::database(m_connectionName, false));
    } catch (const std::exception& e) {
        // Without the current row nobody gets in; this is no wrong attempt either.
        m_dialogs.message(
            this, DialogKind::Error, fillPattern(text("sMsgLoginBanco"), { QString::fromUtf8(e.what()) }));
        m_ui->EditLogin->setFocus();
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool right = loginMatches(row, m_ui->EditLogin->text(), m_ui->EditSenha->text());
    QApplication::restoreOverrideCursor();
    if (right) {
        m_throttle.succeeded();
        accept();
        return;
    }
    m_throttle.failed();
    refuse(text("sMsgLoginErro"));
}

void TfrmLogin::refuse(const QString& message)
{
    m_dialogs.message(this, DialogKind::Information, message);
    m_ui->EditLogin->setFocus();
}

} // namespace olm
