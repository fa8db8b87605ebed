#include "master_data.h"

#include "db_error.h"
#include "sql_values.h"

#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

namespace olm {

namespace {

// A per-page price beyond ten digits is a typing accident, not a price; it also keeps every
// amount well inside what a float of SQLite carries exactly to the ten-thousandth.
constexpr int kMaxPriceDigits = 10;

MasterColumn text(const char* name, int width, bool required = false)
{
    MasterColumn column;
    column.name = QString::fromLatin1(name);
    column.width = width;
    column.required = required;
    return column;
}

MasterColumn of(const char* name, MasterType type)
{
    MasterColumn column;
    column.name = QString::fromLatin1(name);
    column.type = type;
    return column;
}

QList<MasterTableDef> buildTables()
{
    QList<MasterTableDef> tables;

    MasterColumn userId = text("Usuario_id", 50, true);
    userId.readOnly = true; // editable only while the row is new: see MasterModel
    tables << MasterTableDef { MasterTable::Usuario, QStringLiteral("SQL_Usuario"), QStringLiteral("Usuario"),
        QStringLiteral("select * from Usuario\norder by Usuario_id\n"),
        { userId, text("Usuario_Nome", 50), text("Setor_id", 50), of("Projeto_Id", MasterType::Integer),
            text("Usuario_Ativo", 1) },
        QStringLiteral("Usuario_id") };

    MasterColumn printer = text("Print_Name", 100, true);
    printer.readOnly = true;
    tables << MasterTableDef { MasterTable::Impressora, QStringLiteral("SQL_Impressora"), QStringLiteral("Impressora"),
        QStringLiteral("select * from Impressora\norder by Print_Name"), { printer }, QStringLiteral("Print_Name") };

    MasterTableDef sectors { MasterTable::Setor, QStringLiteral("SQL_Setor"), QStringLiteral("Setor"),
        QStringLiteral("select * from setor\norder by setor_id"), { text("Setor_Id", 50, true) },
        QStringLiteral("Setor_Id") };
    sectors.keyEditable = true;
    tables << sectors;

    // Listed by id: on PostgreSQL an updated row may come back anywhere in an unordered
    // result, and the grid would shuffle after every edit.
    MasterColumn projectId = of("Projeto_Id", MasterType::Integer);
    projectId.readOnly = true;
    projectId.hidden = true;
    MasterTableDef projects { MasterTable::Projeto, QStringLiteral("SQL_Projeto"), QStringLiteral("Projeto"),
        QStringLiteral("select * from Projeto\norder by Projeto_Id"),
        { text("Projeto_Codigo", 50), text("Projeto_Nome", 50), text("Projeto_Cliente", 50),
            of("Projeto_Data", MasterType::Date), projectId },
        QStringLiteral("Projeto_Id") };
    projects.keyGenerated = true;
    tables << projects;

    MasterColumn paperName = of("lk_papel", MasterType::Lookup);
    paperName.lookupKey = QStringLiteral("dmPaperSize");
    MasterColumn paper = of("dmPaperSize", MasterType::Integer);
    paper.required = true;
    paper.hidden = true;
    MasterColumn pricePrinter = text("Print_Name", 100, true);
    pricePrinter.hidden = true;
    pricePrinter.readOnly = true;
    MasterColumn priceId = of("Custo_Id", MasterType::Integer);
    priceId.hidden = true;
    priceId.readOnly = true;
    MasterTableDef prices { MasterTable::Custo, QStringLiteral("SQL_Custo"), QStringLiteral("CustoImpressao"),
        QStringLiteral("select * from CustoImpressao\nwhere Print_Name =  :Print_Name\norder by dmPaperSize, Custo_Id"),
        { paperName, of("Custo_Mono", MasterType::Money), of("Custo_Color", MasterType::Money), paper, pricePrinter,
            priceId },
        QStringLiteral("Custo_Id") };
    prices.keyGenerated = true;
    tables << prices;
    return tables;
}

int columnIndex(const MasterTableDef& def, const QString& name)
{
    for (qsizetype i = 0; i < def.columns.size(); ++i)
        if (def.columns[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

QVariant storedAt(const MasterTableDef& def, const QVariantList& row, const char* name)
{
    const int column = columnIndex(def, QString::fromLatin1(name));
    return column >= 0 && column < row.size() ? row[column] : QVariant();
}

bool textEquals(const QVariant& value, const char* protectedText)
{
    return !value.isNull() && value.toString() == QString::fromLatin1(protectedText);
}

QString unitsAsDecimal(qint64 units)
{
    const bool negative = units < 0;
    const qint64 magnitude = negative ? -units : units;
    return QStringLiteral("%1%2.%3")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(magnitude / 10000)
        .arg(magnitude % 10000, 4, 10, QLatin1Char('0'));
}

// The value as the statement binds it: dates and money as the text both engines take.
QVariant bound(const MasterColumn& column, const QVariant& value)
{
    if (value.isNull() || !value.isValid())
        return QVariant();
    switch (column.type) {
    case MasterType::Date:
        return sqlDate(value.toDate());
    case MasterType::Money:
        return unitsAsDecimal(value.toLongLong());
    case MasterType::Integer:
        return value.toInt();
    case MasterType::Text:
    case MasterType::Lookup:
        return value.toString();
    }
    return value;
}

bool sameValue(const MasterColumn& column, const QVariant& a, const QVariant& b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    return bound(column, a) == bound(column, b);
}

QSqlQuery exec(const QSqlDatabase& db, const QString& what, const QString& sql, const QVariantList& values)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw DbError(what, q);
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec())
        throw DbError(what, q);
    return q;
}

template <typename Body> auto inTransaction(QSqlDatabase db, const QString& what, Body body)
{
    if (!db.transaction())
        throw DbError(what, db.lastError());
    try {
        auto result = body();
        if (!db.commit())
            throw DbError(what, db.lastError());
        return result;
    } catch (...) {
        db.rollback();
        throw;
    }
}

QString whatOf(const MasterTableDef& def)
{
    return def.query;
}

} // namespace

const MasterTableDef& masterTable(MasterTable table)
{
    static const QList<MasterTableDef> tables = buildTables();
    for (const MasterTableDef& def : tables)
        if (def.table == table)
            return def;
    return tables.front();
}

std::optional<QString> SQL_SetorBeforeEdit(const QVariantList& stored)
{
    if (textEquals(storedAt(masterTable(MasterTable::Setor), stored, "Setor_Id"), "ADM"))
        return kMsgNotEditable;
    return std::nullopt;
}

std::optional<QString> SQL_SetorBeforeDelete(const QVariantList& stored)
{
    if (textEquals(storedAt(masterTable(MasterTable::Setor), stored, "Setor_Id"), "ADM"))
        return kMsgNotDeletable;
    return std::nullopt;
}

std::optional<QString> SQL_UsuarioBeforeDelete(const QVariantList& stored)
{
    if (textEquals(storedAt(masterTable(MasterTable::Usuario), stored, "Usuario_id"), "Admin"))
        return kMsgNotDeletable;
    return std::nullopt;
}

std::optional<QString> SQL_ProjetoBeforeDelete(const QVariantList& stored)
{
    const QVariant id = storedAt(masterTable(MasterTable::Projeto), stored, "Projeto_Id");
    if (!id.isNull() && id.toInt() == 1)
        return kMsgNotDeletable;
    return std::nullopt;
}

std::optional<QString> SQL_ImpressoraBeforeDelete(const QVariantList&)
{
    return kMsgNotDeletable;
}

std::optional<QString> editRefusal(MasterTable table, const QVariantList& stored)
{
    if (table == MasterTable::Setor)
        return SQL_SetorBeforeEdit(stored);
    return std::nullopt;
}

std::optional<QString> deleteRefusal(MasterTable table, const QVariantList& stored)
{
    switch (table) {
    case MasterTable::Setor:
        return SQL_SetorBeforeDelete(stored);
    case MasterTable::Usuario:
        return SQL_UsuarioBeforeDelete(stored);
    case MasterTable::Projeto:
        return SQL_ProjetoBeforeDelete(stored);
    case MasterTable::Impressora:
        return SQL_ImpressoraBeforeDelete(stored);
    case MasterTable::Custo:
        break;
    }
    return std::nullopt;
}

PriceText readPrice(const QString& typed)
{
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return {};
    const qsizetype comma = text.indexOf(u',');
    const QString whole = comma < 0 ? text : text.left(comma);
    const QString fraction = comma < 0 ? QString() : text.mid(comma + 1);
    const auto digitsOnly = [](const QString& part) {
        for (QChar c : part)
            if (c < u'0' || c > u'9')
                return false;
        return true;
    };
    if ((whole.isEmpty() && fraction.isEmpty()) || !digitsOnly(whole) || !digitsOnly(fraction) || fraction.size() > 4
        || (comma >= 0 && fraction.isEmpty()))
        return { std::nullopt, MasterProblem::BadPrice };
    QString significant = whole;
    while (significant.size() > 1 && significant.front() == u'0')
        significant.remove(0, 1);
    if (significant.size() > kMaxPriceDigits)
        return { std::nullopt, MasterProblem::PriceTooLarge };
    qint64 units = 0;
    for (QChar c : significant)
        units = units * 10 + c.digitValue();
    for (int i = 0; i < 4; ++i)
        units = units * 10 + (i < fraction.size() ? fraction[i].digitValue() : 0);
    return { units, std::nullopt };
}

QString priceDisplayText(qint64 units)
{
    // Rounded for the eye only; the stored amount keeps its four places.
    const QLocale locale(QLocale::Portuguese, QLocale::Brazil);
    return locale.toString(static_cast<double>(units) / 10000.0, 'f', 2);
}

QString priceEditText(qint64 units)
{
    QString decimal = unitsAsDecimal(units);
    while (decimal.endsWith(u'0') && decimal.indexOf(u'.') < decimal.size() - 3)
        decimal.chop(1);
    decimal.replace(u'.', u',');
    return decimal;
}

QVariant masterValueFromSql(MasterType type, const QVariant& value)
{
    if (value.isNull() || !value.isValid())
        return QVariant();
    switch (type) {
    case MasterType::Text:
    case MasterType::Lookup:
        return value.toString();
    case MasterType::Integer:
        return value.toInt();
    case MasterType::Date: {
        const QDate date = dateFromSql(value);
        return date.isValid() ? QVariant(date) : QVariant();
    }
    case MasterType::Money: {
        const auto units = moneyUnits(value);
        return units ? QVariant::fromValue<qint64>(*units) : QVariant();
    }
    }
    return QVariant();
}

QVariant insertMasterRow(const QSqlDatabase& db, MasterTable table, const QVariantList& values)
{
    const MasterTableDef& def = masterTable(table);
    QStringList names;
    QStringList marks;
    QVariantList bind;
    for (qsizetype i = 0; i < def.columns.size(); ++i) {
        const MasterColumn& column = def.columns[i];
        if (column.type == MasterType::Lookup || (def.keyGenerated && column.name == def.keyColumn))
            continue;
        names << column.name;
        marks << QStringLiteral("?");
        bind << bound(column, values.value(i));
    }
    const QString sql
        = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING %4")
              .arg(def.tableName, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")), def.keyColumn);
    QSqlQuery q = exec(db, whatOf(def), sql, bind);
    if (!q.next())
        throw DbError(whatOf(def), q);
    return masterValueFromSql(def.columns[columnIndex(def, def.keyColumn)].type, q.value(0));
}

bool updateMasterRow(const QSqlDatabase& db, MasterTable table, const QVariantList& stored, const QVariantList& values)
{
    const MasterTableDef& def = masterTable(table);
    const int keyColumn = columnIndex(def, def.keyColumn);
    QStringList assignments;
    QVariantList bind;
    for (qsizetype i = 0; i < def.columns.size(); ++i) {
        const MasterColumn& column = def.columns[i];
        if (column.type == MasterType::Lookup || sameValue(column, stored.value(i), values.value(i)))
            continue;
        assignments << column.name + QStringLiteral(" = ?");
        bind << bound(column, values.value(i));
    }
    if (assignments.isEmpty())
        return true;
    const QVariant oldKey = bound(def.columns[keyColumn], stored.value(keyColumn));
    bind << oldKey;
    const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                            .arg(def.tableName, assignments.join(QStringLiteral(", ")), def.keyColumn);
    const QVariant newKey = bound(def.columns[keyColumn], values.value(keyColumn));
    if (table == MasterTable::Setor && newKey != oldKey) {
        return inTransaction(db, whatOf(def), [&] {
            if (exec(db, whatOf(def), sql, bind).numRowsAffected() == 0)
                return false;
            exec(db, whatOf(def), QStringLiteral("UPDATE Usuario SET Setor_id = ? WHERE Setor_id = ?"),
                { newKey, oldKey });
            return true;
        });
    }
    return exec(db, whatOf(def), sql, bind).numRowsAffected() > 0;
}

bool deleteMasterRow(const QSqlDatabase& db, MasterTable table, const QVariantList& stored)
{
    const MasterTableDef& def = masterTable(table);
    const int keyColumn = columnIndex(def, def.keyColumn);
    const QString sql = QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(def.tableName, def.keyColumn);
    return exec(db, whatOf(def), sql, { bound(def.columns[keyColumn], stored.value(keyColumn)) }).numRowsAffected() > 0;
}

bool paperPriced(const QSqlDatabase& db, const QString& printer, const QVariant& paper, const QVariant& exceptKey)
{
    QString sql = QStringLiteral("SELECT COUNT(*) FROM CustoImpressao WHERE Print_Name = ? AND dmPaperSize = ?");
    QVariantList bind { printer, paper.toInt() };
    if (!exceptKey.isNull()) {
        sql += QStringLiteral(" AND Custo_Id <> ?");
        bind << exceptKey.toInt();
    }
    QSqlQuery q = exec(db, QStringLiteral("SQL_Custo"), sql, bind);
    return q.next() && q.value(0).toLongLong() > 0;
}

} // namespace olm
