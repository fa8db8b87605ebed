#include "master_model.h"

#include <QDate>
#include <QSqlQuery>
#include <QSqlRecord>

namespace olm {

namespace {

bool isNull(const QVariant& value)
{
    return value.isNull() || !value.isValid();
}

QString lookupName(const QList<std::pair<QVariant, QString>>& texts, const QVariant& key)
{
    if (isNull(key))
        return {};
    for (const auto& [value, name] : texts)
        if (value.toString() == key.toString())
            return name;
    return {};
}

} // namespace

MasterModel::MasterModel(MasterTable table, const QString& connectionName, QObject* parent)
    : QAbstractTableModel(parent)
    , m_def(masterTable(table))
    , m_connectionName(connectionName)
{
    setObjectName(m_def.query);
}

QSqlDatabase MasterModel::database() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

int MasterModel::fieldIndex(const QString& name) const
{
    for (qsizetype i = 0; i < m_def.columns.size(); ++i)
        if (m_def.columns[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

void MasterModel::setLookupTexts(const QString& keyField, const QList<std::pair<QVariant, QString>>& texts)
{
    const int column = fieldIndex(keyField);
    if (column < 0)
        return;
    m_lookups.insert(column, texts);
    if (!m_stored.isEmpty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), { Qt::DisplayRole });
}

QList<std::pair<QVariant, QString>> MasterModel::lookupTexts(const QString& keyField) const
{
    return m_lookups.value(fieldIndex(keyField));
}

bool MasterModel::select()
{
    if (m_state != State::Browse)
        return false;
    QList<QVariantList> rows;
    const bool prices = m_def.table == MasterTable::Custo;
    if (!prices || !m_printer.isEmpty()) {
        try {
            QSqlQuery q(database());
            q.setForwardOnly(true);
            // NUMERIC arrives from PostgreSQL as its exact text instead of a float.
            q.setNumericalPrecisionPolicy(QSql::HighPrecision);
            if (!q.prepare(m_def.selectText))
                throw DbError(m_def.query, q);
            if (prices)
                q.addBindValue(m_printer);
            if (!q.exec())
                throw DbError(m_def.query, q);
            const QSqlRecord record = q.record();
            QList<int> source;
            for (const MasterColumn& column : m_def.columns) {
                const int at = column.type == MasterType::Lookup ? -1 : record.indexOf(column.name);
                if (at < 0 && column.type != MasterType::Lookup)
                    throw DbError(m_def.query + QStringLiteral(": o resultado não tem o campo ") + column.name);
                source << at;
            }
            while (q.next()) {
                QVariantList row;
                for (qsizetype i = 0; i < m_def.columns.size(); ++i)
                    row << (source[i] < 0 ? QVariant() : masterValueFromSql(m_def.columns[i].type, q.value(source[i])));
                rows << row;
            }
            if (q.lastError().isValid())
                throw DbError(m_def.query, q);
        } catch (const DbError& error) {
            emit failed(error);
            return false;
        }
    }
    beginResetModel();
    m_stored = rows;
    m_buffer.clear();
    m_editRow = -1;
    m_refreshPending = false;
    endResetModel();
    return true;
}

bool MasterModel::refresh()
{
    return post() && select();
}

void MasterModel::refreshWhenIdle()
{
    if (m_state == State::Browse)
        select();
    else
        m_refreshPending = true;
}

void MasterModel::setState(State state, int row)
{
    const bool changed = state != m_state || row != m_editRow;
    m_state = state;
    m_editRow = state == State::Browse ? -1 : row;
    if (changed)
        emit stateChanged();
    // The re-run waits for the event loop: the post or cancel that ends an edit may come from
    // inside a view's own handler (a row change), which a reset must not pull the rows from
    // under.
    if (state == State::Browse && m_refreshPending) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_state == State::Browse && m_refreshPending)
                    select();
            },
            Qt::QueuedConnection);
    }
}

