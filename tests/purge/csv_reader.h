#pragma once

// A strict reader of the archive's CSV layout for the tests: a byte order mark, ";" between
// fields, CR LF after each record, quoted fields with doubled quotes. It tells a quoted empty
// field ("") from an empty one (NULL) by giving the latter as kNullField.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace olm::test {

inline const QString kNullField = QStringLiteral("<NULL>");

// Throws std::runtime_error for anything outside the layout.
QList<QStringList> readArchiveCsv(const QByteArray& bytes);

} // namespace olm::test
