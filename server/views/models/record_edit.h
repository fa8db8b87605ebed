#pragma once

// What the record view writes: the texts an operator typed for one row, checked against
// the job row's columns and turned into typed values. A text that does not fit (letters in
// a number, a date that does not exist, more characters than the column holds, an empty
// required field) gives no changes at all and a message that names the field.

#include "job_edits.h"
#include "job_grid_model.h"

#include <QList>
#include <QMap>
#include <QString>
#include <optional>

namespace olm {

// Whether the record view lets the column be typed in: the cost, the paper look-up and
// the key are shown only.
bool isEditableColumn(const GridColumn& column);

// typed: model column -> text as typed. Only texts that differ from what the row shows
// become changes; the changes keep the order of the model's columns.
std::optional<QList<JobColumnValue>> recordChanges(
    const JobGridModel& model, int row, const QMap<int, QString>& typed, QString* error);

} // namespace olm
