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
    return QDate::fromString(value.toString().left(10), kDateFormat);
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
