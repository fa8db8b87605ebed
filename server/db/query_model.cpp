#include "query_model.h"

#include "db_error.h"
#include "sql_values.h"

#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

namespace olm {

namespace {

QMetaType metaTypeOf(FieldKind kind)
{
    switch (kind) {
    case FieldKind::Text:
        return QMetaType::fromType<QString>();
    case FieldKind::Integer:
        return QMetaType::fromType<int>();
    case FieldKind::Float:
    case FieldKind::Money:
        return QMetaType::fromType<double>();
    case FieldKind::Date:
        return QMetaType::fromType<QDate>();
    case FieldKind::DateTime:
        return QMetaType::fromType<QDateTime>();
    }
    return QMetaType();
}

QVariant boundValue(const QueryDef& def, const QueryParam& param, const QVariant& value)
{
    const QString wrongType = def.name + QStringLiteral(": parâmetro ") + param.name;
    if (param.kind == ParamKind::Text) {
        if (value.isNull())
            return QVariant();
        if (value.metaType().id() != QMetaType::QString)
            throw DbError(wrongType + QStringLiteral(" deve ser um texto"));
        return value;
    }
    // A date given as text would be read in some date order or other; only a real date is
    // taken.
    QDate date;
    if (value.metaType().id() == QMetaType::QDate)
        date = value.toDate();
    else if (value.metaType().id() == QMetaType::QDateTime)
        date = value.toDateTime().date();
    if (!date.isValid())
        throw DbError(wrongType + QStringLiteral(" deve ser uma data válida"));
    return sqlDate(date);
}

int recordIndex(const QSqlRecord& record, const QString& name)
{
    for (int i = 0; i < record.count(); ++i)
        if (record.fieldName(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace

QueryModel::QueryModel(QObject* parent)
    : QSqlQueryModel(parent)
{
}

void QueryModel::run(const QSqlDatabase& db, const QString& name, const QVariantList& params)
{
    clear();
    const QueryDef* def = findQuery(name);
    if (!def)
        throw DbError(QStringLiteral("Consulta desconhecida: ") + name);
    if (params.size() != def->params.size())
        throw DbError(def->name + QStringLiteral(": espera ") + QString::number(def->params.size())
            + QStringLiteral(" parâmetros, recebeu ") + QString::number(params.size()));

    QSqlQuery query(db);
    // NUMERIC arrives from PostgreSQL as its exact text instead of a float.
    query.setNumericalPrecisionPolicy(QSql::HighPrecision);
    if (!query.prepare(def->text))
        throw DbError(def->name, query);
    for (qsizetype i = 0; i < params.size(); ++i)
        query.bindValue(static_cast<int>(i), boundValue(*def, def->params[i], params[i]));
    if (!query.exec())
        throw DbError(def->name, query);

    const QSqlRecord record = query.record();
    QList<int> sourceColumns;
    QStringList names;
    for (const QueryField& field : def->fields) {
        const int column = recordIndex(record, field.name);
        if (column < 0)
            throw DbError(def->name + QStringLiteral(": o resultado não tem o campo ") + field.name);
        sourceColumns << column;
        names << field.name;
    }
    if (def->cost != CostShape::None)
        names << kCalcCusto;

    m_def = def;
    m_fieldNames = names;
    m_sourceColumns = sourceColumns;
    m_colorColumn = recordIndex(record, QStringLiteral("Print_Color"));
    m_pagesColumn = recordIndex(record, QStringLiteral("Print_Pages"));
    m_monoColumn = recordIndex(record, QStringLiteral("Custo_Mono"));
    m_colourPriceColumn = recordIndex(record, QStringLiteral("Custo_Color"));

    setQuery(std::move(query));
    while (canFetchMore())
        fetchMore();
    if (lastError().isValid()) {
        const QSqlError error = lastError();
        clear();
        throw DbError(name, error);
    }
}

int QueryModel::fieldIndex(const QString& name) const
{
    for (qsizetype i = 0; i < m_fieldNames.size(); ++i)
        if (m_fieldNames[i].compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

QVariant QueryModel::sourceValue(int row, int sourceColumn) const
{
    if (sourceColumn < 0)
        return QVariant();
    return QSqlQueryModel::data(createIndex(row, sourceColumn), Qt::DisplayRole);
}

QVariant QueryModel::costOf(int row) const
{
    const QVariant color = sourceValue(row, m_colorColumn);
    const QVariant mono = sourceValue(row, m_monoColumn);
    const QVariant colourPrice = sourceValue(row, m_colourPriceColumn);
    if (m_def->cost == CostShape::Summary)
        return summaryCost(color, mono, colourPrice);
    return jobCost(color, sourceValue(row, m_pagesColumn), mono, colourPrice);
}

QVariant QueryModel::value(int row, int column) const
{
    if (!m_def || row < 0 || row >= rowCount() || column < 0 || column >= m_fieldNames.size())
        return QVariant();
    if (column == m_sourceColumns.size())
        return costOf(row);
    return shapedField(m_def->fields[column].kind, sourceValue(row, m_sourceColumns[column]), MoneyShape::Amount);
}

QVariant QueryModel::value(int row, const QString& field) const
{
    return value(row, fieldIndex(field));
}

QSqlRecord QueryModel::record() const
{
    QSqlRecord fields;
    if (!m_def)
        return fields;
    for (const QueryField& field : m_def->fields)
        fields.append(QSqlField(field.name, metaTypeOf(field.kind)));
    if (m_def->cost != CostShape::None)
        fields.append(QSqlField(kCalcCusto, QMetaType::fromType<double>()));
    return fields;
}

QSqlRecord QueryModel::record(int row) const
{
    QSqlRecord values = record();
    for (int column = 0; column < values.count(); ++column)
        values.setValue(column, value(row, column));
    return values;
}

void QueryModel::clear()
{
    QSqlQueryModel::clear();
    m_def = nullptr;
    m_fieldNames.clear();
    m_sourceColumns.clear();
    m_colorColumn = m_pagesColumn = m_monoColumn = m_colourPriceColumn = -1;
}

int QueryModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_fieldNames.size());
}

QVariant QueryModel::data(const QModelIndex& item, int role) const
{
    if (!item.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    return value(item.row(), item.column());
}

QVariant QueryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        if (section < 0 || section >= m_fieldNames.size())
            return QVariant();
        return m_titles.value(section, m_fieldNames[section]);
    }
    return QSqlQueryModel::headerData(section, orientation, role);
}

bool QueryModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role)
{
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::EditRole) || section < 0)
        return QSqlQueryModel::setHeaderData(section, orientation, value, role);
    m_titles.insert(section, value);
    emit headerDataChanged(orientation, section, section);
    return true;
}

} // namespace olm
