#include "bar_chart.h"

#include "export_file.h"
#include "form_language.h"
#include "plain_text.h"
#include "sheet.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCursor>
#include <QGraphicsItem>
#include <QGraphicsLayout>
#include <QImageWriter>
#include <QLocale>
#include <QPainter>
#include <QSet>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>
#include <cmath>

namespace olm {

namespace {

const QColor kPanel(70, 70, 70);
const QColor kWallBottom(70, 70, 70);
const QColor kWallTop(120, 120, 120);
const QColor kAxisLine(64, 64, 64);
const QColor kGridLine(169, 169, 169);
const QColor kText(Qt::white);
constexpr double kBarWidth = 0.8; // of a bar's slot
constexpr int kLegendRows = 3;
constexpr int kMargin = 8;

QFont chartFont(int points, bool bold = false)
{
    QFont font(QStringLiteral("Verdana"), points);
    font.setStyleHint(QFont::SansSerif);
    font.setBold(bold);
    return font;
}

QLinearGradient verticalGradient(const QColor& bottom, const QColor& top)
{
    QLinearGradient gradient(0, 1, 0, 0);
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setColorAt(0, bottom);
    gradient.setColorAt(1, top);
    return gradient;
}

// The program writes numbers the Brazilian way whatever the desktop: 1.234 pages.
QString markText(double value)
{
    static const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    const bool whole = std::abs(value - std::round(value)) < 1e-9;
    return brazil.toString(value, 'f', whole ? 0 : 2);
}

} // namespace

// The parts Qt Charts does not draw the way the chart wants them: the title lines and the
// legend in the chart's top margin, and the bars with their marks in the plot area. A
// child of the chart, so it shares the chart's coordinates and goes with it.
class BarChartPlot : public QGraphicsItem {
public:
    BarChartPlot(QChart* chart, QBarSeries* series, const QList<BarChart::Bar>* bars, const QStringList* title)
        : QGraphicsItem(chart)
        , m_chart(chart)
        , m_series(series)
        , m_bars(bars)
        , m_title(title)
    {
        setAcceptedMouseButtons(Qt::NoButton);
        setAcceptHoverEvents(false);
        // Above the series (whose own bars are transparent), below nothing else that shows.
        setZValue(100);
    }

    QRectF boundingRect() const override { return m_chart->rect(); }

    void changed()
    {
        prepareGeometryChange();
        update();
    }

    // The height the title and the legend take at a width.
    int headerHeight(double width) const
    {
        const QFontMetrics title(chartFont(10, true));
        const int titleHeight = static_cast<int>(m_title->size()) * title.lineSpacing();
        const int rows = legendLayout(width).rows;
        const QFontMetrics legend(chartFont(8));
        return kMargin + titleHeight + (rows ? 6 + rows * (legend.lineSpacing() + 2) : 0) + 6;
    }

    void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        p->setRenderHint(QPainter::Antialiasing, false);
        p->setRenderHint(QPainter::TextAntialiasing, true);
        const QRectF area = m_chart->rect();
        double y = area.top() + kMargin;

        p->setPen(kText);
        p->setFont(chartFont(10, true));
        const QFontMetrics title(p->font());
        for (const QString& line : *m_title) {
            p->drawText(QRectF(area.left(), y, area.width(), title.lineSpacing()), Qt::AlignCenter, line);
            y += title.lineSpacing();
        }

        const Legend legend = legendLayout(area.width());
        if (legend.rows) {
            y += 6;
            p->setFont(chartFont(8));
            const QFontMetrics fm(p->font());
            const double box = fm.height() - 4;
            for (const LegendEntry& e : legend.entries) {
                const double top = y + e.row * (fm.lineSpacing() + 2);
                if (e.bar >= 0) {
                    p->fillRect(QRectF(e.x, top + 2, box, box), BarChart::barColor(e.bar));
                    p->setPen(kText);
                    p->drawText(QPointF(e.x + box + 4, top + fm.ascent()), e.text);
                } else {
                    p->setPen(kText);
                    p->drawText(QPointF(e.x, top + fm.ascent()), e.text);
                }
            }
        }

        const QRectF plot = m_chart->plotArea();
        p->save();
        p->setClipRect(plot);
        p->setFont(chartFont(8));
        const QFontMetrics fm(p->font());
        double lastMarkRight = -1e9;
        for (int i = 0; i < m_bars->size(); ++i) {
            const double value = (*m_bars)[i].value;
            const QPointF top = m_chart->mapToPosition(QPointF(i - kBarWidth / 2, value), m_series);
            const QPointF base = m_chart->mapToPosition(QPointF(i + kBarWidth / 2, 0), m_series);
            const QRectF bar = QRectF(top, base).normalized();
            p->fillRect(bar, BarChart::barColor(i));
            // Marks of a crowded chart would cover each other; one that would is left out.
            const QString mark = markText(value);
            const double width = fm.horizontalAdvance(mark);
            const double left = bar.center().x() - width / 2;
            if (left < lastMarkRight + 2)
                continue;
            double baseline = bar.top() - 3;
            if (baseline - fm.ascent() < plot.top())
                baseline = bar.top() + fm.ascent() + 2;
            p->setPen(kText);
            p->drawText(QPointF(left, baseline), mark);
            lastMarkRight = left + width;
        }
        p->restore();
    }

private:
    struct LegendEntry {
        int bar; // -1: the note of the entries left out
        QString text;
        double x;
        int row;
    };
    struct Legend {
        QList<LegendEntry> entries;
        int rows = 0;
    };

