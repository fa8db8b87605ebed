#include "report_document.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>
#include <cmath>

namespace olm {

namespace {

const QString kDefaultMoney = QStringLiteral("###,##0.00");

struct NumberPattern {
    int decimals = 0;
    bool grouping = false;
};

NumberPattern patternOf(const QString& pattern)
{
    NumberPattern p;
    const qsizetype dot = pattern.indexOf(u'.');
    if (dot >= 0) {
        for (qsizetype i = dot + 1; i < pattern.size() && (pattern[i] == u'0' || pattern[i] == u'#'); ++i)
            ++p.decimals;
    }
    p.grouping = pattern.left(dot < 0 ? pattern.size() : dot).contains(u',');
    p.decimals = qMin(p.decimals, 4);
    return p;
}

// An amount already scaled to its decimals, as digits with the locale's separators.
QString digits(qint64 scaled, const NumberPattern& p, const QLocale& locale)
{
    const bool negative = scaled < 0;
    quint64 magnitude = negative ? quint64(0) - quint64(scaled) : quint64(scaled);
    quint64 divisor = 1;
    for (int i = 0; i < p.decimals; ++i)
        divisor *= 10;
    const QString whole = QString::number(magnitude / divisor);
    QString grouped;
    for (qsizetype i = 0; i < whole.size(); ++i) {
        if (p.grouping && i > 0 && (whole.size() - i) % 3 == 0)
            grouped += locale.groupSeparator();
        grouped += whole[i];
    }
    if (p.decimals > 0)
        grouped
            += locale.decimalPoint() + QStringLiteral("%1").arg(magnitude % divisor, p.decimals, 10, QLatin1Char('0'));
    return negative ? locale.negativeSign() + grouped : grouped;
}

// Halves away from zero, as the printed cents of an amount are expected to round.
qint64 rescale(qint64 units, int fromDecimals, int toDecimals)
{
    if (toDecimals >= fromDecimals) {
        for (int i = fromDecimals; i < toDecimals; ++i)
            units *= 10;
        return units;
    }
    qint64 divisor = 1;
    for (int i = toDecimals; i < fromDecimals; ++i)
        divisor *= 10;
    const qint64 half = divisor / 2;
    return units >= 0 ? (units + half) / divisor : -((-units + half) / divisor);
}

} // namespace

QLocale ReportDocument::localeFor(const QString& language)
{
    if (language == u"en")
        return QLocale(QLocale::English, QLocale::UnitedStates);
    if (language == u"es")
        return QLocale(QLocale::Spanish, QLocale::Spain);
    return QLocale(QLocale::Portuguese, QLocale::Brazil);
}

QString ReportDocument::formatMoney(qint64 units, const QString& pattern, const QLocale& locale)
{
    const NumberPattern p = patternOf(pattern.isEmpty() ? kDefaultMoney : pattern);
    return digits(rescale(units, 4, p.decimals), p, locale);
}

QString ReportDocument::formatNumber(double value, const QString& pattern, const QLocale& locale)
{
    if (pattern.isEmpty())
        return locale.toString(value, 'g', 15).remove(locale.groupSeparator());
    const NumberPattern p = patternOf(pattern);
    return digits(std::llround(value * std::pow(10.0, p.decimals)), p, locale);
}

ReportDocument::ReportDocument(ReportDef report, QString projectFile, ReportRowsFactory rows,
    QHash<QString, QString> params, const QString& language)
    : m_def(std::move(report))
    , m_file(std::move(projectFile))
    , m_factory(std::move(rows))
    , m_params(std::move(params))
    , m_locale(localeFor(language))
{
}

ReportDocument::~ReportDocument() = default;

bool ReportDocument::ensurePage(int index)
{
    while (m_pages.size() <= index && !m_complete)
        step();
    return index >= 0 && index < m_pages.size();
}

int ReportDocument::pageCount(const std::function<void(int)>& progress)
{
    qsizetype told = 0;
    while (!m_complete) {
        step();
        if (progress && m_pages.size() > told) {
            told = m_pages.size();
            progress(static_cast<int>(told));
        }
    }
    return static_cast<int>(m_pages.size());
}

void ReportDocument::openDefinition()
{
    ++m_defIndex;
    if (m_defIndex >= m_def.pages.size()) {
        m_complete = true;
        m_page = nullptr;
        return;
    }
    m_page = &m_def.pages[m_defIndex];
    m_rows = m_factory();
    bind(*m_page);
    m_haveRow = false;
    m_previous.clear();
    m_firstPageOfDef = true;
    startPage();
}

void ReportDocument::bind(const ReportPage& page)
{
    m_bindings.clear();
    m_binds.clear();
    m_groupColumns.clear();
    const QList<ReportField>& fields = m_rows->fields();
    auto fieldIndex = [&fields](const QString& name) {
        for (qsizetype i = 0; i < fields.size(); ++i)
            if (fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
                return static_cast<int>(i);
        return -1;
    };
    auto unknownField = [this](int line, const QString& component, const QString& field) {
        return ReportError(m_file + u':' + QString::number(line)
            + QStringLiteral(": relatório %1, componente %2: campo desconhecido \"%3\"")
                  .arg(m_def.name, component, field));
    };

    for (const ReportGroup& group : page.groups) {
        QList<int> columns;
        for (const QString& field : group.fields) {
            const int index = fieldIndex(field);
            if (index < 0)
                throw unknownField(group.line, group.name, field);
            columns << index;
        }
        m_groupColumns << columns;
    }

    auto bindBand = [&](const ReportBand& band, int groupLevel) {
        for (const ReportComponent& c : band.components) {
            Binding b;
            if (c.kind == ReportComponent::Kind::DataText) {
                if (m_params.contains(c.field))
                    b.param = c.field;
                else if ((b.field = fieldIndex(c.field)) < 0)
                    throw unknownField(c.line, c.name, c.field);
                else
                    b.kind = fields[b.field].kind;
            } else if (c.kind == ReportComponent::Kind::CalcText) {
                b.calc = true;
                b.function = c.function;
                b.scope = c.scope;
                b.groupLevel = groupLevel;
                if (c.function == ReportComponent::Function::Sum) {
                    if ((b.field = fieldIndex(c.field)) < 0)
                        throw unknownField(c.line, c.name, c.field);
                    b.kind = fields[b.field].kind;
                    if (b.kind != FieldKind::Money && b.kind != FieldKind::Integer && b.kind != FieldKind::Float)
                        throw ReportError(m_file + u':' + QString::number(c.line)
                            + QStringLiteral(": relatório %1, componente %2: o campo \"%3\" não é um número")
                                  .arg(m_def.name, c.name, c.field));
                }
            } else {
                continue;
            }
            m_bindings.insert(&c, static_cast<int>(m_binds.size()));
            m_binds << b;
        }
    };
    for (const auto* band : { &page.title, &page.pageHeader, &page.detail, &page.summary, &page.pageFooter })
        if (*band)
            bindBand(**band, -1);
    for (qsizetype level = 0; level < page.groups.size(); ++level) {
        if (page.groups[level].header)
            bindBand(*page.groups[level].header, static_cast<int>(level));
        if (page.groups[level].footer)
            bindBand(*page.groups[level].footer, static_cast<int>(level));
    }
}

void ReportDocument::startPage()
{
    ReportPageOut out;
    out.layout
        = QPageLayout(QPageSize(m_page->paper), m_page->orientation, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    m_pages << out;
    m_pageOpen = true;
    m_y = m_page->margins.top();
    resetPage();
    const QVariantList& row = m_previous;
    if (m_firstPageOfDef && m_page->title)
        place(*m_page->title, row, false);
    m_firstPageOfDef = false;
    if (m_page->pageHeader)
        place(*m_page->pageHeader, row, false);
    m_bodyTop = m_y;
}

void ReportDocument::closePage()
{
    if (m_page->pageFooter) {
        const double top = m_page->sizeMm().height() - m_page->margins.bottom() - m_page->pageFooter->height;
        emitBand(*m_page->pageFooter, top, m_previous);
    }
    m_pageOpen = false;
}

void ReportDocument::place(const ReportBand& band, const QVariantList& row, bool allowBreak)
{
    const double footer = m_page->pageFooter ? m_page->pageFooter->height : 0;
    const double limit = m_page->sizeMm().height() - m_page->margins.bottom() - footer;
    // A band that does not fit goes to a new page, unless the page holds nothing yet but its
    // header: a band taller than a page is cut rather than breaking pages for ever.
    if (allowBreak && m_y + band.height > limit + 1e-9 && m_y > m_bodyTop + 1e-9) {
        closePage();
        startPage();
    }
    emitBand(band, m_y, row);
    m_y += band.height;
}

void ReportDocument::emitBand(const ReportBand& band, double top, const QVariantList& row)
{
    ReportPageOut& out = m_pages.last();
    for (const ReportComponent& c : band.components) {
        ReportItem item;
        item.rect = c.rect.translated(m_page->margins.left(), top);
        item.align = c.align;
        item.fontFamily = c.fontFamily.isEmpty() ? m_page->fontFamily : c.fontFamily;
        item.fontSize = c.fontSize > 0 ? c.fontSize : m_page->fontSize;
        item.bold = c.bold;
        item.italic = c.italic;
        if (c.kind == ReportComponent::Kind::Line) {
            item.kind = ReportItem::Kind::Line;
        } else {
            item.text = evaluate(c, row);
            if (item.text.isEmpty())
                continue;
        }
        out.items << item;
    }
}

QString ReportDocument::evaluate(const ReportComponent& c, const QVariantList& row) const
{
    switch (c.kind) {
    case ReportComponent::Kind::Text:
        return c.text;
    case ReportComponent::Kind::PageNumber: {
        QString text = c.text.isEmpty() ? QStringLiteral("%p") : c.text;
        return text.replace(QStringLiteral("%p"), QString::number(m_pages.size()));
    }
    case ReportComponent::Kind::Line:
        return {};
    case ReportComponent::Kind::DataText:
    case ReportComponent::Kind::CalcText:
        break;
    }
    const Binding& b = m_binds.at(m_bindings.value(&c));
    if (b.calc) {
        if (b.function == ReportComponent::Function::Count)
            return formatNumber(double(b.count), c.format.isEmpty() ? QStringLiteral("#,##0") : c.format, m_locale);
        if (b.kind == FieldKind::Money)
            return formatMoney(b.money, c.format, m_locale);
        return formatNumber(b.number, c.format.isEmpty() ? QStringLiteral("#,##0") : c.format, m_locale);
    }
    if (!b.param.isEmpty())
        return m_params.value(b.param);
    const QVariant value = row.value(b.field);
    if (value.isNull() || !value.isValid())
        return {};
    switch (b.kind) {
    case FieldKind::Money:
        return formatMoney(value.toLongLong(), c.format, m_locale);
    case FieldKind::Integer:
    case FieldKind::Float:
        return formatNumber(value.toDouble(), c.format, m_locale);
    case FieldKind::Date:
        return value.toDate().toString(c.format.isEmpty() ? QStringLiteral("dd/MM/yyyy") : c.format);
    case FieldKind::DateTime:
        return value.toDateTime().toString(c.format.isEmpty() ? QStringLiteral("dd/MM/yyyy hh:mm:ss") : c.format);
    case FieldKind::Text:
        break;
    }
    return value.toString();
}

void ReportDocument::accumulate(const QVariantList& row)
{
    for (Binding& b : m_binds) {
        if (!b.calc)
            continue;
        ++b.count;
        if (b.function != ReportComponent::Function::Sum)
            continue;
        const QVariant value = row.value(b.field);
        if (value.isNull())
            continue;
        if (b.kind == FieldKind::Money)
            b.money += value.toLongLong();
        else
            b.number += value.toDouble();
    }
}

void ReportDocument::resetPage()
{
    for (Binding& b : m_binds)
        if (b.calc && b.scope == ReportComponent::Scope::Page)
            b.money = 0, b.number = 0, b.count = 0;
}

void ReportDocument::resetGroups(int level)
{
    for (Binding& b : m_binds)
        if (b.calc && b.scope == ReportComponent::Scope::Group && b.groupLevel >= level)
            b.money = 0, b.number = 0, b.count = 0;
}

void ReportDocument::step()
{
    if (m_complete)
        return;
    if (!m_page) {
        openDefinition();
        return;
    }
    const qsizetype levels = m_page->groups.size();
    if (m_rows->next()) {
        QVariantList row;
        const qsizetype count = m_rows->fields().size();
        row.reserve(count);
        for (qsizetype i = 0; i < count; ++i)
            row << m_rows->value(static_cast<int>(i));
        // The outermost group whose key changed; every group inside it breaks too.
        qsizetype changed = levels;
        if (!m_haveRow) {
            changed = 0;
        } else {
            for (qsizetype level = 0; level < levels && changed == levels; ++level)
                for (int column : m_groupColumns[level])
                    if (row.value(column) != m_previous.value(column)) {
                        changed = level;
                        break;
                    }
            for (qsizetype level = levels - 1; level >= changed; --level)
                if (m_page->groups[level].footer)
                    place(*m_page->groups[level].footer, m_previous);
        }
        resetGroups(static_cast<int>(changed));
        for (qsizetype level = changed; level < levels; ++level)
            if (m_page->groups[level].header)
                place(*m_page->groups[level].header, row);
        // Counted once the row has its place: a row that opens a new page belongs to that
        // page's sums.
        if (m_page->detail)
            place(*m_page->detail, row);
        accumulate(row);
        m_previous = row;
        m_haveRow = true;
        return;
    }
    // The end of the rows: the open groups close, the summary follows, the page ends.
    if (m_haveRow)
        for (qsizetype level = levels - 1; level >= 0; --level)
            if (m_page->groups[level].footer)
                place(*m_page->groups[level].footer, m_previous);
    if (m_page->summary)
        place(*m_page->summary, m_previous);
    closePage();
    m_rows.reset();
    m_page = nullptr;
    if (m_defIndex + 1 >= m_def.pages.size())
        m_complete = true;
}

void ReportDocument::paintPage(QPainter& painter, int index, const QRectF& target) const
{
    const ReportPageOut& out = m_pages.at(index);
    const QSizeF size = out.layout.fullRect(QPageLayout::Millimeter).size();
    const double scale = target.width() / size.width();
    const double dpi = painter.device() ? painter.device()->logicalDpiY() : 96;
    auto toDevice = [&](const QRectF& mm) {
        return QRectF(
            target.x() + mm.x() * scale, target.y() + mm.y() * scale, mm.width() * scale, mm.height() * scale);
    };
    painter.save();
    painter.fillRect(target, Qt::white);
    painter.setPen(QPen(Qt::black, 0.25 * scale));
    for (const ReportItem& item : out.items) {
        const QRectF rect = toDevice(item.rect);
        if (item.kind == ReportItem::Kind::Line) {
            painter.drawLine(rect.topLeft(), rect.topRight());
            continue;
        }
        QFont font(item.fontFamily);
        // Points to millimetres, then to device pixels at this scale.
        font.setPointSizeF(item.fontSize * 25.4 * scale / dpi);
        font.setBold(item.bold);
        font.setItalic(item.italic);
        painter.setFont(font);
        const QFontMetricsF metrics(font, painter.device());
        const QString text = metrics.elidedText(item.text, Qt::ElideRight, rect.width());
        painter.drawText(rect, int(item.align | Qt::AlignVCenter) | Qt::TextSingleLine, text);
    }
    painter.restore();
}

} // namespace olm
