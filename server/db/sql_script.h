#pragma once

// Runs a schema or seed script (data/schema/*.sql) through a Qt connection, for set-up
// tools and tests. The scripts are plain statements ended by ";" with "--" comments and
// '...' strings; no dollar quoting, no procedural blocks.

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace olm {

// The statements of a script without their ending ";" and without empty ones.
QStringList splitSqlScript(const QString& script);

// Runs every statement in one transaction; on the first failure rolls back and throws
// DbError naming the statement's position, so a half-loaded database is never left.
void runSqlScript(QSqlDatabase& db, const QString& script);

} // namespace olm
