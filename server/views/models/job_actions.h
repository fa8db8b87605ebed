#pragma once

// The writes of the job views' buttons, by the Print_Id of the row the operator chose, and
// how the grid's model follows each. No dialogs here: the page asks and tells.

#include "job_edits.h"
#include "job_grid_model.h"

#include <QSqlDatabase>

namespace olm {

enum class ActionOutcome {
    Nothing, // no row to act on
    Done,
    RowGone, // another server removed the row: nothing was written
};

// Print_Entregue = "S" on the row's job; the model shows it at once. Throws DbError.
ActionOutcome markDelivered(JobGridModel& model, const QSqlDatabase& db, int row);

// Removes the row's job; the caller refreshes the view. Throws DbError.
ActionOutcome deleteJob(JobGridModel& model, const QSqlDatabase& db, int row);

// Writes the record view's changes to the row's job and shows the row as read back.
// Throws DbError.
ActionOutcome updateJob(JobGridModel& model, const QSqlDatabase& db, int row, const QList<JobColumnValue>& changes);

// The first shown row from `from` on whose text in `column` matches; -1 when none.
int locateRow(
    const JobGridModel& model, int column, const QString& value, MatchType match, bool caseSensitive, int from);

} // namespace olm
