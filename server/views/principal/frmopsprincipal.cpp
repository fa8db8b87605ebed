#include "frmopsprincipal.h"

#include "busy_cursor.h"
#include "dialogs.h"
#include "language_flags.h"
#include "plain_text.h"
#include "text_lookup.h"
#include "ui_frmopsprincipal.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMetaMethod>
#include <QPainter>
#include <QScreen>
#include <QShowEvent>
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

// The pictures of the navigation tree: the server at the root, then one per page (the
// day's printing, a user, a calendar, the settings, a chart), drawn on a 16 x 16 grid.
enum class TreePicture { Server, Printer, User, Calendar, Settings, Chart };

QIcon treeIcon(TreePicture kind)
{
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(2, 2);
    const QColor ink(0x44, 0x4b, 0x55);
    const QColor blue(40, 90, 170);
    p.setPen(QPen(ink, 1));
    switch (kind) {
    case TreePicture::Server:
        p.setBrush(QColor(0xdd, 0xe3, 0xea));
        p.drawRoundedRect(QRectF(3.5, 1.5, 9, 13), 1, 1);
        p.setBrush(blue);
        for (double y : { 4.0, 7.0 })
            p.drawRect(QRectF(5.5, y, 5, 1.5));
        p.setBrush(QColor(30, 150, 60));
        p.drawEllipse(QPointF(8, 11.5), 1, 1);
        break;
    case TreePicture::Printer:
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5, 1.5, 7, 5));
        p.setBrush(QColor(0xaa, 0xb2, 0xbd));
        p.drawRoundedRect(QRectF(1.5, 6.5, 13, 6), 1, 1);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5, 10.5, 7, 4));
        break;
    case TreePicture::User:
        p.setBrush(blue);
        p.drawEllipse(QPointF(8, 5), 3, 3);
        p.drawPie(QRectF(2.5, 9, 11, 11), 0, 180 * 16);
        break;
    case TreePicture::Calendar:
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1.5, 2.5, 13, 12));
        p.setBrush(QColor(190, 40, 40));
        p.drawRect(QRectF(1.5, 2.5, 13, 3));
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 3; ++col)
                p.drawRect(QRectF(3.5 + col * 3.5, 7.5 + row * 3.5, 2, 2));
        break;
    case TreePicture::Settings: {
        p.setBrush(QColor(0xaa, 0xb2, 0xbd));
        for (int i = 0; i < 8; ++i) {
            p.save();
            p.translate(8, 8);
            p.rotate(i * 45);
            p.drawRect(QRectF(-1.5, -7, 3, 3));
            p.restore();
        }
        p.drawEllipse(QPointF(8, 8), 5, 5);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(8, 8), 2, 2);
        break;
    }
    case TreePicture::Chart:
        p.drawLine(QPointF(1.5, 14.5), QPointF(14.5, 14.5));
        p.setBrush(blue);
        p.drawRect(QRectF(2.5, 8.5, 3, 6));
        p.setBrush(QColor(30, 150, 60));
        p.drawRect(QRectF(6.5, 3.5, 3, 11));
        p.setBrush(QColor(230, 150, 30));
        p.drawRect(QRectF(10.5, 6.5, 3, 8));
        break;
    }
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
    // With its pictures, the longest entry still fits the 200-pixel panel.
    m_ui->TreeView1->setIndentation(12);
    m_ui->TreeView1->setIconSize(QSize(16, 16));
    if (QTreeWidgetItem* root = m_ui->TreeView1->topLevelItem(0)) {
        root->setIcon(0, treeIcon(TreePicture::Server));
        const TreePicture pages[] = { TreePicture::Printer, TreePicture::User, TreePicture::Calendar,
            TreePicture::Settings, TreePicture::Chart };
        for (int i = 0; i < root->childCount() && i < int(std::size(pages)); ++i)
            root->child(i)->setIcon(0, treeIcon(pages[i]));
    }
    resize(kDesignedClientSize.width(), kDesignedClientSize.height() + menuBar()->sizeHint().height());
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
    connectEntries();

    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer2->setObjectName(QStringLiteral("Timer2"));
    m_timer2->setInterval(1000);
    connect(m_timer1, &QTimer::timeout, this, &TfrmOPSPrincipal::Timer1Timer);
    connect(m_timer2, &QTimer::timeout, this, &TfrmOPSPrincipal::Timer2Timer);
}

TfrmOPSPrincipal::~TfrmOPSPrincipal() = default;

namespace {
using Request = void (TfrmOPSPrincipal::*)();

struct LanguageEntry {
    QAction* action;
    const char* code;
};
} // namespace

