#include "report_project.h"

#include "shared_folder.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>
#include <QXmlStreamReader>

namespace olm {

namespace {

QString where(const QString& fileName, qint64 line)
{
    return fileName + u':' + QString::number(line) + QStringLiteral(": ");
}

// One pass over the XML with the reader's position at hand for every error text.
class Parser {
public:
    Parser(const QByteArray& xml, const QString& fileName)
        : m_xml(xml)
        , m_file(fileName)
    {
    }

    ReportProject run()
    {
        ReportProject project;
        project.fileName = m_file;
        if (!nextElement())
            fail(QStringLiteral("o arquivo não tem o elemento <reports>"));
        if (m_xml.name() != u"reports")
            fail(QStringLiteral("elemento desconhecido <%1>; o arquivo começa por <reports>").arg(m_xml.name()));
        QSet<QString> names;
        while (nextChild()) {
            if (m_xml.name() != u"report")
                unknown();
            ReportDef report = parseReport();
            if (names.contains(report.name))
                failAt(report.line, QStringLiteral("relatório %1: nome repetido").arg(report.name));
            names.insert(report.name);
            project.reports << report;
        }
        // Whatever follows the root is an error too (a second root, stray text).
        while (!m_xml.atEnd()) {
            m_xml.readNext();
            if (m_xml.isStartElement())
                unknown();
        }
        checkReader();
        return project;
    }

private:
    [[noreturn]] void fail(const QString& what) { failAt(m_xml.lineNumber(), what); }
    [[noreturn]] void failAt(qint64 line, const QString& what) { throw ReportError(where(m_file, line) + what); }
    [[noreturn]] void unknown() { fail(QStringLiteral("elemento desconhecido <%1>").arg(m_xml.name())); }

    void checkReader()
    {
        if (m_xml.hasError())
            fail(QStringLiteral("XML inválido: ") + m_xml.errorString());
    }

    bool nextElement()
    {
        while (!m_xml.atEnd()) {
            m_xml.readNext();
            if (m_xml.isStartElement())
                return true;
        }
        checkReader();
        return false;
    }

    // The next child element of the current one; false at its end tag.
    bool nextChild()
    {
        while (!m_xml.atEnd()) {
            m_xml.readNext();
            if (m_xml.isStartElement())
                return true;
            if (m_xml.isEndElement())
                return false;
            if (m_xml.isCharacters() && !m_xml.isWhitespace())
                fail(QStringLiteral("texto fora de um componente: \"%1\"").arg(m_xml.text().trimmed()));
        }
        checkReader();
        fail(QStringLiteral("o arquivo termina antes de fechar os elementos"));
    }

    QString attr(const char* name) const { return m_xml.attributes().value(QLatin1String(name)).toString(); }
    bool has(const char* name) const { return m_xml.attributes().hasAttribute(QLatin1String(name)); }

    void allowOnly(std::initializer_list<const char*> allowed, const QString& owner)
    {
        for (const QXmlStreamAttribute& a : m_xml.attributes()) {
            bool known = false;
            for (const char* name : allowed)
                known = known || a.name() == QLatin1String(name);
            if (!known)
                fail(QStringLiteral("%1: atributo desconhecido \"%2\"").arg(owner, a.name()));
        }
    }

    QString required(const char* name, const QString& owner)
    {
        const QString value = attr(name).trimmed();
        if (value.isEmpty())
            fail(QStringLiteral("%1: falta o atributo \"%2\"").arg(owner, QLatin1String(name)));
        return value;
    }

    double number(const char* name, const QString& owner, double fallback, bool needed = false)
    {
        if (!has(name)) {
            if (needed)
                fail(QStringLiteral("%1: falta o atributo \"%2\"").arg(owner, QLatin1String(name)));
            return fallback;
        }
        bool ok = false;
        const double value = attr(name).trimmed().toDouble(&ok);
        if (!ok || value < 0)
            fail(QStringLiteral("%1: \"%2\" deve ser um número não negativo, não \"%3\"")
                     .arg(owner, QLatin1String(name), attr(name)));
        return value;
    }

    bool flag(const char* name, const QString& owner)
    {
        const QString value = attr(name).trimmed();
        if (value.isEmpty() || value == u"false")
            return false;
        if (value == u"true")
            return true;
        fail(QStringLiteral("%1: \"%2\" deve ser true ou false").arg(owner, QLatin1String(name)));
    }

