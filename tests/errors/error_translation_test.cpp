#include "db_error.h"
#include "error_translation.h"

#include <gtest/gtest.h>
#include <optional>

// Failure output shows the text itself instead of its UTF-16 code units.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace olm {

// Readable failure output: the dialog's kind and text.
void PrintTo(const ErrorDialog& dialog, std::ostream* os)
{
    *os << (dialog.kind == ErrorDialogKind::Warning ? "warning: " : "error: ") << dialog.text.toStdString();
}

} // namespace olm

namespace {

using olm::ErrorDialog;
using olm::ErrorDialogKind;
using olm::ErrorKind;

const QString kPrefix = QStringLiteral("ATENÇÃO ");

ErrorDialog warning(const QString& text)
{
    return { ErrorDialogKind::Warning, text };
}

struct Case {
    const char* what;
    ErrorKind kind;
    QString errorText;
    std::optional<ErrorDialog> expected;
};

void expectCases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        const auto actual = olm::translateError(c.kind, kPrefix, c.errorText);
        EXPECT_EQ(actual, c.expected) << c.what << "\n  error text: " << c.errorText.toStdString();
    }
}

const QString kStillReferenced = QStringLiteral(
    "Este registro possui referências com o arquivo 'Impressao'.\rVocê deve excluir todas as suas referências antes "
    "de excluí-lo.");
const QString kLocked
    = QStringLiteral("Você está tentando utilizar um registro que está bloqueado por outro usuário. Tente novamente.");

TEST(ErrorTranslation, EachPatternGivesItsMessage)
{
    const ErrorKind db = ErrorKind::DatabaseError;
    expectCases({
        { "1 referenced record", db,
            QStringLiteral("The record cannot be deleted or changed because table 'Impressao' includes related "
                           "records."),
            warning(kStillReferenced) },
        { "2 update conflicts with a foreign key", db,
            QStringLiteral("UPDATE statement conflicted with COLUMN FOREIGN KEY constraint 'Setor'. The conflict "
                           "occurred in table 'Usuario'."),
            warning(QStringLiteral("Você selecionou um registro do arquivo 'Setor'\rque não está mais disponível. "
                                   "Verifique.")) },
        { "3 insert conflicts with a foreign key", db,
            QStringLiteral("INSERT statement conflicted with COLUMN FOREIGN KEY constraint 'Projeto'."),
            warning(QStringLiteral("Você selecionou um registro do arquivo 'Projeto'\rque não está mais disponível. "
                                   "Verifique.")) },
        { "4 required field", db,
            QStringLiteral("The field 'Usuario.Setor_id' cannot contain a Null value because the Required property "
                           "for this field is set to True."),
            warning(QStringLiteral("O campo \"Usuario.Setor_id\" é de preenchimento obrigatório!")) },
        { "5 zero-length string", db, QStringLiteral("Field 'Usuario.Setor_id' cannot be a zero-length string."),
            warning(QStringLiteral("O campo \"Usuario.Setor_id\" é de preenchimento obrigatório!")) },
        { "6 primary key in mixed case", db,
            QStringLiteral("Violation of Primary Key on 'Usuario_id': the value already exists."),
            warning(QStringLiteral("Registro com chave duplicada. Campo 'Usuario_id'.")) },
        { "6 without a quote has an empty name", db, QStringLiteral("duplicate value in primary key"),
            warning(QStringLiteral("Registro com chave duplicada. Campo ''.")) },
        { "7 key violation", db, QStringLiteral("Key violation in table 'Setor'."),
            warning(QStringLiteral("Registro com chave duplicada. Campo 'Setor'.")) },
        { "8 as the server writes it", db, QStringLiteral("Old (current) password incorrect for user 'admin'"),
            warning(QStringLiteral("Senha Antiga incorreta.")) },
        { "8 in other letter case", db, QStringLiteral("OLD (CURRENT) PASSWORD INCORRECT FOR USER admin"),
            warning(QStringLiteral("Senha Antiga incorreta.")) },
        { "9 no transaction shows nothing", db,
            QStringLiteral("[ASTA Server Error]No user transaction is currently in progress"), std::nullopt },
        { "10 general SQL error loses its 37-character heading", db,
            QStringLiteral("[ASTA Server Error]General SQL error.Table 'Usuario' is exclusively locked"),
            warning(kPrefix + QStringLiteral("\rTable 'Usuario' is exclusively locked")) },
        { "10 with nothing after the heading", db, QStringLiteral("[ASTA SERVER ERROR]GENERAL SQL ERROR"),
            warning(kPrefix + QStringLiteral("\r")) },
        { "11 deadlock", db, QStringLiteral("Transaction (Process ID 52) was deadlocked on lock resources."),
            warning(kLocked) },
        { "no pattern: raw text under the prefix", db, QStringLiteral("disk I/O error"),
            warning(kPrefix + QStringLiteral("\r\rdisk I/O error")) },
    });
}