void TfrmOPSPrincipal::connectEntries()
{
    const std::pair<QAction*, Request> plain[] = {
        { m_ui->PropriedadedasImpressoras1, &TfrmOPSPrincipal::printersDialogRequested },
        { m_ui->Impressoras1, &TfrmOPSPrincipal::printersPageRequested },
        { m_ui->IniciarcomoServio1, &TfrmOPSPrincipal::serviceInstallRequested },
        { m_ui->RemoverServio1, &TfrmOPSPrincipal::serviceRemovalRequested },
        { m_ui->ManutenodaBase1, &TfrmOPSPrincipal::purgeRequested },
        { m_ui->OlmPrintMonitor1, &TfrmOPSPrincipal::monitorRequested },
        { m_ui->Configurao1, &TfrmOPSPrincipal::settingsRequested },
        { m_ui->Ajuda2, &TfrmOPSPrincipal::helpRequested },
        { m_ui->SobreoSistema1, &TfrmOPSPrincipal::aboutRequested },
        { m_ui->AtivaPermisso1, &TfrmOPSPrincipal::developerModeToggleRequested },
    };
    for (const auto& [action, request] : plain)
        connect(action, &QAction::triggered, this, request);
    for (QAction* report : entriesOf(QMetaMethod::fromSignal(&TfrmOPSPrincipal::reportRequested)))
        connect(report, &QAction::triggered, this, [this, report] { emit reportRequested(report->objectName()); });
    for (const auto& [action, code] : { LanguageEntry { m_ui->PortugusBrasilBR1, "pt_BR" },
             LanguageEntry { m_ui->InglsEN1, "en" }, LanguageEntry { m_ui->EspanholES1, "es" } }) {
        connect(action, &QAction::triggered, this,
            [this, language = QString::fromLatin1(code)] { emit languageRequested(language); });
    }
    // The properties of the printer selected in the list.
    connect(m_ui->ListBoxPrinters, &QListWidget::itemDoubleClicked, this, [this] {
        const auto selected = m_ui->ListBoxPrinters->selectedItems();
        if (!selected.isEmpty())
            emit printerPropertiesRequested(selected.first()->text());
    });
}

QList<QAction*> TfrmOPSPrincipal::entriesOf(const QMetaMethod& signal) const
{
    const std::pair<QMetaMethod, QList<QAction*>> entries[] = {
        { QMetaMethod::fromSignal(&TfrmOPSPrincipal::printersDialogRequested), { m_ui->PropriedadedasImpressoras1 } },
        { QMetaMethod::fromSignal(&TfrmOPSPrincipal::printersPageRequested), { m_ui->Impressoras1 } },
        { QMetaMethod::fromSignal(&TfrmOPSPrincipal::serviceInstallRequested), { m_ui->IniciarcomoServio1 } },
        { QMetaMethod::fromSignal(&TfrmOPSPrincipal::serviceRemovalRequested), { m_ui->RemoverServio1 } },
        { QMetaMethod::fromSignal(&TfrmOPSPrincipal::purgeRequested), { m_ui->ManutenodaBase1 } },
        { QMetaMethod::fromSignal(&TfrmOPSPrincipal::monitorRequested), { m_ui->OlmPrintMonitor1 } },
        { QMetaMethod::fromSignal(&TfrmOPSPrincipal::settingsRequested), { m_ui->Configurao1 } },
        { QMetaMethod::fromSignal(&TfrmOPSPrincipal::reportRequested),
            { m_ui->ImpressoporUsurios1, m_ui->ImpressoporUsurioResumo1, m_ui->ImpressoporSetor1,
                m_ui->ImpressoporSetorResumo1, m_ui->ImpressoporProjetos1, m_ui->ImpressoporProjetosResumo1,
                m_ui->SintticoporImpressoraUsurios1, m_ui->SintticoporImpressoras1 } },
        { QMetaMethod::fromSignal(&TfrmOPSPrincipal::languageRequested),
            { m_ui->PortugusBrasilBR1, m_ui->InglsEN1, m_ui->EspanholES1 } },
        { QMetaMethod::fromSignal(&TfrmOPSPrincipal::helpRequested), { m_ui->Ajuda2 } },
        { QMetaMethod::fromSignal(&TfrmOPSPrincipal::aboutRequested), { m_ui->SobreoSistema1 } },
        { QMetaMethod::fromSignal(&TfrmOPSPrincipal::developerModeToggleRequested), { m_ui->AtivaPermisso1 } },
    };
    for (const auto& [method, actions] : entries) {
        if (method == signal)
            return actions;
    }
    return {};
}

void TfrmOPSPrincipal::connectNotify(const QMetaMethod& signal)
{
    QMainWindow::connectNotify(signal);
    for (QAction* entry : entriesOf(signal))
        entry->setEnabled(true);
}

void TfrmOPSPrincipal::setServiceEntriesEnabled(bool on)
{
    m_ui->IniciarcomoServio1->setEnabled(on);
    m_ui->RemoverServio1->setEnabled(on);
}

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
    // A page may take a moment to lay out its grids: the busy cursor says so.
    const BusyCursor busy;
    setUpdatesEnabled(false);
    for (int i = 0; i < m_ui->PageControl1->count(); ++i)
        m_ui->PageControl1->setTabVisible(i, i == tab);
    m_ui->PageControl1->setCurrentIndex(tab);
    setUpdatesEnabled(true);
}

QSize TfrmOPSPrincipal::clientSize() const
{
    return { width(), height() - (menuBar()->isVisible() ? menuBar()->height() : menuBar()->sizeHint().height()) };
}

void TfrmOPSPrincipal::showEvent(QShowEvent* event)
{
    // The first showing places the window in the middle of its screen; later ones (back from
    // the tray) keep where the operator put it.
    if (!m_placed && !event->spontaneous()) {
        m_placed = true;
        if (QScreen* screen = this->screen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    QMainWindow::showEvent(event);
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
