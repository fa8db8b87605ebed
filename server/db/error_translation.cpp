#include "error_translation.h"

#include "db_error.h"
#include "engine_errors.h"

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

namespace {

// The sentence of a reply; nullopt for the reply that shows nothing.
std::optional<ErrorDialog> sentence(Reply reply, const QString& name, const QString& prefix, const QString& errorText)
{
    switch (reply) {
    case Reply::StillReferenced:
        return warning(QStringLiteral("Este registro possui referências com o arquivo '") + name
            + QStringLiteral("'.\rVocê deve excluir todas as suas referências antes de excluí-lo."));
    case Reply::NoLongerAvailable:
        return warning(QStringLiteral("Você selecionou um registro do arquivo '") + name
            + QStringLiteral("'\rque não está mais disponível. Verifique."));
    case Reply::Required:
        return warning(QStringLiteral("O campo \"") + name + QStringLiteral("\" é de preenchimento obrigatório!"));
    case Reply::DuplicateKey:
        return warning(QStringLiteral("Registro com chave duplicada. Campo '") + name + QStringLiteral("'."));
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
    return std::nullopt;
}

std::optional<ErrorDialog> engineSentence(const EngineError& error, const QString& prefix, const QString& errorText)
{
    switch (error.errorClass) {
    case EngineErrorClass::DuplicateKey:
        return sentence(Reply::DuplicateKey, error.name, prefix, errorText);
    case EngineErrorClass::RequiredField:
        return sentence(Reply::Required, error.name, prefix, errorText);
    case EngineErrorClass::StillReferenced:
        return sentence(Reply::StillReferenced, error.name, prefix, errorText);
    case EngineErrorClass::NoLongerAvailable:
        return sentence(Reply::NoLongerAvailable, error.name, prefix, errorText);
    case EngineErrorClass::Locked:
        return sentence(Reply::RecordLocked, error.name, prefix, errorText);
    case EngineErrorClass::Other:
        break;
    }
    return rawError(ErrorDialogKind::Warning, prefix, errorText);
}

} // namespace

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
        if (upper.contains(QString::fromUtf16(rule.pattern).toUpper()))
            return sentence(rule.reply, extractErrorName(errorText), prefix, errorText);
    }
    return rawError(ErrorDialogKind::Warning, prefix, errorText);
}

std::optional<ErrorDialog> translateReport(const QString& prefix, const ErrorReport& report)
{
    if (report.kind == ErrorKind::DatabaseError && report.sqlError.isValid()) {
        if (const auto engine = classifyEngineError(report.sqlError, report.statement))
            return engineSentence(*engine, prefix, report.text);
    }
    return translateError(report.kind, prefix, report.text);
}

ErrorReport ErrorReport::of(const std::exception& error)
{
    ErrorReport report;
    report.kind = errorKindOf(error);
    if (const auto* db = dynamic_cast<const DbError*>(&error)) {
        report.text = db->text();
        report.sqlError = db->sqlError();
        report.statement = db->statement();
    } else {
        report.text = QString::fromUtf8(error.what());
    }
    return report;
}

ErrorReport ErrorReport::ofCurrentException()
{
    try {
        throw;
    } catch (const std::exception& error) {
        return of(error);
    } catch (...) {
        ErrorReport report;
        report.text = QStringLiteral("Erro desconhecido (a exceção não traz texto).");
        return report;
    }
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
    return translateReport(prefix, ErrorReport::of(error));
}

} // namespace olm