TEST(ErrorTranslation, FirstPatternInTableOrderWins)
{
    const ErrorKind db = ErrorKind::DatabaseError;
    expectCases({
        { "6 before 11", db, QStringLiteral("deadlock while updating primary key 'Print_Id'"),
            warning(QStringLiteral("Registro com chave duplicada. Campo 'Print_Id'.")) },
        { "1 before 6", db, QStringLiteral("PRIMARY table: the record cannot be deleted, 'Impressao' refers to it"),
            warning(kStillReferenced) },
        { "4 before 6", db, QStringLiteral("primary field 'Setor_Id' cannot contain a null value"),
            warning(QStringLiteral("O campo \"Setor_Id\" é de preenchimento obrigatório!")) },
        { "8 before 11", db, QStringLiteral("Old (current) password incorrect for user; deadlock"),
            warning(QStringLiteral("Senha Antiga incorreta.")) },
        { "9 before 11", db,
            QStringLiteral("[ASTA Server Error]No user transaction is currently in progress (deadlock)"),
            std::nullopt },
        { "10 before 11", db, QStringLiteral("[ASTA Server Error]General SQL error.Deadlock found"),
            warning(kPrefix + QStringLiteral("\rDeadlock found")) },
    });
}

TEST(ErrorTranslation, OnlyDatabaseAndGeneralErrorsAreTranslated)
{
    const QString primary = QStringLiteral("PRIMARY key 'Usuario_id' violated");
    expectCases({
        { "database error", ErrorKind::DatabaseError, primary,
            warning(QStringLiteral("Registro com chave duplicada. Campo 'Usuario_id'.")) },
        { "general error", ErrorKind::GeneralError, primary,
            warning(QStringLiteral("Registro com chave duplicada. Campo 'Usuario_id'.")) },
        { "general error without a pattern", ErrorKind::GeneralError, QStringLiteral("Relatorio.pdf is open"),
            warning(kPrefix + QStringLiteral("\r\rRelatorio.pdf is open")) },
        { "other kind: raw error dialog even with a pattern", ErrorKind::Other, primary,
            ErrorDialog { ErrorDialogKind::Error, kPrefix + QStringLiteral("\r\r") + primary } },
        { "silent abort: nothing, even with a pattern", ErrorKind::SilentAbort, primary, std::nullopt },
        { "silent abort with an empty text", ErrorKind::SilentAbort, QString(), std::nullopt },
    });
}

TEST(ErrorTranslation, RawTextsCarryTheCallersPrefix)
{
    EXPECT_EQ(olm::errorDialogPrefix(), kPrefix);
    const QString prefix = QStringLiteral("Erro: ");
    EXPECT_EQ(olm::translateError(ErrorKind::Other, prefix, QStringLiteral("boom")),
        (ErrorDialog { ErrorDialogKind::Error, QStringLiteral("Erro: \r\rboom") }));
    EXPECT_EQ(olm::translateError(ErrorKind::DatabaseError, prefix, QStringLiteral("boom")),
        warning(QStringLiteral("Erro: \r\rboom")));
}

TEST(ErrorTranslation, NameIsTheFirstQuotedText)
{
    const struct {
        const char* text;
        const char* name;
    } cases[] = {
        { "no quote at all", "" },
        { "", "" },
        { "table 'Impressao' has related records", "Impressao" },
        { "field 'Usuario.Setor_id' and 'Setor'", "Usuario.Setor_id" },
        { "one quote: 'Setor_Id cannot be empty", "Setor_Id cannot be empty" },
        { "quote at the end'", "" },
        { "empty name '' here", "" },
        { "'", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(olm::extractErrorName(QString::fromUtf8(c.text)), QString::fromUtf8(c.name)) << c.text;
}

} // namespace

TEST(ErrorTranslation, ExceptionsAreSortedByTheirExactType)
{
    struct ConversionError : olm::GeneralError {
        using GeneralError::GeneralError;
    };
    const QString primary = QStringLiteral("PRIMARY key 'Setor_Id' violated");
    const olm::DbError database(primary);
    const olm::GeneralError general(primary);
    const ConversionError conversion(primary);
    const std::runtime_error other(primary.toStdString());
    const olm::SilentAbort abort;

    EXPECT_EQ(olm::errorKindOf(database), ErrorKind::DatabaseError);
    EXPECT_EQ(olm::errorKindOf(general), ErrorKind::GeneralError);
    EXPECT_EQ(olm::errorKindOf(conversion), ErrorKind::Other);
    EXPECT_EQ(olm::errorKindOf(other), ErrorKind::Other);
    EXPECT_EQ(olm::errorKindOf(abort), ErrorKind::SilentAbort);

    const auto duplicate = warning(QStringLiteral("Registro com chave duplicada. Campo 'Setor_Id'."));
    EXPECT_EQ(olm::translateException(kPrefix, database), duplicate);
    EXPECT_EQ(olm::translateException(kPrefix, general), duplicate);
    EXPECT_EQ(olm::translateException(kPrefix, conversion),
        (ErrorDialog { ErrorDialogKind::Error, kPrefix + QStringLiteral("\r\r") + primary }));
    EXPECT_EQ(olm::translateException(kPrefix, abort), std::nullopt);
}
