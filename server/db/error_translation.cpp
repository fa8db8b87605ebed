#include "error_translation.h"

#include "db_error.h"

#include <typeinfo>

namespace olm {

namespace {

enum class Reply {
    StillReferenced,
    NoLongerAvailable,
    Required,
    DuplicateKey,
    OldPasswordWrong,
    NoDialog,
    GeneralSqlError,
    RecordLocked,
};

struct Rule {
    const char16_t* pattern;
    Reply reply;
};

// First match wins, so the order is part of the meaning: a text naming both a primary
// key and a deadlock is a duplicate key.
constexpr Rule kRules[] = {
    { u"THE RECORD CANNOT BE DELETED", Reply::StillReferenced },
    { u"UPDATE STATEMENT CONFLICTED WITH COLUMN FOREIGN KEY", Reply::NoLongerAvailable },
    { u"INSERT STATEMENT CONFLICTED WITH COLUMN FOREIGN KEY", Reply::NoLongerAvailable },
    { u"CANNOT CONTAIN A NULL VALUE", Reply::Required },
    { u"ZERO-LENGTH STRING", Reply::Required },
    { u"PRIMARY", Reply::DuplicateKey },
    { u"KEY VIOLATION", Reply::DuplicateKey },
    // Written in mixed case by the server that sends it; upper-cased like every other
    // pattern before the comparison, otherwise it could never match.
    { u"Old (current) password incorrect for user", Reply::OldPasswordWrong },
    { u"[ASTA SERVER ERROR]NO USER TRANSACTION IS CURRENTLY IN PROGRESS", Reply::NoDialog },
    { u"[ASTA SERVER ERROR]GENERAL SQL ERROR", Reply::GeneralSqlError },
    { u"DEADLOCK", Reply::RecordLocked },
};

// The general SQL error carries a fixed heading of this length before the engine's
// own words.
constexpr qsizetype kGeneralSqlHeadingLength = 37;

ErrorDialog warning(const QString& text)
{
    return { ErrorDialogKind::Warning, text };
}

ErrorDialog rawError(ErrorDialogKind kind, const QString& prefix, const QString& errorText)
{
    return { kind, prefix + QStringLiteral("\r\r") + errorText };
}

} // namespace

QString errorDialogPrefix()
{
    return QStringLiteral("ATENÇÃO ");
}

QString extractErrorName(const QString& errorText)
{
    const qsizetype open = errorText.indexOf(u'\'');
    if (open < 0)
        return {};
    const qsizetype close = errorText.indexOf(u'\'', open + 1);
    if (close < 0)
        return errorText.mid(open + 1);
    return errorText.mid(open + 1, close - open - 1);
}

std::optional<ErrorDialog> translateError(ErrorKind kind, const QString& prefix, const QString& errorText)
{
    switch (kind) {
    case ErrorKind::SilentAbort:
        return std::nullopt;
    case ErrorKind::Other:
        return rawError(ErrorDialogKind::Error, prefix, errorText);
    case ErrorKind::DatabaseError:
    case ErrorKind::GeneralError:
        break;
    }

    const QString upper = errorText.toUpper();
    for (const Rule& rule : kRules) {
        if (!upper.contains(QString::fromUtf16(rule.pattern).toUpper()))
            continue;
        switch (rule.reply) {
        case Reply::StillReferenced:
            return warning(QStringLiteral("Este registro possui referências com o arquivo '")
                + extractErrorName(errorText)
                + QStringLiteral("'.\rVocê deve excluir todas as suas referências antes de excluí-lo."));
        case Reply::NoLongerAvailable:
            return warning(QStringLiteral("Você selecionou um registro do arquivo '") + extractErrorName(errorText)
                + QStringLiteral("'\rque não está mais disponível. Verifique."));
        case Reply::Required:
            return warning(QStringLiteral("O campo \"") + extractErrorName(errorText)
                + QStringLiteral("\" é de preenchimento obrigatório!"));
        case Reply::DuplicateKey:
            return warning(QStringLiteral("Registro com chave duplicada. Campo '") + extractErrorName(errorText)
                + QStringLiteral("'."));
        case Reply::OldPasswordWrong:
            return warning(QStringLiteral("Senha Antiga incorreta."));
        case Reply::NoDialog:
            return std::nullopt;
        case Reply::GeneralSqlError:
            return warning(prefix + u'\r' + errorText.mid(kGeneralSqlHeadingLength));
        case Reply::RecordLocked:
            return warning(QStringLiteral(
                "Você está tentando utilizar um registro que está bloqueado por outro usuário. Tente novamente."));
        }
    }
    return rawError(ErrorDialogKind::Warning, prefix, errorText);
}

ErrorKind errorKindOf(const std::exception& error)
{
    const auto& type = typeid(error);
    if (type == typeid(SilentAbort))
        return ErrorKind::SilentAbort;
    if (type == typeid(DbError))
        return ErrorKind::DatabaseError;
    if (type == typeid(GeneralError))
        return ErrorKind::GeneralError;
    return ErrorKind::Other;
}

std::optional<ErrorDialog> translateException(const QString& prefix, const std::exception& error)
{
    const auto* db = dynamic_cast<const DbError*>(&error);
    const QString text = db ? db->text() : QString::fromUtf8(error.what());
    return translateError(errorKindOf(error), prefix, text);
}

} // namespace olm
