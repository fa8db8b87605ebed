#pragma once

// The report project file (report/OlmPrintServer_report.rav): our own XML, described in
// FORMAT.md beside the shipped file. It holds one report per catalogue name; a report names
// its data connection and has pages, the first one "<report>.Page1", each with its paper,
// orientation, margins and bands; the bands hold the components the engine draws.
//
// The file is read anew for every run (an edited layout shows at once, and a language switch
// never meets texts translated for another language). Loading checks the whole file and
// throws ReportError naming the file, the line and the component at the first fault: a
// report never half-renders from a broken layout.

#include <QList>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QRectF>
#include <QString>
#include <optional>
#include <stdexcept>

namespace olm {

// A fault of a project file or of its use in a run; the text says where.
class ReportError : public std::runtime_error {
public:
    explicit ReportError(const QString& text)
        : std::runtime_error(text.toStdString())
        , m_text(text)
    {
    }
    QString text() const { return m_text; }

private:
    QString m_text;
};

struct ReportComponent {
    enum class Kind {
        Text, // a fixed text; its name is its key in Report_<lang>.lpu
        DataText, // a field of the row, or a report parameter (DataI, DataF, PrintDate)
        CalcText, // a sum or count over a group, a page or the report
        PageNumber, // the page's number in a pattern ("Página %p")
        Line, // a rule across the rectangle's top edge
    };
    enum class Function { Sum, Count };
    enum class Scope { Default, Group, Page, Report };

    Kind kind = Kind::Text;
    QString name;
    int line = 0; // in the project file, for error texts
    QRectF rect; // millimetres, relative to the band
    QString fontFamily;
    double fontSize = 0; // points; 0 = the page's
    bool bold = false;
    bool italic = false;
    Qt::Alignment align = Qt::AlignLeft;
    QString text; // Text: the text; PageNumber: the pattern
    QString field; // DataText, CalcText (Sum)
    QString format; // "###,##0.00", "dd/MM/yyyy", "hh:mm:ss", "#,##0"; empty = as it comes
    Function function = Function::Sum;
    Scope scope = Scope::Default;
};

struct ReportBand {
    enum class Kind { Title, PageHeader, GroupHeader, GroupFooter, Detail, Summary, PageFooter };
    Kind kind = Kind::Detail;
    double height = 0; // millimetres
    int line = 0;
    QList<ReportComponent> components;
};

// A group break: rows with equal values of all its fields belong to one group.
struct ReportGroup {
    QString name;
    QStringList fields;
    int line = 0;
    std::optional<ReportBand> header;
    std::optional<ReportBand> footer;
};

struct ReportPage {
    QString name;
    int line = 0;
    QPageSize::PageSizeId paper = QPageSize::A4;
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    QMarginsF margins { 10, 10, 10, 10 }; // millimetres
    QString fontFamily = QStringLiteral("DejaVu Sans");
    double fontSize = 8;
    std::optional<ReportBand> title;
    std::optional<ReportBand> pageHeader;
    QList<ReportGroup> groups; // outermost first
    std::optional<ReportBand> detail;
    std::optional<ReportBand> summary;
    std::optional<ReportBand> pageFooter;

    // Every band of the page in layout order, for walking its components.
    QList<ReportBand*> bands();
    QList<const ReportBand*> bands() const;
    QSizeF sizeMm() const;
};

struct ReportDef {
    QString name;
    QString dataConnection;
    int line = 0;
    QList<ReportPage> pages;

    ReportPage* findPage(const QString& pageName);
};

struct ReportProject {
    QString fileName;
    QList<ReportDef> reports;

    // The report of that name; throws ReportError when the project has none, or when its
    // first page is not "<name>.Page1".
    ReportDef& select(const QString& reportName);
};

// Reads and checks a project file. Throws ReportError.
ReportProject loadReportProject(const QString& fileName);
// The same from bytes; fileName only names the source in error texts.
ReportProject parseReportProject(const QByteArray& xml, const QString& fileName);

} // namespace olm
