#include "job_edits.h"

#include "db_error.h"
#include "sql_values.h"

#include <QSqlQuery>

namespace olm {

namespace {

const QString kDelete = QStringLiteral("Delete  from impressao\nwhere Print_Id =:Print_Id");
const QString kMarkDelivered
    = QStringLiteral("update Impressao set Print_Entregue = :Print_Entregue where Print_Id = :Print_Id");

RowWrite execByKey(const QSqlDatabase& db, const QString& what, const QString& sql, const QVariantList& values)
{
    QSqlQuery query(db);
    if (!query.prepare(sql))
        throw DbError(what, query.lastError());
    for (qsizetype i = 0; i < values.size(); ++i)
        query.bindValue(static_cast<int>(i), values[i]);
    if (!query.exec())
        throw DbError(what, query.lastError());
    // Both engines count the rows the key matched, also when a value did not change.
    return query.numRowsAffected() > 0 ? RowWrite::Written : RowWrite::RowNotFound;
}

QVariant boundValue(const JobColumn& column, const QVariant& value)
{
    const QString what = QStringLiteral("Impressao: campo ") + column.name;
    if (value.isNull() || !value.isValid()) {
        if (column.required)
            throw DbError(what + QStringLiteral(" é obrigatório"));
        return QVariant();
    }
    const int type = value.metaType().id();
    switch (column.type) {
    case JobColumnType::Text: {
        if (type != QMetaType::QString)
            throw DbError(what + QStringLiteral(" deve ser um texto"));
        if (value.toString().size() > column.width)
            throw DbError(what + QStringLiteral(" aceita no máximo %1 caracteres").arg(column.width));
        return value;
    }
    case JobColumnType::Integer:
        if (type != QMetaType::Int)
            throw DbError(what + QStringLiteral(" deve ser um número inteiro"));
        return value;
    case JobColumnType::Date:
        if (type != QMetaType::QDate || !value.toDate().isValid())
            throw DbError(what + QStringLiteral(" deve ser uma data válida"));
        return sqlDate(value.toDate());
    case JobColumnType::DateTime:
        if (type != QMetaType::QDateTime || !value.toDateTime().isValid())
            throw DbError(what + QStringLiteral(" deve ser uma data e hora válidas"));
        return sqlDateTime(value.toDateTime());
    }
    return QVariant();
}

} // namespace

const QList<JobColumn>& jobColumns()
{
    static const QList<JobColumn> columns {
        { QStringLiteral("Print_Name"), JobColumnType::Text, 100, true },
        { QStringLiteral("Print_Drive"), JobColumnType::Text, 100, false },
        { QStringLiteral("Print_Port"), JobColumnType::Text, 50, false },
        { QStringLiteral("Print_Data"), JobColumnType::Date, 0, true },
        { QStringLiteral("Print_Hora"), JobColumnType::DateTime, 0, true },
        { QStringLiteral("Usuario_Id"), JobColumnType::Text, 50, true },
        { QStringLiteral("Print_Pages"), JobColumnType::Integer, 0, true },
        { QStringLiteral("Print_Document"), JobColumnType::Text, 255, false },
        { QStringLiteral("Print_Entregue"), JobColumnType::Text, 1, false },
        { QStringLiteral("Computer_Id"), JobColumnType::Text, 50, false },
        { QStringLiteral("dmPaperSize"), JobColumnType::Integer, 0, false },
        { QStringLiteral("Print_Color"), JobColumnType::Text, 1, false },
        { QStringLiteral("Print_Duplex"), JobColumnType::Text, 1, false },
        { QStringLiteral("Print_PaperLength"), JobColumnType::Integer, 0, false },
        { QStringLiteral("Print_PaperWidth"), JobColumnType::Integer, 0, false },
        { QStringLiteral("Projeto_Id"), JobColumnType::Integer, 0, false },
    };
    return columns;
}

const JobColumn* findJobColumn(const QString& name)
{
    for (const JobColumn& column : jobColumns())
        if (column.name.compare(name, Qt::CaseInsensitive) == 0)
            return &column;
    return nullptr;
}

RowWrite deleteJob(const QSqlDatabase& db, int printId)
{
    return execByKey(db, QStringLiteral("SQL_Delete"), kDelete, { printId });
}

RowWrite markDelivered(const QSqlDatabase& db, int printId)
{
    return execByKey(db, QStringLiteral("Marcar como entregue"), kMarkDelivered, { QStringLiteral("S"), printId });
}

RowWrite updateJob(const QSqlDatabase& db, int printId, const QList<JobColumnValue>& values)
{
    const QString what = QStringLiteral("Alteração da impressão");
    if (values.isEmpty())
        throw DbError(what + QStringLiteral(": nenhum campo a gravar"));
    // The column names come from the fixed list above, never from the caller's text.
    QStringList assignments;
    QVariantList bound;
    for (const JobColumnValue& entry : values) {
        const JobColumn* column = findJobColumn(entry.column);
        if (!column)
            throw DbError(
                what + QStringLiteral(": o campo ") + entry.column + QStringLiteral(" não pode ser alterado"));
        for (const QString& done : assignments)
            if (done.startsWith(column->name + u' '))
                throw DbError(
                    what + QStringLiteral(": o campo ") + column->name + QStringLiteral(" aparece duas vezes"));
        assignments << column->name + QStringLiteral(" = ?");
        bound << boundValue(*column, entry.value);
    }
    bound << printId;
    return execByKey(db, what,
        QStringLiteral("update Impressao set ") + assignments.join(QStringLiteral(", "))
            + QStringLiteral(" where Print_Id = ?"),
        bound);
}

} // namespace olm
