#pragma once

// The database engines' own errors, sorted by what the user can do about them. The engines
// identify an error by a code rather than by its wording (which PostgreSQL translates into the
// server's language): a SQLSTATE for PostgreSQL, a result code (extended when the driver gives
// one) for SQLite. The table or field the message names is taken from the engine's wording
// ("UNIQUE constraint failed: Usuario.Usuario_id", "... relation \"usuario\" ...").

#include <QSqlError>
#include <QString>
#include <optional>

namespace olm {

enum class EngineErrorClass {
    DuplicateKey, // a unique or primary key already holds the value
    RequiredField, // a NOT NULL column got no value
    StillReferenced, // a deleted (or re-keyed) row is still referenced by another table
    NoLongerAvailable, // an inserted or updated row refers to a row that does not exist
    Locked, // busy, locked, deadlock, serialization failure: trying again may work
    Other, // an engine error the user cannot act on: shown as the engine words it
};

struct EngineError {
    EngineErrorClass errorClass = EngineErrorClass::Other;
    QString name; // the table or field the engine names; empty when it names none

    bool operator==(const EngineError&) const = default;
};

// The class of an engine error, or nullopt when the error carries no engine code (it did
// not come from an engine, or the driver failed before the engine answered). statement is
// the failed statement, when known: SQLite words a foreign key failure the same way for a
// DELETE and an INSERT, so the statement's verb tells them apart (without it, such an error
// is Other).
std::optional<EngineError> classifyEngineError(const QSqlError& error, const QString& statement = {});

} // namespace olm
