#include "job_formats.h"

#include <QRegularExpression>
#include <cmath>

namespace olm {

QString formatCurrency(double amount, const QLocale& desktop)
{
    QString text = desktop.toCurrencyString(amount, desktop.currencySymbol(QLocale::CurrencySymbol), 2);
    const QString decimal = desktop.decimalPoint();
    const QString group = desktop.groupSeparator();
    if (decimal == u",")
        return text;
    // Only the digits' separators change; a currency symbol may hold a "." of its own.
    qsizetype first = -1;
    qsizetype last = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isDigit()) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    if (first < 0)
        return text;
    QString number = text.mid(first, last - first + 1);
    QString swapped;
    swapped.reserve(number.size());
    for (qsizetype i = 0; i < number.size();) {
        if (number.mid(i, decimal.size()) == decimal) {
            swapped += u',';
            i += decimal.size();
        } else if (!group.isEmpty() && number.mid(i, group.size()) == group) {
            swapped += u'.';
            i += group.size();
        } else {
            swapped += number[i++];
        }
    }
    return text.left(first) + swapped + text.mid(last + 1);
}

QString formatAmount(double amount)
{
    QString text = QString::number(amount, 'f', 2);
    text.replace(u'.', u',');
    return text;
}

QString formatDate(const QDate& date)
{
    return date.isValid() ? date.toString(kDateFormat) : QString();
}

QString formatTime(const QTime& time)
{
    return time.isValid() ? time.toString(kTimeFormat) : QString();
}

std::optional<double> parseNumber(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[+-]?(\\d+([.,]\\d*)?|[.,]\\d+)$"));
    const QString trimmed = text.trimmed();
    if (!pattern.match(trimmed).hasMatch())
        return std::nullopt;
    QString plain = trimmed;
    plain.replace(u',', u'.');
    bool ok = false;
    const double value = plain.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<qint32> parseInteger(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[+-]?\\d+$"));
    const QString trimmed = text.trimmed();
    if (!pattern.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    const int value = trimmed.toInt(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<QDate> parseDate(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,2})/(\\d{1,2})/(\\d{4})$"));
    const auto match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(3).toInt(), match.captured(2).toInt(), match.captured(1).toInt());
    if (!date.isValid())
        return std::nullopt;
    return date;
}

std::optional<QTime> parseTime(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,2}):(\\d{2})(?::(\\d{2}))?$"));
    const auto match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const QTime time(match.captured(1).toInt(), match.captured(2).toInt(),
        match.captured(3).isEmpty() ? 0 : match.captured(3).toInt());
    if (!time.isValid())
        return std::nullopt;
    return time;
}

} // namespace olm
