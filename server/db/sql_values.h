#pragma once

// How dates, times and money travel between the program and the two engines. SQLite keeps
// dates as ISO text and money as floats (see data/schema/sqlite.sql); PostgreSQL has real
// DATE, TIMESTAMP and NUMERIC types. Parameters are bound as ISO text, which both accept
// (PostgreSQL casts it to the column's type), and values read back are brought to one
// shape whichever engine gave them.

#include <QDate>
#include <QDateTime>
#include <QVariant>
#include <optional>

namespace olm {

// "yyyy-MM-dd"; a null value for an invalid date.
QVariant sqlDate(const QDate& date);
// "yyyy-MM-dd HH:mm:ss", the wall-clock time as given (no time zone is stored).
QVariant sqlDateTime(const QDateTime& dateTime);

// A date column as read: a QDate (PostgreSQL) or its ISO text (SQLite). Invalid for NULL
// or a text that is not a date.
QDate dateFromSql(const QVariant& value);
// A timestamp column as read, as local wall-clock time. Invalid for NULL or a bad text.
QDateTime dateTimeFromSql(const QVariant& value);

// Money as an exact count of ten-thousandths: from NUMERIC text (PostgreSQL), from a
// float (SQLite; rounded to the nearest ten-thousandth, which is the exact amount for any
// four-decimal value the database can hold) or from an integer. Nothing for NULL.
std::optional<qint64> moneyUnits(const QVariant& value);
// The float nearest to an amount of ten-thousandths.
double moneyFromUnits(qint64 units);

} // namespace olm