    // Entries flow left to right in centred rows; what does not fit in kLegendRows rows is
    // summed up as "+N" at the end.
    Legend legendLayout(double width) const
    {
        Legend legend;
        if (m_bars->isEmpty())
            return legend;
        const QFontMetrics fm(chartFont(8));
        const double box = fm.height() - 4;
        const double usable = std::max(50.0, width - 2 * kMargin);
        QList<QList<std::pair<int, double>>> rows { {} };
        double x = 0;
        int placed = 0;
        for (int i = 0; i < m_bars->size(); ++i) {
            const double w = box + 4 + fm.horizontalAdvance((*m_bars)[i].label) + 12;
            if (x + w > usable && !rows.last().isEmpty()) {
                if (rows.size() == kLegendRows)
                    break;
                rows.append(QList<std::pair<int, double>>());
                x = 0;
            }
            rows.last().append(std::pair<int, double>(i, w));
            x += w;
            ++placed;
        }
        int left = static_cast<int>(m_bars->size()) - placed;
        QString note;
        if (left > 0) {
            note = QStringLiteral("+%1").arg(left);
            // Room for the note at the end of the last row.
            const double noteWidth = fm.horizontalAdvance(note) + 12;
            double rowWidth = 0;
            for (const auto& e : rows.last())
                rowWidth += e.second;
            while (!rows.last().isEmpty() && rowWidth + noteWidth > usable) {
                rowWidth -= rows.last().last().second;
                rows.last().removeLast();
                note = QStringLiteral("+%1").arg(++left);
            }
        }
        for (int r = 0; r < rows.size(); ++r) {
            double rowWidth = 0;
            for (const auto& e : rows[r])
                rowWidth += e.second;
            if (r == rows.size() - 1 && !note.isEmpty())
                rowWidth += fm.horizontalAdvance(note);
            double at = (width - rowWidth) / 2;
            for (const auto& [bar, w] : rows[r]) {
                legend.entries << LegendEntry { bar, (*m_bars)[bar].label, at, r };
                at += w;
            }
            if (r == rows.size() - 1 && !note.isEmpty())
                legend.entries << LegendEntry { -1, note, at, r };
        }
        legend.rows = static_cast<int>(rows.size());
        return legend;
    }

    QChart* m_chart;
    QBarSeries* m_series;
    const QList<BarChart::Bar>* m_bars;
    const QStringList* m_title;
};

