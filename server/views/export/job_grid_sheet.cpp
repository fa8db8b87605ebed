#include "job_grid_sheet.h"

#include "job_grid_model.h"

namespace olm {

JobGridSheet::JobGridSheet(const JobGridModel& model, QList<int> columns)
    : m_model(model)
    , m_columns(std::move(columns))
{
}

QString JobGridSheet::title(int column) const
{
    return m_model.title(m_columns[column]);
}

int JobGridSheet::width(int column) const
{
    return m_model.column(m_columns[column]).width;
}

int JobGridSheet::rowCount() const
{
    return m_model.rowCount();
}

SheetCell JobGridSheet::cell(int row, int column) const
{
    const int c = m_columns[column];
    const QVariant value = m_model.value(row, c);
    SheetCell cell;
    if (value.isNull())
        return cell;
    switch (m_model.column(c).kind) {
    case ColumnKind::Integer:
        cell.kind = SheetCell::Kind::Number;
        cell.number = value.toInt();
        break;
    case ColumnKind::Money:
        cell.kind = SheetCell::Kind::Number;
        cell.number = value.toDouble();
        cell.decimals = 2;
        break;
    case ColumnKind::Date:
        cell.kind = SheetCell::Kind::Date;
        cell.date = value.toDate();
        cell.text = m_model.text(row, c);
        break;
    case ColumnKind::Time:
        cell.kind = SheetCell::Kind::Time;
        cell.time = value.toTime();
        cell.text = m_model.text(row, c);
        break;
    case ColumnKind::Text:
    case ColumnKind::Flag:
        cell.kind = SheetCell::Kind::Text;
        cell.text = value.toString();
        if (cell.text.isEmpty())
            cell.kind = SheetCell::Kind::Empty;
        break;
    }
    return cell;
}

} // namespace olm