    ReportDef parseReport()
    {
        allowOnly({ "name", "data" }, QStringLiteral("<report>"));
        ReportDef report;
        report.line = static_cast<int>(m_xml.lineNumber());
        report.name = required("name", QStringLiteral("<report>"));
        report.dataConnection = required("data", QStringLiteral("relatório ") + report.name);
        m_componentNames.clear();
        QSet<QString> pageNames;
        while (nextChild()) {
            if (m_xml.name() != u"page")
                unknown();
            ReportPage page = parsePage();
            if (pageNames.contains(page.name))
                failAt(page.line, QStringLiteral("página %1: nome repetido").arg(page.name));
            pageNames.insert(page.name);
            report.pages << page;
        }
        if (report.pages.isEmpty())
            failAt(report.line, QStringLiteral("relatório %1: nenhuma página").arg(report.name));
        return report;
    }

    ReportPage parsePage()
    {
        const QString owner = QStringLiteral("página");
        allowOnly({ "name", "paper", "orientation", "margins", "font-family", "font-size" }, owner);
        ReportPage page;
        page.line = static_cast<int>(m_xml.lineNumber());
        page.name = required("name", owner);
        const QString paper = attr("paper").trimmed();
        if (paper.isEmpty() || paper == u"A4")
            page.paper = QPageSize::A4;
        else if (paper == u"Letter")
            page.paper = QPageSize::Letter;
        else if (paper == u"Legal")
            page.paper = QPageSize::Legal;
        else if (paper == u"A3")
            page.paper = QPageSize::A3;
        else
            fail(QStringLiteral("página %1: papel desconhecido \"%2\" (A4, A3, Letter, Legal)").arg(page.name, paper));
        const QString orientation = attr("orientation").trimmed();
        if (orientation == u"landscape")
            page.orientation = QPageLayout::Landscape;
        else if (!orientation.isEmpty() && orientation != u"portrait")
            fail(QStringLiteral("página %1: orientação desconhecida \"%2\" (portrait, landscape)")
                     .arg(page.name, orientation));
        if (has("margins")) {
            const QStringList parts = attr("margins").split(u',');
            QList<double> values;
            for (const QString& part : parts) {
                bool ok = false;
                const double value = part.trimmed().toDouble(&ok);
                if (ok && value >= 0)
                    values << value;
            }
            if (values.size() != 4)
                fail(QStringLiteral("página %1: \"margins\" são quatro números em mm: esquerda,topo,direita,base")
                         .arg(page.name));
            page.margins = QMarginsF(values[0], values[1], values[2], values[3]);
        }
        if (has("font-family"))
            page.fontFamily = attr("font-family").trimmed();
        page.fontSize = number("font-size", QStringLiteral("página ") + page.name, page.fontSize);

        while (nextChild()) {
            const auto name = m_xml.name();
            if (name == u"title")
                single(page.title, ReportBand::Kind::Title, page);
            else if (name == u"pageheader")
                single(page.pageHeader, ReportBand::Kind::PageHeader, page);
            else if (name == u"detail")
                single(page.detail, ReportBand::Kind::Detail, page);
            else if (name == u"summary")
                single(page.summary, ReportBand::Kind::Summary, page);
            else if (name == u"pagefooter")
                single(page.pageFooter, ReportBand::Kind::PageFooter, page);
            else if (name == u"group") {
                if (!page.groups.isEmpty())
                    fail(QStringLiteral("página %1: um segundo grupo vai dentro do primeiro").arg(page.name));
                parseGroup(page);
            } else
                unknown();
        }
        const QSizeF size = page.sizeMm();
        if (page.margins.left() + page.margins.right() >= size.width()
            || page.margins.top() + page.margins.bottom() >= size.height())
            failAt(page.line, QStringLiteral("página %1: as margens não deixam espaço").arg(page.name));
        double fixed = 0;
        for (const auto* band : { &page.title, &page.pageHeader, &page.pageFooter })
            fixed += *band ? (*band)->height : 0;
        if (fixed >= size.height() - page.margins.top() - page.margins.bottom())
            failAt(page.line, QStringLiteral("página %1: as faixas fixas não cabem na página").arg(page.name));
        return page;
    }

    void single(std::optional<ReportBand>& slot, ReportBand::Kind kind, ReportPage& page)
    {
        if (slot)
            fail(QStringLiteral("página %1: faixa <%2> repetida").arg(page.name, m_xml.name()));
        slot = parseBand(kind);
    }

