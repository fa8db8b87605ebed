#include "charts_page.h"

#include "bar_chart.h"
#include "busy_cursor.h"
#include "dialogs.h"
#include "export_file.h"
#include "grid_icons.h"
#include "text_lookup.h"
#include "ui_charts_page.h"

#include <QApplication>
#include <QSqlDatabase>

namespace olm {

namespace {

constexpr int kSectorPanelHeight = 414;
const QString kDateFormat = QStringLiteral("dd/MM/yyyy");

// Shows the wait cursor for as long as it lives, whichever way the handler leaves.
} // namespace

ChartsPage::ChartsPage(
    const QString& connectionName, Dialogs& dialogs, const QString& appFolder, DocumentOpener opener, QWidget* parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::ChartsPage>())
    , m_connectionName(connectionName)
    , m_dialogs(dialogs)
    , m_appFolder(appFolder)
    , m_opener(opener ? std::move(opener) : desktopOpener())
{
    m_ui->setupUi(this);
    for (QToolButton* refresh : { m_ui->btnRGraficoUsuario, m_ui->btnRGraficoSetor })
        refresh->setIcon(icons::icon(icons::Glyph::Refresh));
    for (QToolButton* save : { m_ui->SpeedButton1, m_ui->SpeedButton2 })
        save->setIcon(icons::icon(icons::Glyph::SaveChart));
    const QDate today = QDate::currentDate();
    for (QDateEdit* picker : { m_ui->dtGraficoIni, m_ui->dtGraficoFim, m_ui->dtGraficoSini, m_ui->dtGraficoSfim })
        picker->setDate(today);
    m_ui->DBChart1->setTitleLines(
        { QStringLiteral("Impressão por Usuários") }); // the design-time titles until the first refresh
    m_ui->DBChart2->setTitleLines({ QStringLiteral("Impressão por Setores") });
    // The axis title is part of the charts' design, like their hint: the same in every
    // language; only the title lines come from the message file.
    for (BarChart* chart : { m_ui->DBChart1, m_ui->DBChart2 })
        chart->setLeftAxisTitle(QStringLiteral("Número de Páginas"));
    m_ui->DBChart2->setMinimumHeight(kSectorPanelHeight - m_ui->ToolBar5->maximumHeight());
    m_ui->DBChart2->setMaximumHeight(kSectorPanelHeight - m_ui->ToolBar5->maximumHeight());

    connect(m_ui->btnRGraficoUsuario, &QToolButton::clicked, this, &ChartsPage::btnRGraficoUsuarioClick);
    connect(m_ui->btnRGraficoSetor, &QToolButton::clicked, this, &ChartsPage::btnRGraficoSetorClick);
    connect(m_ui->SpeedButton1, &QToolButton::clicked, this, &ChartsPage::SpeedButton1Click);
    connect(m_ui->SpeedButton2, &QToolButton::clicked, this, &ChartsPage::SpeedButton2Click);
    connect(
        m_ui->CategoryPanel4, &QToolButton::toggled, this, [this](bool open) { setPanelOpen(ChartKind::Users, open); });
    connect(m_ui->CategoryPanel5, &QToolButton::toggled, this,
        [this](bool open) { setPanelOpen(ChartKind::Sectors, open); });
    setPanelOpen(ChartKind::Users, true);
    setPanelOpen(ChartKind::Sectors, false);
}

ChartsPage::~ChartsPage() = default;

BarChart* ChartsPage::chart(ChartKind kind)
{
    return kind == ChartKind::Users ? m_ui->DBChart1 : m_ui->DBChart2;
}

QDateEdit* ChartsPage::startPicker(ChartKind kind)
{
    return kind == ChartKind::Users ? m_ui->dtGraficoIni : m_ui->dtGraficoSini;
}

QDateEdit* ChartsPage::endPicker(ChartKind kind)
{
    return kind == ChartKind::Users ? m_ui->dtGraficoFim : m_ui->dtGraficoSfim;
}

QString ChartsPage::bitmapPath(ChartKind kind) const
{
    return userFilesFolder(m_appFolder)
        + (kind == ChartKind::Users ? QStringLiteral("grafico_usuario.bmp") : QStringLiteral("grafico_setor.bmp"));
}

bool ChartsPage::panelOpen(ChartKind kind) const
{
    return (kind == ChartKind::Users ? m_ui->CategoryPanel4 : m_ui->CategoryPanel5)->isChecked();
}

void ChartsPage::setPanelOpen(ChartKind kind, bool open)
{
    QToolButton* header = kind == ChartKind::Users ? m_ui->CategoryPanel4 : m_ui->CategoryPanel5;
    QWidget* content = kind == ChartKind::Users ? m_ui->CategoryPanel4Content : m_ui->CategoryPanel5Content;
    const QSignalBlocker blocker(header);
    header->setChecked(open);
    header->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    content->setVisible(open);
}

void ChartsPage::refreshAll()
{
    refresh(ChartKind::Users);
    refresh(ChartKind::Sectors);
}

void ChartsPage::refresh(ChartKind kind)
{
    const BusyCursor wait;
    const QDate from = startPicker(kind)->date();
    const QDate to = endPicker(kind)->date();
    QList<ChartBar> rows;
    try {
        rows = readChartBars(QSqlDatabase::database(m_connectionName, false), kind, from, to);
    } catch (const DbError& error) {
        emit databaseError(error);
        return;
    }
    QList<BarChart::Bar> bars;
    bars.reserve(rows.size());
    for (const ChartBar& row : rows)
        bars << BarChart::Bar { row.label, row.pages };
    BarChart* target = chart(kind);
    target->setBars(bars);
    const QString name = kind == ChartKind::Users ? QStringLiteral("DBChart1") : QStringLiteral("DBChart2");
    const QString section = QStringLiteral("Principal");
    target->setTitleLines({ ReadDialogText(section, name + QStringLiteral(".Title1")),
        fillPattern(ReadDialogText(section, name + QStringLiteral(".Title2")),
            { from.toString(kDateFormat), to.toString(kDateFormat) }) });
    m_shown[kind == ChartKind::Users ? 0 : 1] = Shown { from, to, true };
}

void ChartsPage::save(ChartKind kind)
{
    BarChart* target = chart(kind);
    const Shown& shown = m_shown[kind == ChartKind::Users ? 0 : 1];
    // Before any refresh the chart is empty and the pickers are all it can name.
    const QDate from = shown.valid ? shown.from : startPicker(kind)->date();
    const QDate to = shown.valid ? shown.to : endPicker(kind)->date();
    target->setTitleLines({ kind == ChartKind::Users ? QStringLiteral("Impressão por Usuários")
                                                     : QStringLiteral("Impressão por Setores"),
        QStringLiteral("Período: ") + from.toString(kDateFormat) + QStringLiteral(" à ") + to.toString(kDateFormat) });
    const QString path = bitmapPath(kind);
    QString reason;
    bool saved;
    {
        const BusyCursor wait;
        saved = target->saveBitmap(path, &reason);
    }
    if (!saved) {
        m_dialogs.message(this, DialogKind::Error, fileNotWrittenText(path, reason));
        return;
    }
    QCoreApplication::processEvents();
    m_opener(path);
    m_dialogs.message(this, DialogKind::Information, fileWrittenText(path));
}

} // namespace olm
