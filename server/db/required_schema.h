#pragma once

// The tables and columns this version of the program reads or writes. A database made by an
// earlier installation may lack some of them; the program never alters a table itself, so
// the start names what is missing and the upgrade step that adds it, instead of failing on
// the first query that needs it (every import, say) long after the window opened.

#include <QSqlDatabase>
#include <QStringList>

namespace olm {

// What the database lacks, in the program's spelling: "Tabela" for a missing table,
// "Tabela.Coluna" for a missing column of a table that is there. Names are matched without
// regard to case, as both engines do. Empty when nothing is missing.
QStringList missingSchemaParts(const QSqlDatabase& db);

} // namespace olm
