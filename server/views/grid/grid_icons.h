#pragma once

// The pictures of the job views' tool buttons and of the record view's navigator, drawn
// here so that they look the same on every desktop, icon theme or none.

#include <QIcon>

namespace olm::icons {

enum class Glyph {
    Mark, // check mark: delivered
    Refresh,
    Export, // spreadsheet
    Delete,
    RecordView,
    Locate,
    Filter,
    First,
    Prior,
    Next,
    Last,
    Edit,
    Post,
    Cancel,
    PriorPage,
    NextPage,
    Insert, // a plus: a new row
    SaveChart, // a disk
};

QIcon icon(Glyph glyph);

} // namespace olm::icons