void MasterModel::emitRow(int row)
{
    if (row >= 0 && row < rowCount())
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

bool MasterModel::edit(int row)
{
    if (row < 0 || row >= rowCount() || m_def.table == MasterTable::Impressora)
        return false;
    if (m_state != State::Browse && m_editRow == row)
        return true;
    if (m_state != State::Browse && !post())
        return false;
    if (const auto refusal = editRefusal(m_def.table, m_stored[row])) {
        emit refused(*refusal);
        return false;
    }
    m_buffer = m_stored[row];
    setState(State::Edit, row);
    return true;
}

bool MasterModel::insert(int row)
{
    if (m_def.table == MasterTable::Impressora)
        return false;
    if (m_def.table == MasterTable::Custo && m_printer.isEmpty())
        return false;
    if (m_state != State::Browse && !post())
        return false;
    if (m_state != State::Browse)
        return false;
    if (row < 0 || row > rowCount())
        row = rowCount();
    QVariantList fresh(m_def.columns.size());
    // A new price belongs to the printer shown; a new user is active.
    if (m_def.table == MasterTable::Custo)
        fresh[fieldIndex(QStringLiteral("Print_Name"))] = m_printer;
    if (m_def.table == MasterTable::Usuario)
        fresh[fieldIndex(QStringLiteral("Usuario_Ativo"))] = QStringLiteral("S");
    beginInsertRows(QModelIndex(), row, row);
    m_stored.insert(row, QVariantList(m_def.columns.size()));
    endInsertRows();
    m_buffer = fresh;
    setState(State::Insert, row);
    emitRow(row);
    return true;
}

bool MasterModel::validateRow()
{
    for (qsizetype i = 0; i < m_def.columns.size(); ++i) {
        const MasterColumn& column = m_def.columns[i];
        if (!column.required || column.type == MasterType::Lookup)
            continue;
        if (m_def.keyGenerated && column.name == m_def.keyColumn)
            continue;
        const QVariant& v = m_buffer[i];
        if (isNull(v) || (column.type == MasterType::Text && v.toString().isEmpty())) {
            emit invalid({ MasterProblem::Required, column.name, {} });
            return false;
        }
    }
    if (m_def.table == MasterTable::Custo) {
        const int paper = fieldIndex(QStringLiteral("dmPaperSize"));
        const bool paperChanged = m_state == State::Insert || m_buffer[paper] != m_stored[m_editRow][paper];
        if (paperChanged) {
            try {
                const QVariant except = m_state == State::Insert ? QVariant() : keyAt(m_editRow);
                if (paperPriced(database(), m_printer, m_buffer[paper], except)) {
                    QString name = lookupName(m_lookups.value(paper), m_buffer[paper]);
                    if (name.isEmpty())
                        name = m_buffer[paper].toString();
                    emit invalid({ MasterProblem::DuplicatePaper, QStringLiteral("dmPaperSize"), name });
                    return false;
                }
            } catch (const DbError& error) {
                emit failed(error);
                return false;
            }
        }
    }
    return true;
}

bool MasterModel::post()
{
    if (m_state == State::Browse)
        return true;
    const int row = m_editRow;
    if (!validateRow())
        return false;
    try {
        if (m_state == State::Insert) {
            const QVariant key = insertMasterRow(database(), m_def.table, m_buffer);
            m_buffer[fieldIndex(m_def.keyColumn)] = key;
        } else if (!updateMasterRow(database(), m_def.table, m_stored[row], m_buffer)) {
            emit invalid({ MasterProblem::RowGone, m_def.keyColumn,
                m_stored[row].value(fieldIndex(m_def.keyColumn)).toString() });
            return false;
        }
    } catch (const DbError& error) {
        emit failed(error);
        return false;
    }
    // A new row stays where it was typed, with its key; the query's order takes it at the
    // next re-run.
    m_stored[row] = m_buffer;
    m_buffer.clear();
    setState(State::Browse, row);
    emitRow(row);
    emit posted();
    return true;
}

void MasterModel::cancel()
{
    if (m_state == State::Browse)
        return;
    const int row = m_editRow;
    if (m_state == State::Insert) {
        beginRemoveRows(QModelIndex(), row, row);
        m_stored.removeAt(row);
        endRemoveRows();
    }
    const bool edited = m_state == State::Edit;
    m_buffer.clear();
    setState(State::Browse, -1);
    if (edited)
        emitRow(row);
}

bool MasterModel::remove(int row)
{
    if (row < 0 || row >= rowCount())
        return false;
    if (m_state == State::Insert && m_editRow == row) {
        cancel();
        return true;
    }
    if (const auto refusal = deleteRefusal(m_def.table, m_stored[row])) {
        emit refused(*refusal);
        return false;
    }
    // The row's own pending changes go with it; another row's are posted first.
    if (m_state != State::Browse && m_editRow != row && !post())
        return false;
    row = m_state == State::Browse ? row : m_editRow;
    const QVariantList stored = m_stored[row];
    try {
        if (!deleteMasterRow(database(), m_def.table, stored))
            emit invalid(
                { MasterProblem::RowGone, m_def.keyColumn, stored.value(fieldIndex(m_def.keyColumn)).toString() });
    } catch (const DbError& error) {
        emit failed(error);
        return false;
    }
    m_buffer.clear();
    beginRemoveRows(QModelIndex(), row, row);
    m_stored.removeAt(row);
    endRemoveRows();
    setState(State::Browse, -1);
    return true;
}

QVariant MasterModel::value(int row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return {};
    if (m_state != State::Browse && row == m_editRow)
        return m_buffer.value(column);
    return m_stored[row].value(column);
}

QVariant MasterModel::storedValue(int row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return {};
    return m_stored[row].value(column);
}

QVariant MasterModel::keyAt(int row) const
{
    if (m_state == State::Insert && row == m_editRow)
        return {};
    return storedValue(row, fieldIndex(m_def.keyColumn));
}

int MasterModel::rowOfKey(const QVariant& key) const
{
    if (isNull(key))
        return -1;
    const int column = fieldIndex(m_def.keyColumn);
    for (int row = 0; row < rowCount(); ++row)
        if (!(m_state == State::Insert && row == m_editRow) && m_stored[row].value(column) == key)
            return row;
    return -1;
}

int MasterModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_stored.size());
}

int MasterModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_def.columns.size());
}

QVariant MasterModel::displayText(int row, int column) const
{
    const MasterColumn& def = m_def.columns[column];
    if (def.type == MasterType::Lookup) {
        const int key = fieldIndex(def.lookupKey);
        return lookupName(m_lookups.value(key), value(row, key));
    }
    const QVariant v = value(row, column);
    if (isNull(v))
        return QString();
    if (m_lookups.contains(column)) {
        const QString name = lookupName(m_lookups.value(column), v);
        if (!name.isEmpty())
            return name;
    }
    switch (def.type) {
    case MasterType::Money:
        return priceDisplayText(v.toLongLong());
    case MasterType::Date:
        return v.toDate().toString(QStringLiteral("dd/MM/yyyy"));
    default:
        return v.toString();
    }
}

QVariant MasterModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const int row = index.row();
    const int column = index.column();
    const MasterColumn& def = m_def.columns[column];
    const bool flag = m_def.table == MasterTable::Usuario && def.name == QLatin1String("Usuario_Ativo");
    switch (role) {
    case Qt::DisplayRole:
        return flag ? QVariant() : displayText(row, column);
    case Qt::EditRole: {
        if (def.type == MasterType::Lookup)
            return value(row, fieldIndex(def.lookupKey));
        const QVariant v = value(row, column);
        if (def.type == MasterType::Money)
            return isNull(v) ? QString() : priceEditText(v.toLongLong());
        return v;
    }
    case Qt::CheckStateRole:
        if (flag)
            return value(row, column).toString() == QLatin1String("S") ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::TextAlignmentRole:
        if (def.type == MasterType::Money)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

bool MasterModel::setCell(int row, int column, const QVariant& given)
{
    const MasterColumn& def = m_def.columns[column];
    QVariant v = given;
    switch (def.type) {
    case MasterType::Lookup: {
        // Choosing a name writes its key.
        const int key = fieldIndex(def.lookupKey);
        if (isNull(v) || v.toString().isEmpty()) {
            m_buffer[key] = QVariant();
        } else {
            bool ok = false;
            const int code = v.toString().toInt(&ok);
            if (!ok) {
                emit invalid({ MasterProblem::BadNumber, def.name, v.toString() });
                return false;
            }
            m_buffer[key] = code;
        }
        emitRow(row);
        return true;
    }
    case MasterType::Text: {
        const QString text = isNull(v) ? QString() : v.toString();
        if (text.size() > def.width) {
            emit invalid({ MasterProblem::TooLong, def.name, text });
            return false;
        }
        // An emptied cell is no value; a required one is caught when the row is posted.
        v = text.isEmpty() ? QVariant() : QVariant(text);
        break;
    }
    case MasterType::Integer: {
        if (!isNull(v) && !v.toString().isEmpty()) {
            bool ok = false;
            const int number = v.toString().trimmed().toInt(&ok);
            if (!ok) {
                emit invalid({ MasterProblem::BadNumber, def.name, v.toString() });
                return false;
            }
            v = number;
        } else {
            v = QVariant();
        }
        break;
    }
    case MasterType::Date: {
        if (v.metaType().id() == QMetaType::QString) {
            const QString text = v.toString().trimmed();
            const QDate date = QDate::fromString(text, QStringLiteral("dd/MM/yyyy"));
            if (!text.isEmpty() && !date.isValid()) {
                emit invalid({ MasterProblem::BadDate, def.name, text });
                return false;
            }
            v = date.isValid() ? QVariant(date) : QVariant();
        } else if (!isNull(v)) {
            v = v.toDate().isValid() ? QVariant(v.toDate()) : QVariant();
        }
        break;
    }
    case MasterType::Money: {
        if (v.metaType().id() == QMetaType::LongLong) {
            if (v.toLongLong() < 0) {
                emit invalid({ MasterProblem::BadPrice, def.name, QString::number(v.toLongLong()) });
                return false;
            }
            break;
        }
        const PriceText price = readPrice(isNull(v) ? QString() : v.toString());
        if (price.problem) {
            emit invalid({ *price.problem, def.name, v.toString() });
            return false;
        }
        v = price.units ? QVariant::fromValue<qint64>(*price.units) : QVariant();
        break;
    }
    }
    m_buffer[column] = v;
    emitRow(row);
    return true;
}

bool MasterModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || !(flags(index) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable)))
        return false;
    const int row = index.row();
    if (!edit(row))
        return false;
    if (role == Qt::CheckStateRole) {
        const bool on = value.toInt() == Qt::Checked;
        m_buffer[index.column()] = on ? QStringLiteral("S") : QStringLiteral("N");
        emitRow(row);
        return true;
    }
    if (role != Qt::EditRole)
        return false;
    return setCell(row, index.column(), value);
}

