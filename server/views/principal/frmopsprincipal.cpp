#include "frmopsprincipal.h"

#include "dialogs.h"
#include "language_flags.h"
#include "plain_text.h"
#include "text_lookup.h"
#include "ui_frmopsprincipal.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTime>
#include <QWindowStateChangeEvent>

namespace olm {

namespace {
constexpr int kPanelWidth = 100;
constexpr int kSidePanelWidth = 200;

// Three bars: the picture that opens and closes the side panel.
QIcon menuIcon()
{
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x44, 0x4b, 0x55));
    for (int y : { 7, 14, 21 })
        painter.drawRoundedRect(QRectF(5, y, 22, 4), 2, 2);
    return QIcon(picture);
}
} // namespace

TfrmOPSPrincipal::TfrmOPSPrincipal(Dialogs& dialogs, QWidget* parent)
    : QMainWindow(parent)
    , m_ui(std::make_unique<Ui::TfrmOPSPrincipal>())
    , m_dialogs(dialogs)
    , m_timer1(new QTimer(this))
    , m_timer2(new QTimer(this))
{
    m_ui->setupUi(this);
    addStatusPanels();
    // Reachable by its shortcut only: it is in no menu.
    addAction(m_ui->AtivaPermisso1);
    m_ui->lbModoDesenv->hide();
    m_ui->imgMenu->setIcon(menuIcon());
    // Each language item shows its flag; none is checkable, so none shows which is in use.
    for (const auto& [item, code] : { std::pair { m_ui->PortugusBrasilBR1, "pt_BR" },
             std::pair { m_ui->InglsEN1, "en" }, std::pair { m_ui->EspanholES1, "es" } }) {
        item->setIcon(languageFlag(QLatin1String(code)));
        item->setIconVisibleInMenu(true);
        item->setCheckable(false);
    }
    // The up/down control shows its arrows only: the period stands in EditTimer beside it.
    m_ui->UpDown1->setFixedWidth(18);
    if (auto* text = m_ui->UpDown1->findChild<QLineEdit*>())
        text->setVisible(false);

    for (auto* header : { m_ui->CategoryPanel1, m_ui->CategoryPanel2, m_ui->CategoryPanel3 }) {
        connect(header, &QToolButton::toggled, this, [header, this](bool open) {
            header->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
            QWidget* content = header == m_ui->CategoryPanel1 ? static_cast<QWidget*>(m_ui->TreeView1)
                : header == m_ui->CategoryPanel2              ? static_cast<QWidget*>(m_ui->ListBoxPrinters)
                                                              : m_ui->CategoryPanel3Content;
            content->setVisible(open);
        });
    }
    connect(m_ui->imgMenu, &QToolButton::clicked, this, &TfrmOPSPrincipal::imgMenuClick);
    connect(m_ui->TreeView1, &QTreeWidget::currentItemChanged, this,
        [this](QTreeWidgetItem* current) { TreeView1Change(current); });
    connect(m_ui->ToggleSwitch1, &QCheckBox::clicked, this, &TfrmOPSPrincipal::ToggleSwitch1Click);
    connect(m_ui->UpDown1, &QSpinBox::valueChanged, this, &TfrmOPSPrincipal::UpDown1Click);
    connect(m_ui->Sair1, &QAction::triggered, this, &TfrmOPSPrincipal::Sair1Click);

    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer2->setObjectName(QStringLiteral("Timer2"));
    m_timer2->setInterval(1000);
    connect(m_timer1, &QTimer::timeout, this, &TfrmOPSPrincipal::Timer1Timer);
    connect(m_timer2, &QTimer::timeout, this, &TfrmOPSPrincipal::Timer2Timer);
}

TfrmOPSPrincipal::~TfrmOPSPrincipal() = default;

void TfrmOPSPrincipal::addStatusPanels()
{
    static const char* const names[] = { "StatusBar1Panel0", "StatusBar1Panel1", "StatusBar1Panel2" };
    for (int i = 0; i < 3; ++i) {
        auto* panel = new QLabel(m_ui->StatusBar1);
        panel->setObjectName(QLatin1String(names[i]));
        panel->setMinimumWidth(kPanelWidth);
        panel->setFrameShape(QFrame::StyledPanel);
        m_ui->StatusBar1->addWidget(panel);
        m_panels[i] = panel;
    }
    m_panels[0]->setText(QStringLiteral("OlmPrintServer"));
    m_panels[2]->setText(QStringLiteral("Registro(s):"));
    // Takes the rest of the bar; a long notice is cut rather than widening the window, and
    // its tool tip holds it whole.
    m_notice = new QLabel(m_ui->StatusBar1);
    m_notice->setObjectName(QStringLiteral("StatusBar1Aviso"));
    m_notice->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setContentsMargins(6, 0, 6, 0);
    m_ui->StatusBar1->addWidget(m_notice, 1);
}

void TfrmOPSPrincipal::setNotice(const QString& text, const QString& details)
{
    m_notice->setText(text);
    setPlainToolTip(m_notice, details.isEmpty() ? text : text + QStringLiteral("\n\n") + details);
}

QString TfrmOPSPrincipal::notice() const
{
    return m_notice->text();
}

void TfrmOPSPrincipal::setPageContent(int tab, QWidget* content)
{
    QWidget* page = m_ui->PageControl1->widget(tab - 1);
    if (page && content)
        page->layout()->addWidget(content);
}

void TfrmOPSPrincipal::setPrinters(const QStringList& names)
{
    m_ui->ListBoxPrinters->clear();
    m_ui->ListBoxPrinters->addItems(names);
}

