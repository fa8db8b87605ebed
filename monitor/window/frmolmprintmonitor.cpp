#include "frmolmprintmonitor.h"

#include "job_list_model.h"
#include "notification_sync.h"
#include "plain_text.h"
#include "ui_frmolmprintmonitor.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFontDatabase>
#include <QHeaderView>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>

namespace olm {

namespace {

// The list's and the window's font: the system's sans serif at the pixel heights the
// window was drawn for.
QFont sansFont(int pixels)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setFamilies({ QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
        QStringLiteral("Sans Serif") });
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    return font;
}

} // namespace

bool applyCarbonStyle()
{
    QFile sheet(QStringLiteral(":/monitor/carbon.qss"));
    if (!sheet.open(QIODevice::ReadOnly))
        return false;
    qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
    return true;
}

TfrmOlmPrintMonitor::TfrmOlmPrintMonitor(Dialogs& dialogs, SourceFactory sources, QWidget* parent, int maxRows)
    : QWidget(parent)
    , ui(std::make_unique<Ui::frmOlmPrintMonitor>())
    , m_dialogs(dialogs)
    , m_sources(std::move(sources))
{
    ui->setupUi(this);
    setFont(sansFont(11));
    resize(684, 285);
    centre();

    m_model = new JobListModel(this, maxRows);
    ui->ListView1->setModel(m_model);
    ui->ListView1->setFont(sansFont(12));
    ui->ListView1->horizontalHeader()->setFont(sansFont(11));
    ui->ListView1->horizontalHeader()->setTextElideMode(Qt::ElideRight);
    ui->ListView1->verticalHeader()->setDefaultSectionSize(QFontMetrics(sansFont(12)).height() + 4);
    ui->ListView1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    for (int c = 0; c < JobListModel::ColumnCount; ++c)
        ui->ListView1->setColumnWidth(c, JobListModel::width(c));
    // The widths were drawn for a narrower font: the date and the time must not be cut.
    const QFontMetrics metrics(ui->ListView1->font());
    const QDateTime sample(QDate(2000, 12, 28), QTime(20, 58, 58));
    ui->ListView1->setColumnWidth(
        0, std::max(JobListModel::width(0), metrics.horizontalAdvance(JobListModel::dateText(sample)) + 14));
    ui->ListView1->setColumnWidth(
        1, std::max(JobListModel::width(1), metrics.horizontalAdvance(JobListModel::timeText(sample)) + 14));
    ui->lbStatus->setWordWrap(true);
    FormCreate();
}

TfrmOlmPrintMonitor::~TfrmOlmPrintMonitor()
{
    FormClose();
}

void TfrmOlmPrintMonitor::FormCreate()
{
    FInternalSyncHelper = new QtNotificationSync(this);
    std::vector<std::unique_ptr<PrinterChangeSource>> sources = m_sources ? m_sources() : createPrinterChangeSources();
    FMonitor = std::make_unique<TPrintersMonitor>(std::move(sources), *FInternalSyncHelper);
    FInternalSyncHelper->attach(FMonitor.get());
    FMonitor->OnJobComplete = [this](const TJobInformation& info) { JobComplete(info); };
    // One update of the list per batch, stamped with the moment the main thread took it.
    FMonitor->OnBatchBegin = [this] {
        m_batch.clear();
        m_batchStamp = QDateTime::currentDateTime();
    };
    FMonitor->OnBatchEnd = [this] {
        if (!m_batch.empty()) {
            m_model->appendBatch(m_batch, m_batchStamp);
            m_batch.clear();
            ui->ListView1->scrollToBottom();
        }
        updateStrip();
    };
    FMonitor->OnHealth = [this](SourceHealth health, const std::string& text) {
        m_health = health;
        m_healthText = QString::fromStdString(text);
        updateStrip();
    };
    FMonitor->OnRegistrationFailed = [this](const std::string&, const std::string& text) {
        // Shown after the batch: a modal box runs events, and a delivery must not start
        // inside another.
        QTimer::singleShot(0, this, [this, message = QString::fromStdString(text)] {
            m_dialogs.messageWithCaption(this, DialogKind::Error, QStringLiteral("Error"), message);
        });
    };
    updateStrip();
    FMonitor->SetActive(true);
}

void TfrmOlmPrintMonitor::FormClose()
{
    if (!FMonitor)
        return;
    FMonitor->SetActive(false);
    FInternalSyncHelper->attach(nullptr);
    FMonitor.reset();
}

void TfrmOlmPrintMonitor::closeEvent(QCloseEvent* event)
{
    FormClose();
    event->accept();
}

void TfrmOlmPrintMonitor::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    ui->lbStatus->setGeometry(40, 0, std::max(0, ui->Panel1->width() - 48), ui->Panel1->height());
}

void TfrmOlmPrintMonitor::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The frame is known once the window is on the screen: the whole window, frame and
    // all, goes to the middle of the desktop.
    if (!m_centred) {
        m_centred = true;
        centre();
    }
}

void TfrmOlmPrintMonitor::centre()
{
    const QScreen* screen = QApplication::primaryScreen();
    if (!screen)
        return;
    const QRect frame = frameGeometry();
    move(pos() + screen->availableGeometry().center() - frame.center());
}

void TfrmOlmPrintMonitor::JobComplete(const TJobInformation& info)
{
    m_batch.push_back(info.Clone());
}

QString TfrmOlmPrintMonitor::statusText() const
{
    return ui->lbStatus->text();
}

void TfrmOlmPrintMonitor::updateStrip()
{
    QString text;
    if (m_health != SourceHealth::Ok && !m_healthText.isEmpty()) {
        text = m_healthText;
    } else {
        const auto queues = FMonitor ? FMonitor->MonitoredPrinters().size() : 0;
        text = queues == 1 ? QStringLiteral("Watching 1 printer") : QStringLiteral("Watching %1 printers").arg(queues);
        text += QStringLiteral(" · %1 jobs listed").arg(m_model->totalRows());
    }
    if (m_model->droppedRows() > 0)
        text += QStringLiteral(" · the oldest %1 rows were dropped to keep the newest %2")
                    .arg(m_model->droppedRows())
                    .arg(m_model->rowCount());
    // Health texts name queues and carry the spooler's own words.
    setPlainText(ui->lbStatus, text);
    setPlainToolTip(ui->lbStatus, text);
    ui->lbStatus->setProperty("health", static_cast<int>(m_health));
    ui->lbStatus->style()->unpolish(ui->lbStatus);
    ui->lbStatus->style()->polish(ui->lbStatus);
}

} // namespace olm
