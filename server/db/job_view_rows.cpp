#include "job_view_rows.h"

#include "cost.h"
#include "db_error.h"
#include "queries.h"
#include "sql_values.h"

#include <QSqlError>
#include <QSqlRecord>
#include <array>

namespace olm {

namespace {

const std::array<const char*, kJobFieldCount> kFieldNames { "Print_Data", "Print_Hora", "Print_Document", "Usuario_Id",
    "Print_Pages", "Computer_Id", "Print_Color", "Print_Entregue", "Print_Name", "Print_Drive", "Print_Id",
    "Projeto_Id", "dmPaperSize", "Print_Duplex", "Print_PaperLength", "Print_PaperWidth", "Print_Port", "Custo_Mono",
    "Custo_Color", "calc_Custo" };

// The head the three view queries share, for reading back one row.
const QString kRowById
    = QStringLiteral("select  Impressao.*, CustoImpressao.Custo_Mono, CustoImpressao.Custo_Color   \n"
                     "from Impressao\n"
                     "left join CustoImpressao on (Impressao.Print_Name = CustoImpressao.Print_Name \n"
                     "AND Impressao.dmPaperSize = CustoImpressao.dmPaperSize)\n"
                     "where Impressao.Print_Id = :Print_Id\n"
                     "order by CustoImpressao.Custo_Id");

bool isJobView(const QString& name)
{
    return name == u"SQL_Controle" || name == u"SQL_Impressao" || name == u"SQL_Data";
}

int recordIndex(const QSqlRecord& record, const char* name)
{
    const QString wanted = QString::fromLatin1(name);
    for (int i = 0; i < record.count(); ++i)
        if (record.fieldName(i).compare(wanted, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant boundParam(const QString& queryName, const QueryParam& param, const QVariant& value)
{
    if (param.kind == ParamKind::Text) {
        if (!value.isNull() && value.metaType().id() != QMetaType::QString)
            throw DbError(
                queryName + QStringLiteral(": parâmetro ") + param.name + QStringLiteral(" deve ser um texto"));
        return value;
    }
    if (value.metaType().id() != QMetaType::QDate || !value.toDate().isValid())
        throw DbError(
            queryName + QStringLiteral(": parâmetro ") + param.name + QStringLiteral(" deve ser uma data válida"));
    return sqlDate(value.toDate());
}

void mapColumns(const QString& name, const QSqlRecord& record, int* columns)
{
    for (int f = 0; f < kJobFieldCount - 1; ++f) {
        columns[f] = recordIndex(record, kFieldNames[f]);
        if (columns[f] < 0)
            throw DbError(
                name + QStringLiteral(": o resultado não tem o campo ") + QString::fromLatin1(kFieldNames[f]));
    }
}

JobViewRow readRow(const QSqlQuery& query, const int* columns, QSet<QString>* texts)
{
    JobViewRow row;
    auto raw = [&](JobField f) { return query.value(columns[static_cast<int>(f)]); };
    auto text = [&](JobField f, QString& out, bool shared) {
        const QVariant v = raw(f);
        row.setNull(f, v.isNull());
        if (v.isNull())
            return;
        out = v.toString();
        if (shared && texts) {
            auto found = texts->constFind(out);
            if (found != texts->constEnd())
                out = *found;
            else
                texts->insert(out);
        }
    };
    auto integer = [&](JobField f, qint32& out) {
        const QVariant v = raw(f);
        row.setNull(f, v.isNull());
        if (!v.isNull())
            out = v.toInt();
    };
    auto money = [&](JobField f, qint64& out) {
        const auto units = moneyUnits(raw(f));
        row.setNull(f, !units.has_value());
        out = units.value_or(0);
    };

    row.data = dateFromSql(raw(JobField::Print_Data));
    row.setNull(JobField::Print_Data, !row.data.isValid());
    row.hora = dateTimeFromSql(raw(JobField::Print_Hora));
    row.setNull(JobField::Print_Hora, !row.hora.isValid());
    text(JobField::Print_Document, row.document, false);
    text(JobField::Usuario_Id, row.usuario, true);
    integer(JobField::Print_Pages, row.pages);
    text(JobField::Computer_Id, row.computer, true);
    text(JobField::Print_Color, row.color, true);
    text(JobField::Print_Entregue, row.entregue, true);
    text(JobField::Print_Name, row.printName, true);
    text(JobField::Print_Drive, row.drive, true);
    integer(JobField::Print_Id, row.printId);
    integer(JobField::Projeto_Id, row.projeto);
    integer(JobField::dmPaperSize, row.paperSize);
    text(JobField::Print_Duplex, row.duplex, true);
    integer(JobField::Print_PaperLength, row.paperLength);
    integer(JobField::Print_PaperWidth, row.paperWidth);
    text(JobField::Print_Port, row.port, true);
    money(JobField::Custo_Mono, row.monoUnits);
    money(JobField::Custo_Color, row.colourUnits);
    row.cost = jobCost(
        raw(JobField::Print_Color), raw(JobField::Print_Pages), raw(JobField::Custo_Mono), raw(JobField::Custo_Color));
    return row;
}

} // namespace

QString jobFieldName(JobField field)
{
    return QString::fromLatin1(kFieldNames[static_cast<int>(field)]);
}

bool jobFieldByName(const QString& name, JobField* field)
{
    for (int f = 0; f < kJobFieldCount; ++f) {
        if (name.compare(QLatin1String(kFieldNames[f]), Qt::CaseInsensitive) == 0) {
            *field = static_cast<JobField>(f);
            return true;
        }
    }
    return false;
}

void JobViewRow::setNull(JobField field, bool null)
{
    const quint32 bit = 1u << static_cast<int>(field);
    nulls = null ? (nulls | bit) : (nulls & ~bit);
}

QVariant JobViewRow::value(JobField field) const
{
    if (field != JobField::calc_Custo && isNull(field))
        return QVariant();
    switch (field) {
    case JobField::Print_Data:
        return data;
    case JobField::Print_Hora:
        return hora;
    case JobField::Print_Document:
        return document;
    case JobField::Usuario_Id:
        return usuario;
    case JobField::Print_Pages:
        return pages;
    case JobField::Computer_Id:
        return computer;
    case JobField::Print_Color:
        return color;
    case JobField::Print_Entregue:
        return entregue;
    case JobField::Print_Name:
        return printName;
    case JobField::Print_Drive:
        return drive;
    case JobField::Print_Id:
        return printId;
    case JobField::Projeto_Id:
        return projeto;
    case JobField::dmPaperSize:
        return paperSize;
    case JobField::Print_Duplex:
        return duplex;
    case JobField::Print_PaperLength:
        return paperLength;
    case JobField::Print_PaperWidth:
        return paperWidth;
    case JobField::Print_Port:
        return port;
    case JobField::Custo_Mono:
        return moneyFromUnits(monoUnits);
    case JobField::Custo_Color:
        return moneyFromUnits(colourUnits);
    case JobField::calc_Custo:
        return cost;
    }
    return QVariant();
}

JobViewReader::JobViewReader(const QSqlDatabase& db, const QString& queryName, const QVariantList& params)
    : m_name(queryName)
    , m_query(db)
{
    const QueryDef* def = findQuery(queryName);
    if (!def || !isJobView(queryName))
        throw DbError(QStringLiteral("Consulta desconhecida: ") + queryName);
    if (params.size() != def->params.size())
        throw DbError(queryName + QStringLiteral(": espera ") + QString::number(def->params.size())
            + QStringLiteral(" parâmetros, recebeu ") + QString::number(params.size()));
    m_query.setForwardOnly(true);
    // NUMERIC arrives from PostgreSQL as its exact text instead of a float.
    m_query.setNumericalPrecisionPolicy(QSql::HighPrecision);
    if (!m_query.prepare(def->text))
        throw DbError(queryName, m_query.lastError());
    for (qsizetype i = 0; i < params.size(); ++i)
        m_query.bindValue(static_cast<int>(i), boundParam(queryName, def->params[i], params[i]));
    if (!m_query.exec())
        throw DbError(queryName, m_query.lastError());
    mapColumns(queryName, m_query.record(), m_columns);
}

JobViewReader::~JobViewReader() = default;

QList<JobViewRow> JobViewReader::next(int max)
{
    QList<JobViewRow> rows;
    if (!m_query.isActive())
        return rows;
    rows.reserve(max);
    while (rows.size() < max && m_query.next())
        rows << readRow(m_query, m_columns, &m_texts);
    if (rows.size() < max) {
        if (m_query.lastError().isValid())
            throw DbError(m_name, m_query.lastError());
        // The end: let go of the statement, and with it SQLite's read lock.
        m_query.finish();
    }
    return rows;
}

QList<JobViewRow> readJobViewRows(const QSqlDatabase& db, int printId)
{
    const QString what = QStringLiteral("Leitura da impressão");
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.setNumericalPrecisionPolicy(QSql::HighPrecision);
    if (!query.prepare(kRowById))
        throw DbError(what, query.lastError());
    query.bindValue(0, printId);
    if (!query.exec())
        throw DbError(what, query.lastError());
    int columns[kJobFieldCount - 1];
    mapColumns(what, query.record(), columns);
    QList<JobViewRow> rows;
    while (query.next())
        rows << readRow(query, columns, nullptr);
    if (query.lastError().isValid())
        throw DbError(what, query.lastError());
    return rows;
}

QHash<int, QString> paperNames(const QSqlDatabase& db)
{
    const QString what = QStringLiteral("Papel");
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("select dmPaperSize, PaperName from Papel order by ID")))
        throw DbError(what, query.lastError());
    QHash<int, QString> names;
    while (query.next()) {
        if (query.value(0).isNull())
            continue;
        const int code = query.value(0).toInt();
        if (!names.contains(code))
            names.insert(code, query.value(1).toString());
    }
    return names;
}

} // namespace olm
