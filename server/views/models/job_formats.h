#pragma once

// How the job grids write their values, and how typed values (record view, filter) are
// read back. The program uses "," as its decimal separator and dd/MM/yyyy dates whatever
// the desktop's regional settings; money takes the desktop's currency format otherwise
// (its symbol and where the symbol and the sign go).

#include <QDate>
#include <QLocale>
#include <QString>
#include <QTime>
#include <optional>

namespace olm {

inline const QString kDateFormat = QStringLiteral("dd/MM/yyyy");
inline const QString kTimeFormat = QStringLiteral("HH:mm:ss");

// 1234.5 -> "R$ 1.234,50" on a Brazilian desktop, "$1.234,50" on an American one, "1.234,50"
// where the desktop names no currency.
QString formatCurrency(double amount, const QLocale& desktop = QLocale::system());
// The amount alone, "1234,50": what locate and the filter compare typed text with.
QString formatAmount(double amount);

QString formatDate(const QDate& date);
QString formatTime(const QTime& time);

// Typed numbers: digits with an optional sign and one "," or "." as decimal separator; no
// thousands separators. Nothing for any other text.
std::optional<double> parseNumber(const QString& text);
std::optional<qint32> parseInteger(const QString& text);
// dd/MM/yyyy (one-digit day and month accepted).
std::optional<QDate> parseDate(const QString& text);
// HH:mm:ss or HH:mm.
std::optional<QTime> parseTime(const QString& text);

} // namespace olm
