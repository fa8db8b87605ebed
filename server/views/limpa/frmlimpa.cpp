#include "frmlimpa.h"

#include "dialogs.h"
#include "error_handler.h"
#include "form_language.h"
#include "purge_worker.h"
#include "text_lookup.h"
#include "ui_frmlimpa.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>

namespace olm {

namespace {

// The dialog's designed client size; it grows only where the texts of the language and
// the desktop's font need more, so that no text is cut.
constexpr QSize kDesignedSize { 262, 152 };

QString text(const char* key)
{
    return ReadDialogText(QStringLiteral("Limpa"), QLatin1String(key));
}

QString shown(const QDate& date)
{
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

} // namespace

TfrmLimpa::TfrmLimpa(const AppConfig& config, Dialogs& dialogs, ErrorHandler& errors, CycleHold cycles, QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::TfrmLimpa>())
    , m_config(config)
    , m_dialogs(dialogs)
    , m_errors(errors)
    , m_cycles(std::move(cycles))
{
    m_ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setAttribute(Qt::WA_DeleteOnClose);
    connect(m_ui->Button1, &QPushButton::clicked, this, &TfrmLimpa::Button1Click);
    connect(m_ui->Button2, &QPushButton::clicked, this, &TfrmLimpa::close);

    m_worker = new PurgeWorker(m_config);
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &PurgeWorker::counted, this, &TfrmLimpa::onCounted);
    connect(m_worker, &PurgeWorker::purged, this, &TfrmLimpa::onPurged);
    connect(m_worker, &PurgeWorker::failed, this, &TfrmLimpa::onFailed);
    m_thread.setObjectName(QStringLiteral("olm-purge"));
    m_thread.start();
}

TfrmLimpa::~TfrmLimpa()
{
    // A running task ends before the thread does: a purge is never cut off half-way.
    m_thread.quit();
    m_thread.wait();
    if (m_cursor)
        QApplication::restoreOverrideCursor();
    if (m_holding && m_cycles.release)
        m_cycles.release();
}

void TfrmLimpa::showEvent(QShowEvent* event)
{
    LoadFormLanguage(m_config.language(), this);
    // A fixed border at the designed size, or as large as the translated texts need.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    adjustSize();
    setFixedSize(sizeHint().expandedTo(kDesignedSize));
    QDialog::showEvent(event);
}

void TfrmLimpa::closeEvent(QCloseEvent* event)
{
    if (m_busy) {
        event->ignore(); // the purge runs on: its outcome must still be told
        return;
    }
    QDialog::closeEvent(event);
}

void TfrmLimpa::reject()
{
    if (!m_busy)
        QDialog::reject();
}

void TfrmLimpa::setBusy(bool busy)
{
    if (busy != m_cursor) {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
        m_cursor = busy;
    }
    for (QWidget* w : { static_cast<QWidget*>(m_ui->GroupBox1), static_cast<QWidget*>(m_ui->Button1),
             static_cast<QWidget*>(m_ui->Button2) })
        w->setEnabled(!busy);
}

void TfrmLimpa::finish()
{
    setBusy(false);
    if (m_holding) {
        m_holding = false;
        if (m_cycles.release)
            m_cycles.release();
    }
    m_busy = false;
    emit idle();
}

void TfrmLimpa::Button1Click()
{
    if (m_busy)
        return;
    const auto from = m_ui->wwDataRi->optionalDate();
    const auto to = m_ui->wwDataRf->optionalDate();
    switch (checkPeriod(from, to)) {
    case PeriodProblem::Missing:
        m_dialogs.message(this, DialogKind::Warning, text("sMsgDataVazia"));
        (from ? m_ui->wwDataRf : m_ui->wwDataRi)->setFocus();
        emit idle();
        return;
    case PeriodProblem::Reversed:
        m_dialogs.message(
            this, DialogKind::Warning, fillPattern(text("sMsgDataInvertida"), { shown(*from), shown(*to) }));
        m_ui->wwDataRi->setFocus();
        emit idle();
        return;
    case PeriodProblem::None:
        break;
    }
    // Held from the count on, so that the question's figures are those of the rows this
    // process will delete.
    if (m_cycles.hold && !m_cycles.hold()) {
        m_dialogs.message(this, DialogKind::Information, text("sMsgCiclo"));
        emit idle();
        return;
    }
    m_holding = static_cast<bool>(m_cycles.hold);
    m_busy = true;
    m_request = PurgeRequest {};
    m_request.from = *from;
    m_request.to = *to;
    if (m_ui->chkArquivar->isChecked())
        m_request.archiveFolder = m_config.path(QStringLiteral("archive"));
    setBusy(true);
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, f = *from, t = *to] { worker->count(f, t); }, Qt::QueuedConnection);
}

void TfrmLimpa::onCounted(const PeriodJobs& jobs)
{
    setBusy(false);
    const QString from = shown(m_request.from);
    const QString to = shown(m_request.to);
    if (jobs.rows == 0) {
        m_dialogs.message(this, DialogKind::Information, fillPattern(text("sMsgNenhuma"), { from, to }));
        finish();
        return;
    }
    QString question = text("sMsgExcluir1") + QStringLiteral("\n\n")
        + fillPattern(text("sMsgPeriodo"), { from, to, QString::number(jobs.rows), QString::number(jobs.pages) });
    if (!m_request.archiveFolder.isEmpty())
        question += QStringLiteral("\n")
            + fillPattern(text("sMsgArquivar"), { QDir::toNativeSeparators(m_request.archiveFolder) });
    const DialogButton answer = m_dialogs.message(
        this, DialogKind::Confirmation, question, { DialogButton::Yes, DialogButton::No }, DialogButton::No);
    if (answer != DialogButton::Yes) {
        finish();
        return;
    }
    setBusy(true);
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, request = m_request] { worker->purge(request); }, Qt::QueuedConnection);
}

void TfrmLimpa::onPurged(const PurgeOutcome& outcome)
{
    setBusy(false);
    // The views first, so that no deleted row is shown (and marked) behind the message.
    emit purged();
    QString done = text("sMsgExcluir2") + QStringLiteral("\n\n")
        + fillPattern(
            text("sMsgExcluidas"), { QString::number(outcome.deleted.rows), QString::number(outcome.deleted.pages) });
    if (!outcome.archiveFile.isEmpty())
        done += QStringLiteral("\n")
            + fillPattern(text("sMsgArquivado"), { QDir::toNativeSeparators(outcome.archiveFile) });
    m_dialogs.message(this, DialogKind::Information, done);
    if (outcome.compactionFailed)
        m_dialogs.message(this, DialogKind::Warning, fillPattern(text("sMsgCompactar"), { *outcome.compactionFailed }));
    finish();
}

void TfrmLimpa::onFailed(const ErrorReport& report)
{
    // Nothing was deleted: the error dialog says why.
    setBusy(false);
    m_errors.handle(report, ErrorSource::Application);
    finish();
}

} // namespace olm