    void parseGroup(ReportPage& page)
    {
        const QString owner = QStringLiteral("grupo");
        allowOnly({ "name", "fields" }, owner);
        ReportGroup group;
        group.line = static_cast<int>(m_xml.lineNumber());
        group.name = required("name", owner);
        for (const QString& field : required("fields", owner + u' ' + group.name).split(u','))
            if (!field.trimmed().isEmpty())
                group.fields << field.trimmed();
        const qsizetype index = page.groups.size();
        page.groups << group;
        bool inner = false;
        while (nextChild()) {
            const auto name = m_xml.name();
            if (name == u"header") {
                if (page.groups[index].header)
                    fail(QStringLiteral("grupo %1: <header> repetido").arg(group.name));
                page.groups[index].header = parseBand(ReportBand::Kind::GroupHeader);
            } else if (name == u"footer") {
                if (page.groups[index].footer)
                    fail(QStringLiteral("grupo %1: <footer> repetido").arg(group.name));
                page.groups[index].footer = parseBand(ReportBand::Kind::GroupFooter);
            } else if (name == u"group") {
                if (inner)
                    fail(QStringLiteral("grupo %1: só um grupo interno").arg(group.name));
                inner = true;
                parseGroup(page);
            } else
                unknown();
        }
    }

    ReportBand parseBand(ReportBand::Kind kind)
    {
        const QString owner = QStringLiteral("faixa <%1>").arg(m_xml.name());
        allowOnly({ "height" }, owner);
        ReportBand band;
        band.kind = kind;
        band.line = static_cast<int>(m_xml.lineNumber());
        band.height = number("height", owner, 0, true);
        while (nextChild())
            band.components << parseComponent(band);
        return band;
    }

    ReportComponent parseComponent(const ReportBand& band)
    {
        ReportComponent c;
        c.line = static_cast<int>(m_xml.lineNumber());
        const auto element = m_xml.name();
        if (element == u"text")
            c.kind = ReportComponent::Kind::Text;
        else if (element == u"datatext")
            c.kind = ReportComponent::Kind::DataText;
        else if (element == u"calctext")
            c.kind = ReportComponent::Kind::CalcText;
        else if (element == u"pagenumber")
            c.kind = ReportComponent::Kind::PageNumber;
        else if (element == u"line")
            c.kind = ReportComponent::Kind::Line;
        else
            unknown();
        const QString elementName = element.toString();
        allowOnly({ "name", "x", "y", "width", "height", "font-family", "font-size", "bold", "italic", "align", "field",
                      "format", "function", "scope" },
            u'<' + elementName + u'>');
        c.name = required("name", u'<' + elementName + u'>');
        const QString owner = QStringLiteral("componente ") + c.name;
        if (m_componentNames.contains(c.name))
            fail(owner + QStringLiteral(": nome repetido"));
        m_componentNames.insert(c.name);
        c.rect = QRectF(number("x", owner, 0), number("y", owner, 0), number("width", owner, 0, true),
            number("height", owner, 0, c.kind != ReportComponent::Kind::Line));
        if (c.rect.bottom() > band.height + 1e-9)
            fail(owner + QStringLiteral(": passa da altura da faixa (%1 mm)").arg(band.height));
        c.fontFamily = attr("font-family").trimmed();
        c.fontSize = number("font-size", owner, 0);
        c.bold = flag("bold", owner);
        c.italic = flag("italic", owner);
        const QString align = attr("align").trimmed();
        if (align == u"right")
            c.align = Qt::AlignRight;
        else if (align == u"center")
            c.align = Qt::AlignHCenter;
        else if (!align.isEmpty() && align != u"left")
            fail(owner + QStringLiteral(": alinhamento desconhecido \"%1\" (left, center, right)").arg(align));
        c.format = attr("format");
        c.field = attr("field").trimmed();

        using Kind = ReportComponent::Kind;
        if (c.kind == Kind::DataText && c.field.isEmpty())
            fail(owner + QStringLiteral(": falta o atributo \"field\""));
        if (c.kind == Kind::CalcText) {
            const QString function = attr("function").trimmed();
            if (function == u"count")
                c.function = ReportComponent::Function::Count;
            else if (function == u"sum" || function.isEmpty()) {
                c.function = ReportComponent::Function::Sum;
                if (c.field.isEmpty())
                    fail(owner + QStringLiteral(": uma soma precisa do atributo \"field\""));
            } else
                fail(owner + QStringLiteral(": função desconhecida \"%1\" (sum, count)").arg(function));
            const QString scope = attr("scope").trimmed();
            if (scope == u"group")
                c.scope = ReportComponent::Scope::Group;
            else if (scope == u"page")
                c.scope = ReportComponent::Scope::Page;
            else if (scope == u"report")
                c.scope = ReportComponent::Scope::Report;
            else if (!scope.isEmpty())
                fail(owner + QStringLiteral(": escopo desconhecido \"%1\" (group, page, report)").arg(scope));
            if (c.scope == ReportComponent::Scope::Default) {
                switch (band.kind) {
                case ReportBand::Kind::GroupFooter:
                case ReportBand::Kind::GroupHeader:
                    c.scope = ReportComponent::Scope::Group;
                    break;
                case ReportBand::Kind::PageFooter:
                case ReportBand::Kind::PageHeader:
                    c.scope = ReportComponent::Scope::Page;
                    break;
                default:
                    c.scope = ReportComponent::Scope::Report;
                }
            }
            if (c.scope == ReportComponent::Scope::Group && band.kind != ReportBand::Kind::GroupFooter
                && band.kind != ReportBand::Kind::GroupHeader)
                fail(owner + QStringLiteral(": escopo \"group\" só num cabeçalho ou rodapé de grupo"));
        }
        // The text is the element's content; the other kinds hold none.
        const QString text = m_xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        checkReader();
        if (c.kind == Kind::Text || c.kind == Kind::PageNumber)
            c.text = text;
        else if (!text.trimmed().isEmpty())
            fail(owner + QStringLiteral(": este componente não leva texto"));
        return c;
    }

