#pragma once

// A report laid out into pages: the band engine. Rows are read forward only and pages are
// laid out on demand, so the preview shows the first page of a 90,000-job month as soon as
// its rows are read; printing and PDF ask for every page. A laid-out page is a short list
// of drawing items in millimetres, painted by one function for the preview, the printer
// and the PDF alike.
//
// Money is summed as exact ten-thousandths (qint64), never as floats, and printed with the
// layout's pattern ("###,##0.00") and the separators of the report's language.
//
// Not thread-safe; used on the thread that owns the rows' connection.

#include "report_project.h"
#include "report_rows.h"

#include <QFont>
#include <QHash>
#include <QLocale>
#include <QPageLayout>
#include <QVariant>
#include <functional>
#include <memory>

class QPainter;

namespace olm {

// The rows a report reads; the database's reader or, in tests of the engine, a list.
class ReportRows {
public:
    virtual ~ReportRows() = default;
    virtual const QList<ReportField>& fields() const = 0;
    virtual bool next() = 0;
    virtual QVariant value(int field) const = 0;
};

// Opens the rows anew: each page definition of a report reads them from the start.
using ReportRowsFactory = std::function<std::unique_ptr<ReportRows>()>;

struct ReportItem {
    enum class Kind { Text, Line };
    Kind kind = Kind::Text;
    QRectF rect; // millimetres from the page's top-left corner
    QString text;
    QString fontFamily;
    double fontSize = 8; // points
    bool bold = false;
    bool italic = false;
    Qt::Alignment align = Qt::AlignLeft;
};

struct ReportPageOut {
    QPageLayout layout; // paper and orientation; no margins (the items carry them)
    QList<ReportItem> items;
};

class ReportDocument {
public:
    // params: the report parameters the data texts may show (DataI, DataF, PrintDate).
    // language: the code whose separators the numbers use ("pt_BR", "en", "es").
    ReportDocument(ReportDef report, QString projectFile, ReportRowsFactory rows, QHash<QString, QString> params,
        const QString& language);
    ~ReportDocument();
    ReportDocument(const ReportDocument&) = delete;
    ReportDocument& operator=(const ReportDocument&) = delete;

    const QString& reportName() const { return m_def.name; }

    // Lays out pages until page `index` (0-based) exists. False when the report has fewer
    // pages. Throws ReportError (a field the rows lack) or DbError (reading failed).
    bool ensurePage(int index);
    // Lays out every page; `progress` is told each new page number.
    int pageCount(const std::function<void(int)>& progress = {});
    int pagesLaidOut() const { return static_cast<int>(m_pages.size()); }
    bool complete() const { return m_complete; }
    const ReportPageOut& page(int index) const { return m_pages.at(index); }

    // Draws a laid-out page so that it fills `target` (device coordinates of the painter).
    void paintPage(QPainter& painter, int index, const QRectF& target) const;

    // Number formatting as the layouts use it, exposed for tests of the patterns.
    static QString formatMoney(qint64 units, const QString& pattern, const QLocale& locale);
    static QString formatNumber(double value, const QString& pattern, const QLocale& locale);
    static QLocale localeFor(const QString& language);

private:
    // What a data or calc text reads, and a calc text's running value.
    struct Binding {
        int field = -1; // into the rows' fields; -1 for a parameter or a count
        QString param; // the parameter a data text shows
        FieldKind kind = FieldKind::Text;
        int groupLevel = -1; // for a calc text of a group band
        bool calc = false;
        ReportComponent::Function function = ReportComponent::Function::Sum;
        ReportComponent::Scope scope = ReportComponent::Scope::Report;
        qint64 money = 0; // ten-thousandths
        double number = 0;
        qint64 count = 0;
    };

    void step();
    void openDefinition();
    void bind(const ReportPage& page);
    void startPage();
    void closePage();
    void place(const ReportBand& band, const QVariantList& row, bool allowBreak = true);
    void emitBand(const ReportBand& band, double top, const QVariantList& row);
    QString evaluate(const ReportComponent& c, const QVariantList& row) const;
    void accumulate(const QVariantList& row);
    // Zeroes the calc texts of the page, or of the groups from `level` inwards.
    void resetPage();
    void resetGroups(int level);

    ReportDef m_def;
    QString m_file;
    ReportRowsFactory m_factory;
    QHash<QString, QString> m_params;
    QLocale m_locale;

    QList<ReportPageOut> m_pages;
    bool m_complete = false;

    // The page definition being laid out and its rows.
    int m_defIndex = -1;
    const ReportPage* m_page = nullptr;
    std::unique_ptr<ReportRows> m_rows;
    QHash<const ReportComponent*, int> m_bindings; // component -> index into m_binds
    QList<Binding> m_binds;
    QList<QList<int>> m_groupColumns; // per group level: field indexes
    bool m_pageOpen = false;
    bool m_firstPageOfDef = true;
    bool m_haveRow = false;
    QVariantList m_previous;
    double m_y = 0; // millimetres, where the next band goes
    double m_bodyTop = 0;
};

} // namespace olm
