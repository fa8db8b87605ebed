#pragma once

// The program's single login name and password, kept in the settings row of Configuracao.
// The password is never kept as typed: Usuario_SenhaHash holds a salted, deliberately slow
// hash (Argon2id from libsodium, its parameters and salt inside the stored text), checked
// by the library's constant-time verify. Usuario_Senha is the column of installations made
// before the hash existed; it is emptied by the one-time conversion and by every store.
//
// Any thread, one connection per thread. The hash takes a noticeable fraction of a second
// on purpose: call these where a short wait is acceptable (a login, a settings save).

#include "job_edits.h"

#include <QSqlDatabase>
#include <QString>

namespace olm {

// The column that holds the hash; a database made before it lacks it.
QString loginHashColumn();

// The settings row as a login check needs it, read fresh from the database.
struct LoginRow {
    QString login; // Usuario_Login
    QString clearPassword; // Usuario_Senha: empty once converted
    QString hash; // Usuario_SenhaHash: empty until a password was stored or converted
    bool enabled = false; // Ativar_Login = "S"
};

// Reads the settings row. Throws DbError when it cannot be read or there is no row.
LoginRow readLoginRow(const QSqlDatabase& db);

// A new salted hash of password; a second call for the same password gives another text.
// Throws GeneralError when the library cannot hash (out of memory).
QString hashLoginPassword(const QString& password);

// Whether password is the one that hash was made from. A malformed hash matches nothing.
bool verifyLoginPassword(const QString& hash, const QString& password);

// The login rule: the name without regard to letter case, the password exactly. A row with
// a hash is checked against the hash only; a row not converted yet (its conversion failed
// at start) against the clear value; a row with neither (the seed row) takes the empty
// password.
bool loginMatches(const LoginRow& row, const QString& typedLogin, const QString& typedPassword);

// Stores the login name and, when clearPassword is not empty, the hash of that password,
// emptying the clear column, in one statement. An empty clearPassword keeps the stored
// password (the settings dialog's password field starts empty and means "unchanged").
// Throws DbError; RowNotFound when the settings row is missing.
RowWrite storeLoginPassword(const QSqlDatabase& db, const QString& login, const QString& clearPassword);

enum class LoginConversion {
    NothingToDo, // no clear password, or it is hashed already
    Converted, // the clear password now lives only as its hash
};

// The one-time conversion of a password kept as typed: its hash is stored and the clear
// value emptied in one statement, which changes nothing when another print server sharing
// the database converted it meanwhile. Throws DbError; the row is then as it was.
LoginConversion convertClearLoginPassword(const QSqlDatabase& db);

} // namespace olm