    QXmlStreamReader m_xml;
    QString m_file;
    QSet<QString> m_componentNames; // per report
};

} // namespace

QList<ReportBand*> ReportPage::bands()
{
    QList<ReportBand*> list;
    auto add = [&list](std::optional<ReportBand>& band) {
        if (band)
            list << &*band;
    };
    add(title);
    add(pageHeader);
    for (ReportGroup& group : groups)
        add(group.header);
    add(detail);
    for (qsizetype i = groups.size() - 1; i >= 0; --i)
        add(groups[i].footer);
    add(summary);
    add(pageFooter);
    return list;
}

QList<const ReportBand*> ReportPage::bands() const
{
    QList<const ReportBand*> list;
    for (ReportBand* band : const_cast<ReportPage*>(this)->bands())
        list << band;
    return list;
}

QSizeF ReportPage::sizeMm() const
{
    const QSizeF size = QPageSize(paper).size(QPageSize::Millimeter);
    return orientation == QPageLayout::Landscape ? size.transposed() : size;
}

ReportPage* ReportDef::findPage(const QString& pageName)
{
    for (ReportPage& page : pages)
        if (page.name == pageName)
            return &page;
    return nullptr;
}

ReportDef& ReportProject::select(const QString& reportName)
{
    for (ReportDef& report : reports) {
        if (report.name != reportName)
            continue;
        const QString first = reportName + QStringLiteral(".Page1");
        if (report.pages.first().name != first)
            throw ReportError(where(fileName, report.pages.first().line)
                + QStringLiteral("relatório %1: a primeira página deve se chamar %2").arg(reportName, first));
        return report;
    }
    throw ReportError(fileName + QStringLiteral(": o projeto não tem o relatório ") + reportName);
}

ReportProject parseReportProject(const QByteArray& xml, const QString& fileName)
{
    return Parser(xml, fileName).run();
}

ReportProject loadReportProject(const QString& fileName)
{
    // The project stands in the group's report/ folder: a link under its name is not followed.
    SharedOpenResult opened = SharedOpenResult::Ok;
    std::string error, bytes;
    auto file = SharedFile::open(std::filesystem::path(fileName.toStdU16String()), SharedOpen::Read, opened, error);
    if (!file || !file->readAll(bytes, error))
        throw ReportError(
            fileName + QStringLiteral(": o projeto de relatórios não pode ser lido: ") + QString::fromStdString(error));
    return parseReportProject(QByteArray::fromStdString(bytes), fileName);
}

} // namespace olm
