#include "engine_errors.h"

#include <QRegularExpression>
#include <QStringList>

namespace olm {

namespace {

// SQLite's primary result codes and the extended codes of its constraint kinds
// (sqlite3.h: extended = primary | (n << 8)).
constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;
constexpr int kSqliteConstraint = 19;
constexpr int kSqliteConstraintForeignKey = 787;
constexpr int kSqliteConstraintNotNull = 1299;
constexpr int kSqliteConstraintPrimaryKey = 1555;
constexpr int kSqliteConstraintUnique = 2067;

// A SQLSTATE is five letters or digits; SQLite's codes, extended ones included, stay below
// 10000. The two never look alike.
bool isSqlState(const QString& code)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9A-Z]{5}$"));
    return pattern.match(code).hasMatch();
}

std::optional<int> sqliteCode(const QString& code)
{
    if (code.isEmpty() || code.size() > 4)
        return std::nullopt;
    bool ok = false;
    const int value = code.toInt(&ok);
    if (!ok || value <= 0)
        return std::nullopt;
    return value;
}

// "UNIQUE constraint failed: Usuario.Usuario_id" names what failed after the colon.
QString sqliteFailedName(const QString& message)
{
    const qsizetype colon = message.indexOf(QLatin1String("failed:"));
    if (colon < 0)
        return {};
    return message.mid(colon + 7).trimmed();
}

QString verbOf(const QString& statement)
{
    static const QRegularExpression firstWord(QStringLiteral("^\\s*([A-Za-z]+)"));
    return firstWord.match(statement).captured(1).toUpper();
}

EngineError sqliteForeignKey(const QString& statement)
{
    // SQLite names neither the table nor the constraint of a foreign key failure.
    const QString verb = verbOf(statement);
    if (verb == QLatin1String("DELETE"))
        return { EngineErrorClass::StillReferenced, {} };
    if (verb == QLatin1String("INSERT") || verb == QLatin1String("UPDATE") || verb == QLatin1String("REPLACE"))
        return { EngineErrorClass::NoLongerAvailable, {} };
    return { EngineErrorClass::Other, {} };
}

EngineError classifySqlite(int code, const QString& message, const QString& statement)
{
    switch (code & 0xff) {
    case kSqliteBusy:
    case kSqliteLocked:
        return { EngineErrorClass::Locked, {} };
    case kSqliteConstraint:
        break;
    default:
        return { EngineErrorClass::Other, {} };
    }
    switch (code) {
    case kSqliteConstraintPrimaryKey:
    case kSqliteConstraintUnique:
        return { EngineErrorClass::DuplicateKey, sqliteFailedName(message) };
    case kSqliteConstraintNotNull:
        return { EngineErrorClass::RequiredField, sqliteFailedName(message) };
    case kSqliteConstraintForeignKey:
        return sqliteForeignKey(statement);
    case kSqliteConstraint:
        break; // a driver that gives only the primary code: the wording tells the kind
    default:
        return { EngineErrorClass::Other, {} }; // CHECK, trigger and the rest
    }
    if (message.startsWith(QLatin1String("UNIQUE constraint failed"))
        || message.startsWith(QLatin1String("PRIMARY KEY constraint failed")))
        return { EngineErrorClass::DuplicateKey, sqliteFailedName(message) };
    if (message.startsWith(QLatin1String("NOT NULL constraint failed")))
        return { EngineErrorClass::RequiredField, sqliteFailedName(message) };
    if (message.startsWith(QLatin1String("FOREIGN KEY constraint failed")))
        return sqliteForeignKey(statement);
    return { EngineErrorClass::Other, {} };
}

// The identifiers PostgreSQL quotes in a line of its message, in order. Translated messages
// quote the way their language does ("x", «x», »x«, “x”).
QStringList quotedNames(const QString& line)
{
    static const QRegularExpression quoted(QStringLiteral("[\"«»“”]([^\"«»“”]*)[\"«»“”]"));
    QStringList names;
    for (auto it = quoted.globalMatch(line); it.hasNext();)
        names << it.next().captured(1);
    return names;
}

// The server's text is the message line, then DETAIL, HINT, ... lines, each starting with
// a label in the server's language; Qt appends the SQLSTATE in parentheses.
struct PostgresText {
    QString message;
    QString detail;
};

PostgresText splitPostgresText(const QString& text)
{
    const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    PostgresText parts;
    if (!lines.isEmpty())
        parts.message = lines[0];
    if (lines.size() > 1)
        parts.detail = lines[1];
    return parts;
}

// "Key (usuario_id)=(ana) already exists": the key's columns.
QString keyColumns(const QString& detail)
{
    static const QRegularExpression key(QStringLiteral("\\(([^)]*)\\)=\\("));
    return key.match(detail).captured(1);
}

EngineError classifyPostgres(const QString& state, const QString& text)
{
    if (state == QLatin1String("40P01") // deadlock detected
        || state == QLatin1String("40001") // could not serialize access
        || state == QLatin1String("55P03")) // lock not available (NOWAIT, lock_timeout)
        return { EngineErrorClass::Locked, {} };

    const PostgresText parts = splitPostgresText(text);
    const QStringList names = quotedNames(parts.message);
    if (state == QLatin1String("23505")) { // unique_violation
        QString name = keyColumns(parts.detail);
        if (name.isEmpty() && !names.isEmpty())
            name = names.first(); // the constraint
        return { EngineErrorClass::DuplicateKey, name };
    }
    if (state == QLatin1String("23502")) { // not_null_violation: column "c" of relation "t"
        QString name;
        if (names.size() >= 2)
            name = names[1] + u'.' + names[0];
        else if (!names.isEmpty())
            name = names[0];
        return { EngineErrorClass::RequiredField, name };
    }
    if (state == QLatin1String("23503")) { // foreign_key_violation
        // A row that is still referenced: 'update or delete on table "t" violates foreign
        // key constraint "c" on table "referencing"'. A reference to a missing row names only
        // its own table and the constraint; the detail names the table it refers to.
        if (names.size() >= 3)
            return { EngineErrorClass::StillReferenced, names[2] };
        const QStringList detailNames = quotedNames(parts.detail);
        return { EngineErrorClass::NoLongerAvailable, detailNames.isEmpty() ? QString() : detailNames.last() };
    }
    return { EngineErrorClass::Other, {} };
}

} // namespace

std::optional<EngineError> classifyEngineError(const QSqlError& error, const QString& statement)
{
    const QString code = error.nativeErrorCode().trimmed();
    if (isSqlState(code))
        return classifyPostgres(code, error.databaseText());
    if (const auto sqlite = sqliteCode(code))
        return classifySqlite(*sqlite, error.databaseText().trimmed(), statement);
    return std::nullopt;
}

} // namespace olm
