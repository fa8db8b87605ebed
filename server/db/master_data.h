#pragma once

// The master data the administrator edits on the "Configuração" page: users, printers, their
// per-paper prices, sectors and projects. This file fixes, per table, the query that lists it,
// its columns with their types and widths, the rules that protect a few rows (the sector
// "ADM", the user "Admin", project 1, every printer), how a typed price is read, and the
// statements that write one row. The editable model (master_model.h) holds the rows and calls
// these; the cycle and the importer write through statements of their own and are not
// guarded.

#include <QList>
#include <QMetaType>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <optional>

namespace olm {

enum class MasterTable { Usuario, Impressora, Setor, Projeto, Custo };

enum class MasterType {
    Text, // QString of at most `width` characters
    Integer, // int
    Date, // QDate
    Money, // qint64 ten-thousandths, exact
    Lookup, // a name looked up by another column's key; writing it writes that key
};

struct MasterColumn {
    QString name;
    MasterType type = MasterType::Text;
    int width = 0; // characters, for Text
    bool required = false; // a row cannot be posted without it
    bool readOnly = false; // never edited (the key of a posted user, a generated id)
    bool hidden = false; // a field the grid does not show
    QString lookupKey; // for Lookup: the column whose value it names
};

struct MasterTableDef {
    MasterTable table;
    QString query; // the component name: "SQL_Usuario"
    QString tableName; // as written in the statements
    QString selectText; // parameter :Print_Name for the prices only
    QList<MasterColumn> columns; // the grid's columns in order, then the hidden fields
    QString keyColumn; // identifies a stored row
    bool keyGenerated = false; // the database assigns the key on insert
    bool keyEditable = false; // the key can be changed on a stored row (a sector's name)
};

const MasterTableDef& masterTable(MasterTable table);

// Why a guard refused: the message key of section "Consulta".
inline const QString kMsgNotEditable = QStringLiteral("sMsgNEditar");
inline const QString kMsgNotDeletable = QStringLiteral("sMsgNExcluir");

// The protected rows, compared exactly (same characters, same case, no trimming) on the
// stored values of the row. A row being inserted is never guarded. Each returns the message
// key of the refusal, or nothing when the operation may go on.
std::optional<QString> editRefusal(MasterTable table, const QVariantList& stored);
std::optional<QString> deleteRefusal(MasterTable table, const QVariantList& stored);

// The guards of each table, which the two above run: sector ADM may be neither edited nor
// deleted, user Admin and project 1 not deleted, and no printer deleted. Each takes the stored
// values of a row of its own table.
std::optional<QString> SQL_SetorBeforeEdit(const QVariantList& stored);
std::optional<QString> SQL_SetorBeforeDelete(const QVariantList& stored);
std::optional<QString> SQL_UsuarioBeforeDelete(const QVariantList& stored);
std::optional<QString> SQL_ProjetoBeforeDelete(const QVariantList& stored);
std::optional<QString> SQL_ImpressoraBeforeDelete(const QVariantList& stored);

// What a value typed into a cell can be wrong with; the window words it in the language in
// use.
enum class MasterProblem {
    BadPrice, // not a number with "," and at most four decimals, or negative
    PriceTooLarge,
    TooLong, // longer than its column
    Required, // a required column left empty
    BadDate,
    BadNumber,
    DuplicatePaper, // the printer has a price row for that paper already
    RowGone, // another server removed or re-keyed the row meanwhile
};

struct MasterFault {
    MasterProblem problem;
    QString field; // the column it concerns
    QString detail; // the offending text, the paper's name, ...
};

// A price as typed: digits, "," and at most four decimals ("0,2", "1234,5678"); blanks
// around it are ignored and an empty text is no price (NULL). A "." is refused rather than
// read as a thousands separator: "0.20" would otherwise become 20. Gives the amount in
// ten-thousandths, or the problem.
struct PriceText {
    std::optional<qint64> units; // nothing: no price
    std::optional<MasterProblem> problem;
};
PriceText readPrice(const QString& text);

// An amount in ten-thousandths as the price cell shows it ("###,##0.00": "1.234,50") and as
// its editor starts ("1234,5": every stored decimal, at least two).
QString priceDisplayText(qint64 units);
QString priceEditText(qint64 units);

// The value a column holds as read from either engine, in the column's shape (QString, int,
// QDate, qint64 units); a null QVariant for NULL.
QVariant masterValueFromSql(MasterType type, const QVariant& value);

// The statements behind one row. Values are given per column of the definition (Lookup
// columns are ignored). All throw DbError; a write whose row is gone (removed or re-keyed by
// another print server) returns false.
//
// Inserting gives the stored key back (the generated one for projects and prices).
QVariant insertMasterRow(const QSqlDatabase& db, MasterTable table, const QVariantList& values);
// Writes the columns whose value differs from stored. A sector's new name is carried to the
// users of the old one in the same transaction, so that nobody drops out of the sector.
bool updateMasterRow(const QSqlDatabase& db, MasterTable table, const QVariantList& stored, const QVariantList& values);
bool deleteMasterRow(const QSqlDatabase& db, MasterTable table, const QVariantList& stored);

// True when the printer has a price row for the paper other than the row keyed exceptKey
// (null for a new row). The key on the pair catches a race on new databases; this check also
// covers databases made before that key existed.
bool paperPriced(const QSqlDatabase& db, const QString& printer, const QVariant& paper, const QVariant& exceptKey);

} // namespace olm

Q_DECLARE_METATYPE(olm::MasterFault)
