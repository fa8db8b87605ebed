#pragma once

// Readable Qt values in test failure messages.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <ostream>

inline void PrintTo(const QString& value, std::ostream* out)
{
    *out << '"' << value.toStdString() << '"';
}

inline void PrintTo(const QVariant& value, std::ostream* out)
{
    if (!value.isValid() || value.isNull())
        *out << "NULL";
    else
        *out << value.metaType().name() << '(' << value.toString().toStdString() << ')';
}
