// Engine error wordings that the tests on real engines cannot produce here: other server
// versions and languages, drivers that give only a primary code, statements not known.

#include "engine_errors.h"

#include <gtest/gtest.h>

namespace olm {

void PrintTo(const EngineError& error, std::ostream* out)
{
    *out << "class " << static_cast<int>(error.errorClass) << " name \"" << error.name.toStdString() << '"';
}

namespace {

QSqlError engineError(const char* code, const char* text)
{
    return QSqlError(
        QStringLiteral("driver"), QString::fromUtf8(text), QSqlError::StatementError, QString::fromUtf8(code));
}

struct Case {
    const char* what;
    QSqlError error;
    const char* statement;
    std::optional<EngineError> expected;
};

TEST(EngineErrors, WordingsOfOtherVersionsAndLanguages)
{
    using C = EngineErrorClass;
    const Case cases[] = {
        { "SQLite primary code only, unique wording", engineError("19", "UNIQUE constraint failed: Setor.Setor_Id"), "",
            EngineError { C::DuplicateKey, "Setor.Setor_Id" } },
        { "SQLite primary code only, not-null wording",
            engineError("19", "NOT NULL constraint failed: Impressao.Print_Name"), "",
            EngineError { C::RequiredField, "Impressao.Print_Name" } },
        { "SQLite primary code only, check", engineError("19", "CHECK constraint failed: Valor >= 0"), "",
            EngineError { C::Other, "" } },
        { "SQLite foreign key of an unknown statement is not guessed",
            engineError("787", "FOREIGN KEY constraint failed"), "", EngineError { C::Other, "" } },
        { "SQLite foreign key, statement after blanks", engineError("787", "FOREIGN KEY constraint failed"),
            "\n  delete from Setor where Setor_Id = ?", EngineError { C::StillReferenced, "" } },
        { "SQLite foreign key of a REPLACE", engineError("787", "FOREIGN KEY constraint failed"),
            "REPLACE INTO Usuario VALUES (?)", EngineError { C::NoLongerAvailable, "" } },
        { "SQLite two-column key",
            engineError("2067", "UNIQUE constraint failed: CustoImpressao.Print_Name, CustoImpressao.dmPaperSize"), "",
            EngineError { C::DuplicateKey, "CustoImpressao.Print_Name, CustoImpressao.dmPaperSize" } },
        { "SQLite busy while another process writes a WAL snapshot", engineError("517", "database is locked"), "",
            EngineError { C::Locked, "" } },
        { "SQLite shared-cache table lock", engineError("262", "database table is locked: Impressao"), "",
            EngineError { C::Locked, "" } },
        { "SQLite other error", engineError("1", "no such table: Impressora"), "", EngineError { C::Other, "" } },
        { "PostgreSQL in Portuguese, unique",
            engineError("23505",
                "ERRO:  duplicar valor da chave viola a restrição de unicidade \"usuario_pkey\"\n"
                "DETALHE:  Chave (usuario_id)=(ana) já existe.\n(23505)"),
            "", EngineError { C::DuplicateKey, "usuario_id" } },
        { "PostgreSQL unique without detail names the constraint",
            engineError("23505", "ERROR:  duplicate key value violates unique constraint \"setor_pkey\"\n(23505)"), "",
            EngineError { C::DuplicateKey, "setor_pkey" } },
        { "PostgreSQL before 13: not-null without the relation",
            engineError("23502",
                "ERROR:  null value in column \"print_name\" violates not-null constraint\n"
                "DETAIL:  Failing row contains (null).\n(23502)"),
            "", EngineError { C::RequiredField, "print_name" } },
        { "PostgreSQL in Spanish, foreign key on delete",
            engineError("23503",
                "ERROR:  update o delete en «setor» viola la llave foránea «usuario_setor_fk» en la tabla «usuario»"),
            "", EngineError { C::StillReferenced, "usuario" } },
        { "PostgreSQL in German, foreign key on insert",
            engineError("23503",
                "FEHLER:  Einfügen oder Aktualisieren in Tabelle »usuario« verletzt Fremdschlüssel-Constraint "
                "»usuario_setor_fk«\nDETAIL:  Schlüssel (setor_id)=(XX) ist nicht in Tabelle »setor« vorhanden."),
            "", EngineError { C::NoLongerAvailable, "setor" } },
        { "PostgreSQL foreign key on delete, still referenced",
            engineError("23503",
                "ERROR:  update or delete on table \"setor\" violates foreign key constraint \"usuario_setor_fk\" on "
                "table \"usuario\"\nDETAIL:  Key (setor_id)=(TI) is still referenced from table \"usuario\".\n(23503)"),
            "", EngineError { C::StillReferenced, "usuario" } },
        { "PostgreSQL lock timeout", engineError("55P03", "ERROR:  canceling statement due to lock timeout\n(55P03)"),
            "", EngineError { C::Locked, "" } },
        { "PostgreSQL connection lost",
            engineError("57P01", "FATAL:  terminating connection due to administrator command"), "",
            EngineError { C::Other, "" } },
        { "no engine code: not an engine error", engineError("", "Driver not loaded"), "", std::nullopt },
        { "a number too long for a SQLite code", engineError("123456", "?"), "", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(classifyEngineError(c.error, QString::fromUtf8(c.statement)), c.expected) << c.what;
}

} // namespace
} // namespace olm
