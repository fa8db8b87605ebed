#pragma once

// Small look-ups of master data that the windows list.

#include <QSqlDatabase>
#include <QStringList>

namespace olm {

// Usuario_id of every user row, in name order (the user combo of the user view). Throws
// DbError.
QStringList userIds(const QSqlDatabase& db);

} // namespace olm
