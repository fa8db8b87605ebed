#include "login_password.h"

#include "db_error.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <array>
#include <mutex>
#include <sodium.h>

namespace olm {

namespace {

// Argon2id at three passes over 96 MiB: a check costs about a fifth of a second on an
// office machine, which a person at the login hardly notices and which makes guessing from
// a stolen database file slow. The parameters travel inside each stored hash, so hashes
// stored with other ones (two passes over 64 MiB before) still verify.
constexpr unsigned long long kOpsLimit = 3;
constexpr size_t kMemLimit = 96u * 1024u * 1024u;

void initSodium()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (sodium_init() < 0)
            throw GeneralError(QStringLiteral("A biblioteca de criptografia (libsodium) não pôde ser iniciada."));
    });
}

// Equal texts without a comparison whose time depends on where they first differ.
bool sameText(const QString& a, const QString& b)
{
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    std::array<unsigned char, crypto_generichash_BYTES> hx {};
    std::array<unsigned char, crypto_generichash_BYTES> hy {};
    crypto_generichash(hx.data(), hx.size(), reinterpret_cast<const unsigned char*>(x.constData()),
        static_cast<unsigned long long>(x.size()), nullptr, 0);
    crypto_generichash(hy.data(), hy.size(), reinterpret_cast<const unsigned char*>(y.constData()),
        static_cast<unsigned long long>(y.size()), nullptr, 0);
    return sodium_memcmp(hx.data(), hy.data(), hx.size()) == 0;
}

QString text(const QSqlQuery& q, int column)
{
    return q.value(column).isNull() ? QString() : q.value(column).toString();
}

} // namespace

QString loginHashColumn()
{
    return QStringLiteral("Usuario_SenhaHash");
}

LoginRow readLoginRow(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("select Usuario_Login, Usuario_Senha, Usuario_SenhaHash, Ativar_Login "
                               "from Configuracao order by Configuracao_Id")))
        throw DbError(QStringLiteral("Configuracao"), q);
    if (!q.next())
        throw DbError(QStringLiteral("A tabela Configuracao não tem a linha de configurações."));
    LoginRow row;
    row.login = text(q, 0);
    row.clearPassword = text(q, 1);
    row.hash = text(q, 2);
    row.enabled = text(q, 3) == QLatin1String("S");
    return row;
}

QString hashLoginPassword(const QString& password)
{
    initSodium();
    const QByteArray bytes = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, bytes.constData(), static_cast<unsigned long long>(bytes.size()), kOpsLimit, kMemLimit)
        != 0)
        throw GeneralError(QStringLiteral("Não há memória para calcular o código da senha."));
    return QString::fromLatin1(out);
}

bool verifyLoginPassword(const QString& hash, const QString& password)
{
    initSodium();
    const QByteArray stored = hash.toLatin1();
    if (stored.isEmpty() || stored.size() >= crypto_pwhash_STRBYTES)
        return false;
    const QByteArray bytes = password.toUtf8();
    return crypto_pwhash_str_verify(
               stored.constData(), bytes.constData(), static_cast<unsigned long long>(bytes.size()))
        == 0;
}

bool loginMatches(const LoginRow& row, const QString& typedLogin, const QString& typedPassword)
{
    // The password is checked whatever the name gave, so the time taken does not tell
    // a known name from an unknown one.
    bool password;
    if (!row.hash.isEmpty())
        password = verifyLoginPassword(row.hash, typedPassword);
    else
        password = sameText(row.clearPassword, typedPassword);
    const bool name = sameText(row.login.toUpper(), typedLogin.toUpper());
    return name && password;
}

RowWrite storeLoginPassword(const QSqlDatabase& db, const QString& login, const QString& clearPassword)
{
    QSqlQuery q(db);
    if (clearPassword.isEmpty()) {
        q.prepare(QStringLiteral("update Configuracao set Usuario_Login = ? where Configuracao_Id = 1"));
        q.addBindValue(login);
    } else {
        const QString hash = hashLoginPassword(clearPassword);
        q.prepare(QStringLiteral("update Configuracao set Usuario_Login = ?, Usuario_SenhaHash = ?, Usuario_Senha = '' "
                                 "where Configuracao_Id = 1"));
        q.addBindValue(login);
        q.addBindValue(hash);
    }
    // The error carries the statement with its placeholders, never the bound password.
    if (!q.exec())
        throw DbError(QStringLiteral("Configuracao"), q);
    return q.numRowsAffected() > 0 ? RowWrite::Written : RowWrite::RowNotFound;
}

LoginConversion convertClearLoginPassword(const QSqlDatabase& db)
{
    const LoginRow row = readLoginRow(db);
    if (row.clearPassword.isEmpty() || !row.hash.isEmpty())
        return LoginConversion::NothingToDo;
    const QString hash = hashLoginPassword(row.clearPassword);
    // One statement, so the hash and the emptied clear value land together or not at all;
    // the conditions leave alone a row that another server converted or changed meanwhile.
    QSqlQuery q(db);
    q.prepare(QStringLiteral(
        "update Configuracao set Usuario_SenhaHash = ?, Usuario_Senha = '' "
        "where Configuracao_Id = 1 and Usuario_Senha = ? and (Usuario_SenhaHash is null or Usuario_SenhaHash = '')"));
    q.addBindValue(hash);
    q.addBindValue(row.clearPassword);
    if (!q.exec())
        throw DbError(QStringLiteral("Configuracao"), q);
    return q.numRowsAffected() > 0 ? LoginConversion::Converted : LoginConversion::NothingToDo;
}

} // namespace olm
