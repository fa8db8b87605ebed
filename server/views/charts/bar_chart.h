#pragma once

// A bar chart of one value per labelled bar: the chart component of the main window. Qt
// Charts stays inside this class (its axes, grid, plot area and hover), so that a move to
// another chart module touches nothing else.
//
// Each bar has its own colour from a palette of 16 and a white value mark; the title lines
// and the legend (each bar's label with its colour) are drawn above the plot. Qt Charts
// draws each bar of a set in the set's colour, and a set per bar costs a second per chart
// of a few hundred bars, so the series here only carries the values (for the axes and the
// value tip) and the bars are painted over it.
//
// GUI thread only.

#include <QColor>
#include <QFrame>
#include <QList>
#include <QString>
#include <QStringList>

class QChartView;
class QChart;
class QBarSeries;
class QBarSet;
class QBarCategoryAxis;
class QValueAxis;

namespace olm {

class BarChartPlot;

class BarChart : public QFrame {
    Q_OBJECT
public:
    explicit BarChart(QWidget* parent = nullptr);
    ~BarChart() override;

    struct Bar {
        QString label;
        double value = 0;
    };
    // Replaces every bar; the bars stand in this order from left to right.
    void setBars(const QList<Bar>& bars);
    const QList<Bar>& bars() const { return m_bars; }

    void setTitleLines(const QStringList& lines);
    QStringList titleLines() const { return m_title; }

    void setLeftAxisTitle(const QString& title);
    QString leftAxisTitle() const;

    // The colour of bar i (and of its legend entry).
    static QColor barColor(int i);
    // The labels as the category axis holds them: HTML-escaped, since the axis draws them as
    // HTML, and equal labels made distinct by invisible characters, since the axis keeps only
    // one category of a name.
    QStringList categoryLabels() const;

    // The chart as it stands, the size of the widget.
    QImage picture();
    // Writes picture() as a Windows bitmap (writeFileAside: a link under the name is
    // replaced, never followed), replacing the file only when the whole picture was
    // written. False with the reason in *error otherwise.
    bool saveBitmap(const QString& path, QString* error);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();

    QList<Bar> m_bars;
    QStringList m_title;
    QChartView* m_view;
    QChart* m_chart;
    QBarSeries* m_series;
    QBarSet* m_values;
    QBarCategoryAxis* m_axisX;
    QValueAxis* m_axisY;
    BarChartPlot* m_plot; // the bars, marks, title and legend, drawn over the chart
};

} // namespace olm
