#include "job_filter.h"

#include "grid_language.h"
#include "job_formats.h"
#include "job_grid_model.h"

#include <cmath>

namespace olm {

namespace {

constexpr double kEpsilon = 0.0001;

QStringList splitWord(const QString& text, const char* word)
{
    const QRegularExpression separator(
        QStringLiteral("\\s+%1\\s+").arg(QLatin1String(word)), QRegularExpression::CaseInsensitiveOption);
    return text.split(separator);
}

// The typed operand for a column kind; nothing when the text does not fit.
std::optional<QVariant> operandFor(ColumnKind kind, const QString& text)
{
    switch (kind) {
    case ColumnKind::Integer:
    case ColumnKind::Money:
        if (auto number = parseNumber(text))
            return QVariant(*number);
        return std::nullopt;
    case ColumnKind::Date:
        if (auto date = parseDate(text))
            return QVariant(*date);
        return std::nullopt;
    case ColumnKind::Time:
        if (auto time = parseTime(text))
            return QVariant(*time);
        return std::nullopt;
    case ColumnKind::Text:
    case ColumnKind::Flag:
        return QVariant(text);
    }
    return std::nullopt;
}

bool parseTerm(ColumnKind kind, const FilterCriterion& criterion, QString text, JobFilter::Term* term)
{
    text = text.trimmed();
    if (text.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0) {
        term->op = JobFilter::Term::IsNull;
        return true;
    }
    static const struct {
        const char* token;
        JobFilter::Term::Op op;
    } operators[] = { { "<>", JobFilter::Term::Ne }, { "<=", JobFilter::Term::Le }, { ">=", JobFilter::Term::Ge },
        { "=", JobFilter::Term::Eq }, { "<", JobFilter::Term::Lt }, { ">", JobFilter::Term::Gt } };
    bool hasOperator = false;
    for (const auto& candidate : operators) {
        if (text.startsWith(QLatin1String(candidate.token))) {
            term->op = candidate.op;
            text = text.mid(qstrlen(candidate.token)).trimmed();
            hasOperator = true;
            break;
        }
    }
    if (hasOperator && text.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0) {
        if (term->op != JobFilter::Term::Eq && term->op != JobFilter::Term::Ne)
            return false;
        term->op = term->op == JobFilter::Term::Eq ? JobFilter::Term::IsNull : JobFilter::Term::NotNull;
        return true;
    }
    if (!hasOperator && text.contains(u'%')) {
        // The value as the grid shows it, matched as a whole.
        QString expression;
        for (const QString& part : text.split(u'%'))
            expression += QRegularExpression::escape(part) + QStringLiteral(".*");
        expression.chop(2);
        term->op = JobFilter::Term::Like;
        term->pattern = QRegularExpression(QRegularExpression::anchoredPattern(expression),
            criterion.caseSensitive ? QRegularExpression::NoPatternOption : QRegularExpression::CaseInsensitiveOption);
        return true;
    }
    const auto operand = operandFor(kind, text);
    if (!operand)
        return false;
    term->operand = *operand;
    if (!hasOperator)
        term->op
            = (kind == ColumnKind::Text || kind == ColumnKind::Flag) ? JobFilter::Term::Match : JobFilter::Term::Eq;
    return true;
}

// -1, 0, 1; numbers within the epsilon are equal.
int compareValues(ColumnKind kind, const QVariant& value, const QVariant& operand, Qt::CaseSensitivity cs)
{
    switch (kind) {
    case ColumnKind::Integer:
    case ColumnKind::Money: {
        const double a = value.toDouble();
        const double b = operand.toDouble();
        if (std::fabs(a - b) <= kEpsilon)
            return 0;
        return a < b ? -1 : 1;
    }
    case ColumnKind::Date: {
        const QDate a = value.toDate();
        const QDate b = operand.toDate();
        return a == b ? 0 : (a < b ? -1 : 1);
    }
    case ColumnKind::Time: {
        const QTime a = value.toTime();
        const QTime b = operand.toTime();
        return a == b ? 0 : (a < b ? -1 : 1);
    }
    case ColumnKind::Text:
    case ColumnKind::Flag: {
        const int c = value.toString().compare(operand.toString(), cs);
        return c == 0 ? 0 : (c < 0 ? -1 : 1);
    }
    }
    return 0;
}

bool holds(const JobFilter::Term& term, const FilterCriterion& criterion, ColumnKind kind, const QVariant& value,
    const QString& text)
{
    const bool empty = value.isNull() || text.isEmpty();
    const Qt::CaseSensitivity cs = criterion.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    switch (term.op) {
    case JobFilter::Term::IsNull:
        return empty;
    case JobFilter::Term::NotNull:
        return !empty;
    case JobFilter::Term::Like:
        return !value.isNull() && term.pattern.match(text).hasMatch();
    case JobFilter::Term::Match: {
        if (value.isNull())
            return false;
        const QString wanted = term.operand.toString();
        switch (criterion.match) {
        case MatchType::Exact:
            return text.compare(wanted, cs) == 0;
        case MatchType::Beginning:
            return text.startsWith(wanted, cs);
        case MatchType::Anywhere:
            return text.contains(wanted, cs);
        }
        return false;
    }
    default:
        break;
    }
    if (value.isNull())
        return term.op == JobFilter::Term::Ne;
    const int c = compareValues(kind, value, term.operand, cs);
    switch (term.op) {
    case JobFilter::Term::Eq:
        return c == 0;
    case JobFilter::Term::Ne:
        return c != 0;
    case JobFilter::Term::Lt:
        return c < 0;
    case JobFilter::Term::Le:
        return c <= 0;
    case JobFilter::Term::Gt:
        return c > 0;
    case JobFilter::Term::Ge:
        return c >= 0;
    default:
        return false;
    }
}

} // namespace

std::optional<JobFilter> JobFilter::compile(
    const JobGridModel& model, const QList<FilterCriterion>& criteria, QString* error)
{
    JobFilter filter;
    for (const FilterCriterion& criterion : criteria) {
        if (criterion.column < 0 || criterion.column >= model.columnCount() || criterion.isBlank())
            continue;
        const GridColumn& column = model.column(criterion.column);
        const QString title = model.title(criterion.column).isEmpty() ? column.name : model.title(criterion.column);
        auto invalid = [&](const QString& text) {
            if (error)
                *error = connectedGridTexts().filterInvalid.arg(title, text.trimmed());
            return std::nullopt;
        };
        Field field;
        field.criterion = criterion;
        if (criterion.byRange) {
            QList<Term> both;
            const std::pair<QString, Term::Op> ends[]
                = { { criterion.minimum, Term::Ge }, { criterion.maximum, Term::Le } };
            for (const auto& [text, op] : ends) {
                if (text.trimmed().isEmpty())
                    continue;
                const auto operand = operandFor(column.kind, text.trimmed());
                if (!operand)
                    return invalid(text);
                Term term;
                term.op = op;
                term.operand = *operand;
                both << term;
            }
            field.alternatives << both;
        } else {
            for (const QString& alternative : splitWord(criterion.value.trimmed(), "or")) {
                QList<Term> terms;
                for (const QString& part : splitWord(alternative.trimmed(), "and")) {
                    Term term;
                    if (part.trimmed().isEmpty() || !parseTerm(column.kind, criterion, part, &term))
                        return invalid(part.trimmed().isEmpty() ? criterion.value : part);
                    terms << term;
                }
                field.alternatives << terms;
            }
        }
        filter.m_criteria << criterion;
        filter.m_fields << field;
    }
    return filter;
}

bool JobFilter::accepts(const JobGridModel& model, int sourceRow) const
{
    for (const Field& field : m_fields) {
        const int column = field.criterion.column;
        const ColumnKind kind = model.column(column).kind;
        const QVariant value = model.sourceValue(sourceRow, column);
        const QString text = model.sourceText(sourceRow, column);
        bool any = false;
        for (const QList<Term>& terms : field.alternatives) {
            bool all = true;
            for (const Term& term : terms) {
                if (!holds(term, field.criterion, kind, value, text)) {
                    all = false;
                    break;
                }
            }
            if (all) {
                any = true;
                break;
            }
        }
        if (!any)
            return false;
    }
    return true;
}

} // namespace olm