Qt::ItemFlags MasterModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (m_def.table == MasterTable::Impressora)
        return flags;
    const MasterColumn& def = m_def.columns[index.column()];
    const bool newRow = m_state == State::Insert && index.row() == m_editRow;
    // A user's name is the key of the row: it is given once, when the row is new.
    const bool readOnly = def.readOnly && !(newRow && def.name == m_def.keyColumn && !m_def.keyGenerated);
    if (readOnly)
        return flags;
    if (m_def.table == MasterTable::Usuario && def.name == QLatin1String("Usuario_Ativo"))
        return flags | Qt::ItemIsUserCheckable;
    return flags | Qt::ItemIsEditable;
}

QVariant MasterModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columnCount())
        return m_titles.value(section, m_def.columns[section].name);
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool MasterModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role)
{
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::EditRole) || section < 0
        || section >= columnCount())
        return false;
    m_titles.insert(section, value.toString());
    emit headerDataChanged(orientation, section, section);
    return true;
}

bool MasterModel::insertRows(int row, int count, const QModelIndex& parent)
{
    if (parent.isValid() || count != 1)
        return false;
    return insert(row);
}

bool MasterModel::removeRows(int row, int count, const QModelIndex& parent)
{
    if (parent.isValid() || count < 1)
        return false;
    for (int i = 0; i < count; ++i)
        if (!remove(row))
            return false;
    return true;
}

} // namespace olm