void TfrmOPSPrincipal::setRecordCount(int rows)
{
    // The pattern comes from a language file: a missing or wrong placeholder must not
    // break anything, so the count is put in without QString::arg's numbering rules.
    const QString pattern = ReadDialogText(QStringLiteral("Principal"), QStringLiteral("StatusBar1.Panels2.Text"));
    m_panels[2]->setText(fillPattern(pattern, { QString::number(rows) }));
}

void TfrmOPSPrincipal::setRelease(const QString& version)
{
    m_panels[1]->setText(QStringLiteral("Release: ") + version);
}

void TfrmOPSPrincipal::setDeveloperMode(bool on)
{
    m_ui->lbModoDesenv->setVisible(on);
}

void TfrmOPSPrincipal::setTreeTexts(const QStringList& texts)
{
    QTreeWidgetItem* root = m_ui->TreeView1->topLevelItem(0);
    for (int i = 0; root && i < root->childCount() && i < texts.size(); ++i)
        root->child(i)->setText(0, texts[i]);
}

void TfrmOPSPrincipal::showInitialPage()
{
    m_ui->TreeView1->expandAll();
    QTreeWidgetItem* root = m_ui->TreeView1->topLevelItem(0);
    QTreeWidgetItem* first = root && root->childCount() > 0 ? root->child(0) : root;
    if (m_ui->TreeView1->currentItem() == first)
        TreeView1Change(first);
    else
        m_ui->TreeView1->setCurrentItem(first);
    m_ui->TreeView1->setFocus();
    m_ui->SV->show();
}

int TfrmOPSPrincipal::visibleTab() const
{
    for (int i = 0; i < m_ui->PageControl1->count(); ++i) {
        if (m_ui->PageControl1->isTabVisible(i))
            return i;
    }
    return -1;
}

bool TfrmOPSPrincipal::sidePanelOpen() const
{
    return !m_ui->SV->isHidden();
}

void TfrmOPSPrincipal::TreeView1Change(QTreeWidgetItem* node)
{
    if (!node)
        return;
    // The node's place among its siblings picks the page; the root, first of the roots,
    // picks the first page.
    QTreeWidgetItem* parent = node->parent();
    const int position = parent ? parent->indexOfChild(node) : m_ui->TreeView1->indexOfTopLevelItem(node);
    const int tab = std::clamp(position, 0, m_ui->PageControl1->count() - 1);
    setUpdatesEnabled(false);
    for (int i = 0; i < m_ui->PageControl1->count(); ++i)
        m_ui->PageControl1->setTabVisible(i, i == tab);
    m_ui->PageControl1->setCurrentIndex(tab);
    setUpdatesEnabled(true);
}

void TfrmOPSPrincipal::imgMenuClick()
{
    m_ui->SV->setVisible(m_ui->SV->isHidden());
    m_ui->SV->setFixedWidth(kSidePanelWidth);
}

void TfrmOPSPrincipal::startTimers()
{
    m_schedule.start();
    applySchedule();
    m_timer2->start();
}

void TfrmOPSPrincipal::stopTimers()
{
    m_timer1->stop();
    m_timer2->stop();
}

void TfrmOPSPrincipal::applySchedule()
{
    m_timer1->setInterval(m_schedule.period() * 1000);
    if (m_schedule.cyclesRun())
        m_timer1->start();
    else
        m_timer1->stop();
}

void TfrmOPSPrincipal::Timer1Timer()
{
    emit cycleDue();
}

void TfrmOPSPrincipal::Timer2Timer()
{
    m_ui->lbHora->setText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
    if (auto shown = m_schedule.tick())
        m_ui->lbNextRefresh->setText(QString::number(*shown));
}

void TfrmOPSPrincipal::ToggleSwitch1Click()
{
    m_schedule.setSwitch(m_ui->ToggleSwitch1->isChecked());
    applySchedule();
    emit monitoringSwitched(m_schedule.switchOn());
}

void TfrmOPSPrincipal::UpDown1Click()
{
    m_schedule.setPeriod(m_ui->UpDown1->value());
    m_ui->EditTimer->setText(QString::number(m_schedule.period()));
    applySchedule();
}

void TfrmOPSPrincipal::cycleFinished(bool succeeded)
{
    if (succeeded)
        m_schedule.cycleEnded();
}

void TfrmOPSPrincipal::Sair1Click()
{
    close();
}

void TfrmOPSPrincipal::closeEvent(QCloseEvent* event)
{
    if (m_closeAllowed) {
        event->accept();
        return;
    }
    event->ignore();
    const auto answer = m_dialogs.message(this, DialogKind::Confirmation,
        ReadDialogText(QStringLiteral("Principal"), QStringLiteral("sMsgSair")),
        { DialogButton::Yes, DialogButton::No }, DialogButton::Yes);
    if (answer == DialogButton::Yes)
        emit endRequested();
    else
        emit trayRequested();
}

void TfrmOPSPrincipal::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    auto* change = static_cast<QWindowStateChangeEvent*>(event);
    const bool was = change->oldState() & Qt::WindowMinimized;
    const bool is = windowState() & Qt::WindowMinimized;
    if (is && !was)
        emit trayRequested();
    else if (was && !is)
        emit unminimized();
}

void TfrmOPSPrincipal::setLocked(bool on)
{
    m_locked = on;
    if (QWidget* pages = centralWidget())
        pages->setVisible(!on);
    menuBar()->setEnabled(!on);
}

} // namespace olm