BarChart::BarChart(QWidget* parent)
    : QFrame(parent)
    , m_chart(new QChart)
    , m_series(new QBarSeries)
    , m_values(new QBarSet(QString()))
    , m_axisX(new QBarCategoryAxis)
    , m_axisY(new QValueAxis)
{
    // A chart keeps its designed hint whatever the language files say.
    setProperty("olmKind", QString::fromLatin1(kChartKind));
    setFrameShape(QFrame::NoFrame);
    m_view = new QChartView(m_chart, this);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setRenderHint(QPainter::Antialiasing, false);
    m_view->setBackgroundBrush(kPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    m_chart->setAnimationOptions(QChart::NoAnimation);
    m_chart->setBackgroundRoundness(0);
    m_chart->setBackgroundBrush(kPanel);
    m_chart->setBackgroundPen(Qt::NoPen);
    m_chart->setPlotAreaBackgroundVisible(true);
    m_chart->setPlotAreaBackgroundBrush(verticalGradient(kWallBottom, kWallTop));
    m_chart->setPlotAreaBackgroundPen(Qt::NoPen);
    m_chart->legend()->hide();
    m_chart->layout()->setContentsMargins(0, 0, 0, 0);

    // The series' own bars stay invisible; they hold the values and report the hover.
    m_values->setBrush(Qt::transparent);
    m_values->setPen(Qt::NoPen);
    m_series->append(m_values);
    m_series->setBarWidth(kBarWidth);
    m_chart->addSeries(m_series);

    for (QAbstractAxis* axis : { static_cast<QAbstractAxis*>(m_axisX), static_cast<QAbstractAxis*>(m_axisY) }) {
        axis->setLinePen(QPen(kAxisLine, 1));
        axis->setGridLinePen(QPen(kGridLine, 1, Qt::DotLine));
        axis->setLabelsBrush(kText);
        axis->setLabelsFont(chartFont(8));
        axis->setTitleBrush(kText);
        axis->setTitleFont(chartFont(8, true));
        axis->setMinorGridLineVisible(false);
    }
    m_axisX->setGridLineVisible(false);
    m_axisY->setMinorTickCount(0);
    m_axisY->setLabelFormat(QStringLiteral("%.0f"));
    m_chart->addAxis(m_axisX, Qt::AlignBottom);
    m_chart->addAxis(m_axisY, Qt::AlignLeft);
    m_series->attachAxis(m_axisX);
    m_series->attachAxis(m_axisY);

    m_plot = new BarChartPlot(m_chart, m_series, &m_bars, &m_title);
    connect(m_chart, &QChart::plotAreaChanged, this, [this] { m_plot->changed(); });

    // The value of the bar under the mouse.
    connect(m_values, &QBarSet::hovered, this, [this](bool over, int index) {
        if (!over || index < 0 || index >= m_bars.size()) {
            QToolTip::hideText();
            return;
        }
        const Bar& bar = m_bars[index];
        const QString value = markText(bar.value);
        QToolTip::showText(QCursor::pos(),
            plainToolTip(bar.label.isEmpty() ? value : bar.label + QStringLiteral(": ") + value), m_view->viewport());
    });
    relayout();
}

BarChart::~BarChart() = default;

QColor BarChart::barColor(int i)
{
    // Sixteen colours that stand apart from each other and from the dark grey wall.
    static const QColor palette[16] = {
        QColor(255, 80, 80),
        QColor(80, 160, 255),
        QColor(255, 210, 60),
        QColor(90, 220, 110),
        QColor(255, 140, 40),
        QColor(190, 110, 255),
        QColor(60, 220, 220),
        QColor(255, 110, 190),
        QColor(170, 220, 60),
        QColor(140, 140, 255),
        QColor(255, 170, 130),
        QColor(40, 180, 150),
        QColor(230, 230, 230),
        QColor(200, 160, 60),
        QColor(120, 200, 255),
        QColor(220, 80, 140),
    };
    return palette[(i % 16 + 16) % 16];
}

QStringList BarChart::categoryLabels() const
{
    QStringList labels;
    QSet<QString> seen;
    for (const Bar& bar : m_bars) {
        // The axis also drops an empty name.
        QString label = bar.label;
        while (label.isEmpty() || seen.contains(label))
            label += QChar(0x200B); // zero width space
        seen.insert(label);
        // The axis draws its labels as HTML; a user's or a printer's name is text.
        labels << htmlText(label);
    }
    return labels;
}

void BarChart::setBars(const QList<Bar>& bars)
{
    m_bars = bars;
    QList<qreal> values;
    values.reserve(bars.size());
    double top = 0;
    for (const Bar& bar : bars) {
        values << bar.value;
        top = std::max(top, bar.value);
    }
    m_values->remove(0, m_values->count());
    m_axisX->clear();
    m_axisX->append(categoryLabels());
    m_values->append(values);
    // Room above the highest bar for its mark. Pages are whole numbers: a scale of at least
    // 0 to 5 keeps its steps whole, where a smaller one would show "0 0 0 1 1 1".
    m_axisY->setRange(0, std::max(top * 1.1, 5.0));
    m_axisY->applyNiceNumbers();
    relayout();
}

void BarChart::setTitleLines(const QStringList& lines)
{
    m_title = lines;
    relayout();
}

void BarChart::setLeftAxisTitle(const QString& title)
{
    m_axisY->setTitleText(title);
    relayout();
}

QString BarChart::leftAxisTitle() const
{
    return m_axisY->titleText();
}

void BarChart::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    relayout();
}

void BarChart::relayout()
{
    // The title and the legend take the top margin; the category labels stand upright when
    // they do not fit side by side and are left to the legend when even that is too many.
    const double width = std::max(1, m_view->viewport()->width());
    m_chart->setMargins(QMargins(kMargin, m_plot->headerHeight(width), kMargin + 8, kMargin));
    const QFontMetrics fm(chartFont(8));
    double labels = 0;
    for (const Bar& bar : m_bars)
        labels += fm.horizontalAdvance(bar.label) + 8;
    const double plotWidth = std::max(1.0, m_chart->plotArea().width());
    const bool sideBySide = labels <= plotWidth;
    const bool upright = !sideBySide && m_bars.size() * (fm.height() + 2) <= plotWidth;
    m_axisX->setLabelsAngle(upright ? -90 : 0);
    m_axisX->setLabelsVisible(sideBySide || upright);
    // Laid out now rather than at the next pass of the event loop, so that a picture taken
    // right after a refresh shows the new margins.
    m_chart->layout()->activate();
    m_plot->changed();
}

QImage BarChart::picture()
{
    if (width() <= 0 || height() <= 0)
        resize(sizeHint().expandedTo(QSize(640, 414)));
    ensurePolished();
    return grab().toImage();
}

bool BarChart::saveBitmap(const QString& path, QString* error)
{
    const QImage image = picture();
    try {
        writeFileAside(path, [&image](QIODevice& out) {
            QImageWriter writer(&out, "bmp");
            if (!writer.write(image))
                throw ExportError(QString(), writer.errorString());
        });
    } catch (const ExportError& failure) {
        *error = failure.reason();
        return false;
    }
    return true;
}

} // namespace olm
