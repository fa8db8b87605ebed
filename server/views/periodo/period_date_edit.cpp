#include "period_date_edit.h"

#include <QRegularExpression>

namespace olm {

PeriodDateEdit::PeriodDateEdit(QWidget* parent)
    : QDateEdit(parent)
{
    setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    setCalendarPopup(true);
    setDate(QDate::currentDate());
}

QDate PeriodDateEdit::parse(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^\\s*(\\d{1,2})/(\\d{1,2})/(\\d{2}|\\d{4})\\s*$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return {};
    int year = match.captured(3).toInt();
    if (match.captured(3).size() == 2)
        year += year < 50 ? 2000 : 1900;
    return QDate(year, match.captured(2).toInt(), match.captured(1).toInt());
}

QValidator::State PeriodDateEdit::validate(QString& input, int& pos) const
{
    if (parse(input).isValid())
        return QValidator::Acceptable;
    static const QRegularExpression partial(QStringLiteral("^\\s*\\d{0,2}(/\\d{0,2}(/\\d{0,4})?)?\\s*$"));
    if (partial.match(input).hasMatch())
        return QValidator::Intermediate;
    return QDateEdit::validate(input, pos);
}

QDateTime PeriodDateEdit::dateTimeFromText(const QString& text) const
{
    const QDate date = parse(text);
    return date.isValid() ? QDateTime(date, QTime(0, 0)) : QDateEdit::dateTimeFromText(text);
}

void PeriodDateEdit::fixup(QString& input) const
{
    const QDate date = parse(input);
    if (date.isValid())
        input = date.toString(displayFormat());
    else
        QDateEdit::fixup(input);
}

} // namespace olm
