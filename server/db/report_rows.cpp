#include "report_rows.h"

#include "connection.h"
#include "db_error.h"
#include "job_view_rows.h"
#include "sql_values.h"

#include <QAtomicInt>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>

namespace olm {

namespace {

constexpr int kPaperNameWidth = 30;

// Cursor names are per session; a counter keeps two readers on one connection apart.
QString nextCursorName()
{
    static QAtomicInt counter;
    return QStringLiteral("olm_report_rows_%1").arg(counter.fetchAndAddRelaxed(1) + 1);
}

// DECLARE takes no bound parameters, so the period goes in as the driver's own literal.
QString dateLiteral(const QSqlDatabase& db, const QDate& date)
{
    QSqlField field(QString(), QMetaType(QMetaType::QString));
    field.setValue(sqlDate(date));
    return db.driver()->formatValue(field);
}

int columnOf(const QSqlRecord& record, const QString& name)
{
    for (int i = 0; i < record.count(); ++i)
        if (record.fieldName(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace

bool reportQueryHasPaperName(const QString& name)
{
    const QueryDef* def = findQuery(name);
    if (!def)
        return false;
    if (def->cost == CostShape::Job)
        return true;
    return name == QLatin1String("SQL_ImpProjetoR");
}

ReportRowReader::ReportRowReader(
    const QSqlDatabase& db, const QString& name, const QDate& from, const QDate& to, int batch)
    : m_db(db)
    , m_query(db)
    , m_batch(std::max(1, batch))
{
    m_def = findQuery(name);
    if (!m_def || m_def->params.size() != 2)
        throw DbError(QStringLiteral("Consulta de relatório desconhecida: ") + name);
    m_lookupPaper = reportQueryHasPaperName(name);
    if (m_lookupPaper)
        m_papers = paperNames(db);

    m_query.setForwardOnly(true);
    // NUMERIC arrives from PostgreSQL as its exact text instead of a float.
    m_query.setNumericalPrecisionPolicy(QSql::HighPrecision);
    if (!openCursor(from, to)) {
        if (!m_query.prepare(m_def->text))
            throw DbError(m_def->name, m_query);
        m_query.bindValue(0, sqlDate(from));
        m_query.bindValue(1, sqlDate(to));
        if (!m_query.exec())
            throw DbError(m_def->name, m_query);
    }

    const QSqlRecord record = m_query.record();
    for (const QueryField& field : m_def->fields) {
        const int column = columnOf(record, field.name);
        if (column < 0) {
            closeCursor();
            throw DbError(m_def->name + QStringLiteral(": o resultado não tem o campo ") + field.name);
        }
        m_columns << column;
        m_fields << ReportField { field.name, field.kind };
    }
    if (m_def->cost != CostShape::None)
        m_fields << ReportField { kCalcCusto, FieldKind::Money };
    if (m_lookupPaper) {
        m_paperField = fieldIndex(QStringLiteral("dmPaperSize"));
        m_fields << ReportField { kLkPapel, FieldKind::Text };
    }
}

ReportRowReader::~ReportRowReader()
{
    closeCursor();
}

bool ReportRowReader::openCursor(const QDate& from, const QDate& to)
{
    if (engineOf(m_db) != DbEngine::PostgreSQL)
        return false;
    // A transaction already open belongs to someone else: ending it here would end their work.
    // BEGIN inside one only warns, but a savepoint is refused outside one, which tells them apart.
    QSqlQuery probe(m_db);
    if (probe.exec(QStringLiteral("SAVEPOINT olm_report_rows_probe"))) {
        probe.exec(QStringLiteral("RELEASE SAVEPOINT olm_report_rows_probe"));
        return false;
    }
    if (!m_db.transaction())
        return false;
    m_cursor = nextCursorName();
    QString text = m_def->text;
    // The catalogue names the period :datai and :dataf (case varies between queries).
    const QString first = QLatin1Char(':') + m_def->params[0].name;
    const QString last = QLatin1Char(':') + m_def->params[1].name;
    text.replace(first, dateLiteral(m_db, from), Qt::CaseInsensitive);
    text.replace(last, dateLiteral(m_db, to), Qt::CaseInsensitive);
    QSqlQuery declare(m_db);
    if (!declare.exec(QStringLiteral("DECLARE %1 NO SCROLL CURSOR FOR %2").arg(m_cursor, text))) {
        const DbError error(m_def->name, declare);
        closeCursor();
        throw error;
    }
    if (!fetchBatch()) {
        const DbError error(m_def->name, m_query);
        closeCursor();
        throw error;
    }
    return true;
}

bool ReportRowReader::fetchBatch()
{
    m_batchRows = 0;
    return m_query.exec(QStringLiteral("FETCH FORWARD %1 FROM %2").arg(m_batch).arg(m_cursor));
}

void ReportRowReader::closeCursor()
{
    if (m_cursor.isEmpty())
        return;
    m_query.finish();
    // Only read: rolling back ends the transaction and drops the cursor with it.
    m_db.rollback();
    m_cursor.clear();
}

int ReportRowReader::fieldIndex(const QString& name) const
{
    for (qsizetype i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

bool ReportRowReader::next()
{
    bool more = m_query.next();
    if (!more && !m_query.lastError().isValid() && !m_cursor.isEmpty() && m_batchRows == m_batch) {
        // A full batch: the cursor may hold more.
        if (!fetchBatch()) {
            const DbError error(m_def->name, m_query);
            closeCursor();
            throw error;
        }
        more = m_query.next();
    }
    if (!more) {
        if (m_query.lastError().isValid()) {
            const DbError error(m_def->name, m_query.lastError());
            closeCursor();
            throw error;
        }
        closeCursor();
        m_row.clear();
        return false;
    }
    ++m_batchRows;
    m_row.clear();
    for (qsizetype i = 0; i < m_columns.size(); ++i)
        m_row << shapedField(m_def->fields[i].kind, m_query.value(m_columns[i]), MoneyShape::Units);

    if (m_def->cost != CostShape::None) {
        // The cost rule (cost.h) on exact units: "S" alone selects the colour price, a NULL
        // price counts as no cost.
        const QVariant flag = m_row.value(fieldIndex(QStringLiteral("Print_Color")));
        const bool colour = isColourFlag(flag);
        const QVariant price
            = m_row.value(fieldIndex(colour ? QStringLiteral("Custo_Color") : QStringLiteral("Custo_Mono")));
        qint64 units = price.isNull() ? 0 : price.toLongLong();
        if (m_def->cost == CostShape::Job) {
            const QVariant pages = m_row.value(fieldIndex(QStringLiteral("Print_Pages")));
            units *= pages.isNull() ? 0 : pages.toLongLong();
        }
        m_row << QVariant(units);
    }
    if (m_lookupPaper) {
        const QVariant code = m_row.value(m_paperField);
        m_row << (code.isNull() ? QString() : m_papers.value(code.toInt()).left(kPaperNameWidth));
    }
    return true;
}

} // namespace olm
