#include "job_grid_model.h"

#include "job_formats.h"
#include "plain_text.h"

namespace olm {

JobGridModel::JobGridModel(JobGrid grid, const QString& connectionName, QObject* parent)
    : QAbstractTableModel(parent)
    , m_def(jobGridDef(grid))
    , m_loader(connectionName)
    , m_languageTitles(m_def.columns.size())
    , m_layoutTitles(m_def.columns.size())
{
    setObjectName(m_def.queryName);
    connect(&m_loader, &JobLoader::papersRead, this, [this](quint64 ticket, const QHash<int, QString>& names) {
        if (ticket == m_ticket)
            m_pendingPapers = names;
    });
    connect(&m_loader, &JobLoader::batchRead, this, &JobGridModel::onBatch);
    connect(&m_loader, &JobLoader::finished, this, &JobGridModel::onFinished);
    connect(&m_loader, &JobLoader::failed, this, &JobGridModel::onFailed);
}

JobGridModel::~JobGridModel() = default;

int JobGridModel::columnOf(const QString& name) const
{
    for (qsizetype c = 0; c < m_def.columns.size(); ++c)
        if (m_def.columns[c].name.compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(c);
    return -1;
}

QString JobGridModel::title(int column) const
{
    if (column < 0 || column >= m_def.columns.size())
        return QString();
    if (!m_languageTitles[column].isEmpty())
        return m_languageTitles[column];
    if (!m_layoutTitles[column].isEmpty())
        return m_layoutTitles[column];
    return m_def.columns[column].caption;
}

void JobGridModel::setDisplayLabel(const QString& field, const QString& label)
{
    const int column = columnOf(field);
    if (column < 0)
        return;
    m_languageTitles[column] = label;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

void JobGridModel::setLayoutTitle(int column, const QString& title)
{
    if (column < 0 || column >= m_def.columns.size())
        return;
    m_layoutTitles[column] = title;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

void JobGridModel::load(const QVariantList& params)
{
    m_ticket = m_loader.start(m_def.queryName, params);
    m_loading = true;
    m_firstBatchSeen = false;
    m_pendingPapers.clear();
}

void JobGridModel::replaceAll(QList<JobViewRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    m_papers = m_pendingPapers;
    rebuildVisible();
    endResetModel();
}

void JobGridModel::onBatch(quint64 ticket, const QList<JobViewRow>& rows)
{
    if (ticket != m_ticket)
        return;
    if (!m_firstBatchSeen) {
        m_firstBatchSeen = true;
        replaceAll(rows);
        return;
    }
    const int firstSource = static_cast<int>(m_rows.size());
    QList<int> shown;
    m_rows.append(rows);
    for (int s = firstSource; s < m_rows.size(); ++s)
        if (m_filter.isEmpty() || m_filter.accepts(*this, s))
            shown << s;
    if (shown.isEmpty())
        return;
    const int first = static_cast<int>(m_visible.size());
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(shown.size()) - 1);
    for (int s : shown) {
        const int row = static_cast<int>(m_visible.size());
        m_visible << s;
        m_firstShownRow.insert(m_rows[s].printId, m_firstShownRow.value(m_rows[s].printId, row));
    }
    endInsertRows();
}

void JobGridModel::onFinished(quint64 ticket)
{
    if (ticket != m_ticket)
        return;
    if (!m_firstBatchSeen)
        replaceAll({});
    m_loading = false;
    emit loadFinished();
}

void JobGridModel::onFailed(quint64 ticket, const QString& text, const QSqlError& error)
{
    if (ticket != m_ticket)
        return;
    // What was on show may no longer be true; an empty grid says so.
    replaceAll({});
    m_loading = false;
    emit loadFailed(text, error);
}

void JobGridModel::rebuildVisible()
{
    m_visible.clear();
    m_firstShownRow.clear();
    for (int s = 0; s < m_rows.size(); ++s) {
        if (!m_filter.isEmpty() && !m_filter.accepts(*this, s))
            continue;
        const int row = static_cast<int>(m_visible.size());
        m_visible << s;
        if (!m_firstShownRow.contains(m_rows[s].printId))
            m_firstShownRow.insert(m_rows[s].printId, row);
    }
}

int JobGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_visible.size());
}

int JobGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_def.columns.size());
}

