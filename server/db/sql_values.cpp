#include "sql_values.h"

#include <QString>
#include <cmath>

namespace olm {

namespace {

const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
const QString kDateTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Largest amount whose ten-thousandths fit a qint64 with room to spare.
constexpr double kMaxMoney = 9.0e14;

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// NUMERIC text such as "-12.3400": exact, with a fifth decimal (never written by a
// four-place column) rounded half away from zero.
std::optional<qint64> unitsFromDecimalText(QStringView text)
{
    text = text.trimmed();
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'-' || text.front() == u'+')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    const qsizetype point = text.indexOf(u'.');
    const QStringView whole = point < 0 ? text : text.left(point);
    const QStringView fraction = point < 0 ? QStringView() : text.mid(point + 1);
    if ((whole.isEmpty() && fraction.isEmpty()) || whole.size() > 14)
        return std::nullopt;
    for (QChar c : whole)
        if (!isAsciiDigit(c))
            return std::nullopt;
    for (QChar c : fraction)
        if (!isAsciiDigit(c))
            return std::nullopt;

    qint64 units = 0;
    for (QChar c : whole)
        units = units * 10 + c.digitValue();
    for (qsizetype i = 0; i < 4; ++i)
        units = units * 10 + (i < fraction.size() ? fraction[i].digitValue() : 0);
    if (fraction.size() > 4 && fraction[4].digitValue() >= 5)
        ++units;
    return negative ? -units : units;
}

// The fixed ISO layouts SQLite hands back, read without the general date parser, which costs
// tens of microseconds a value: a 30-day view reads some 90,000 dates and times. Anything
// else is left to the parser.
bool digitsAt(QStringView text, qsizetype from, qsizetype count, int* value)
{
    int result = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        if (!isAsciiDigit(text[i]))
            return false;
        result = result * 10 + text[i].digitValue();
    }
    *value = result;
    return true;
}

QDate isoDate(QStringView text)
{
    int year = 0, month = 0, day = 0;
    if (text.size() < 10 || text[4] != u'-' || text[7] != u'-' || !digitsAt(text, 0, 4, &year)
        || !digitsAt(text, 5, 2, &month) || !digitsAt(text, 8, 2, &day))
        return QDate();
    return QDate(year, month, day);
}

QTime isoTime(QStringView text)
{
    int hour = 0, minute = 0, second = 0;
    if (text.size() < 19 || text[10] != u' ' || text[13] != u':' || text[16] != u':' || !digitsAt(text, 11, 2, &hour)
        || !digitsAt(text, 14, 2, &minute) || !digitsAt(text, 17, 2, &second))
        return QTime();
    return QTime(hour, minute, second);
}

} // namespace

QVariant sqlDate(const QDate& date)
{
    if (!date.isValid())
        return QVariant();
    return date.toString(kDateFormat);
}

QVariant sqlDateTime(const QDateTime& dateTime)
{
    if (!dateTime.isValid())
        return QVariant();
    return dateTime.toString(kDateTimeFormat);
}

QDate dateFromSql(const QVariant& value)
{
    if (value.isNull())
        return QDate();
    if (value.metaType().id() == QMetaType::QDate)
        return value.toDate();
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime().date();
    const QString text = value.toString();
    if (const QDate fast = isoDate(text); fast.isValid())
        return fast;
    return QDate::fromString(text.left(10), kDateFormat);
}

QDateTime dateTimeFromSql(const QVariant& value)
{
    if (value.isNull())
        return QDateTime();
    if (value.metaType().id() == QMetaType::QDateTime) {
        const QDateTime read = value.toDateTime();
        return QDateTime(read.date(), read.time());
    }
    if (value.metaType().id() == QMetaType::QDate)
        return QDateTime(value.toDate(), QTime(0, 0));
    const QString text = value.toString();
    if (const QDate day = isoDate(text); day.isValid()) {
        if (const QTime time = isoTime(text); time.isValid())
            return QDateTime(day, time);
    }
    QDateTime parsed = QDateTime::fromString(text.left(19), kDateTimeFormat);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(text.left(19), Qt::ISODate);
    return parsed;
}

std::optional<qint64> moneyUnits(const QVariant& value)
{
    if (value.isNull() || !value.isValid())
        return std::nullopt;
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong() * 10000;
    case QMetaType::QString:
    case QMetaType::QByteArray:
        if (auto exact = unitsFromDecimalText(value.toString()))
            return exact;
        break;
    default:
        break;
    }
    bool ok = false;
    const double amount = value.toDouble(&ok);
    if (!ok || !std::isfinite(amount) || std::fabs(amount) > kMaxMoney)
        return std::nullopt;
    return std::llround(amount * 10000.0);
}

double moneyFromUnits(qint64 units)
{
    return static_cast<double>(units) / 10000.0;
}

} // namespace olm
