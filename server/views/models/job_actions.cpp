#include "job_actions.h"

#include "job_view_rows.h"

namespace olm {

ActionOutcome markDelivered(JobGridModel& model, const QSqlDatabase& db, int row)
{
    const int printId = model.printIdAt(row);
    if (printId == 0)
        return ActionOutcome::Nothing;
    if (olm::markDelivered(db, printId) == RowWrite::RowNotFound)
        return ActionOutcome::RowGone;
    model.setDelivered(printId);
    return ActionOutcome::Done;
}

ActionOutcome deleteJob(JobGridModel& model, const QSqlDatabase& db, int row)
{
    const int printId = model.printIdAt(row);
    if (printId == 0)
        return ActionOutcome::Nothing;
    return olm::deleteJob(db, printId) == RowWrite::Written ? ActionOutcome::Done : ActionOutcome::RowGone;
}

ActionOutcome updateJob(JobGridModel& model, const QSqlDatabase& db, int row, const QList<JobColumnValue>& changes)
{
    const int printId = model.printIdAt(row);
    if (printId == 0 || changes.isEmpty())
        return ActionOutcome::Nothing;
    if (olm::updateJob(db, printId, changes) == RowWrite::RowNotFound)
        return ActionOutcome::RowGone;
    // Read back, so that the cost follows a changed printer, paper or page count.
    model.replaceRows(printId, readJobViewRows(db, printId));
    return ActionOutcome::Done;
}

int locateRow(
    const JobGridModel& model, int column, const QString& value, MatchType match, bool caseSensitive, int from)
{
    if (column < 0 || column >= model.columnCount())
        return -1;
    const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (int row = std::max(from, 0); row < model.rowCount(); ++row) {
        const QString text = model.text(row, column);
        bool found = false;
        switch (match) {
        case MatchType::Exact:
            found = text.compare(value, cs) == 0;
            break;
        case MatchType::Beginning:
            found = text.startsWith(value, cs);
            break;
        case MatchType::Anywhere:
            found = text.contains(value, cs);
            break;
        }
        if (found)
            return row;
    }
    return -1;
}

} // namespace olm