QVariant JobGridModel::sourceValue(int sourceRow, int column) const
{
    if (sourceRow < 0 || sourceRow >= m_rows.size() || column < 0 || column >= m_def.columns.size())
        return QVariant();
    const GridColumn& c = m_def.columns[column];
    const JobViewRow& row = m_rows[sourceRow];
    if (c.lookup) {
        if (row.isNull(JobField::dmPaperSize))
            return QVariant();
        const auto found = m_papers.constFind(row.paperSize);
        if (found == m_papers.constEnd())
            return QVariant();
        return found->left(kLookupPaperWidth);
    }
    const QVariant value = row.value(c.source);
    if (c.kind == ColumnKind::Time && !value.isNull())
        return value.toDateTime().time();
    return value;
}

QString JobGridModel::sourceText(int sourceRow, int column) const
{
    const QVariant value = sourceValue(sourceRow, column);
    if (value.isNull())
        return QString();
    switch (m_def.columns[column].kind) {
    case ColumnKind::Date:
        return formatDate(value.toDate());
    case ColumnKind::Time:
        return formatTime(value.toTime());
    case ColumnKind::Money:
        return formatAmount(value.toDouble());
    case ColumnKind::Integer:
        return QString::number(value.toInt());
    case ColumnKind::Text:
    case ColumnKind::Flag:
        return value.toString();
    }
    return QString();
}

QVariant JobGridModel::value(int row, int column) const
{
    if (row < 0 || row >= m_visible.size())
        return QVariant();
    return sourceValue(m_visible[row], column);
}

QString JobGridModel::text(int row, int column) const
{
    if (row < 0 || row >= m_visible.size())
        return QString();
    return sourceText(m_visible[row], column);
}

int JobGridModel::printIdAt(int row) const
{
    if (row < 0 || row >= m_visible.size())
        return 0;
    return m_rows[m_visible[row]].printId;
}

int JobGridModel::rowOfPrintId(int printId) const
{
    return m_firstShownRow.value(printId, -1);
}

QVariant JobGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_visible.size() || index.column() >= m_def.columns.size())
        return QVariant();
    const GridColumn& c = m_def.columns[index.column()];
    switch (role) {
    case Qt::DisplayRole:
        if (c.checkBox)
            return QVariant();
        if (c.kind == ColumnKind::Money)
            return value(index.row(), index.column());
        return text(index.row(), index.column());
    case Qt::CheckStateRole:
        if (!c.checkBox)
            return QVariant();
        // "S" exactly is checked; "N", any other letter and NULL are not.
        return value(index.row(), index.column()).toString() == u"S" ? Qt::Checked : Qt::Unchecked;
    case Qt::TextAlignmentRole:
        if (c.kind == ColumnKind::Integer || c.kind == ColumnKind::Money)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ToolTipRole:
        if (c.source == JobField::Print_Document)
            return plainToolTip(text(index.row(), index.column()));
        return QVariant();
    case PrintIdRole:
        return printIdAt(index.row());
    case ValueRole:
        return value(index.row(), index.column());
    default:
        return QVariant();
    }
}

QVariant JobGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return title(section);
    if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole)
        return QVariant(Qt::AlignCenter);
    return QVariant();
}

Qt::ItemFlags JobGridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Read-only: no editing, and check boxes that show a state without taking clicks.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void JobGridModel::emitRowChanged(int sourceRow)
{
    const int row = static_cast<int>(m_visible.indexOf(sourceRow));
    if (row >= 0)
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void JobGridModel::setDelivered(int printId)
{
    for (int s = 0; s < m_rows.size(); ++s) {
        if (m_rows[s].printId != printId)
            continue;
        m_rows[s].entregue = QStringLiteral("S");
        m_rows[s].setNull(JobField::Print_Entregue, false);
        emitRowChanged(s);
    }
}

void JobGridModel::replaceRows(int printId, const QList<JobViewRow>& rows)
{
    QList<int> sources;
    for (int s = 0; s < m_rows.size(); ++s)
        if (m_rows[s].printId == printId)
            sources << s;
    if (rows.isEmpty()) {
        beginResetModel();
        for (qsizetype i = sources.size() - 1; i >= 0; --i)
            m_rows.removeAt(sources[i]);
        rebuildVisible();
        endResetModel();
        return;
    }
    // The rows stay where they were; a price row added or removed meanwhile is seen at the
    // next refresh.
    for (qsizetype i = 0; i < sources.size() && i < rows.size(); ++i) {
        m_rows[sources[i]] = rows[i];
        emitRowChanged(sources[i]);
    }
}

void JobGridModel::setFilter(const JobFilter& filter)
{
    beginResetModel();
    m_filter = filter;
    rebuildVisible();
    endResetModel();
}

} // namespace olm
