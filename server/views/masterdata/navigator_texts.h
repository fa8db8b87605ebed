#pragma once

// The grid toolkit's own texts that the master-data grids show: the navigator's hints and
// the delete confirmation, in the three interface languages. They belong to the toolkit
// rather than to a form, so they come from here and not from a form language file; a
// language outside the three keeps the Portuguese of the design.

#include <QString>

namespace olm {

struct NavigatorTexts {
    QString prior;
    QString next;
    QString insert;
    QString remove;
    QString edit;
    QString post;
    QString cancel;
    QString refresh;
    QString deleteQuestion; // asked before a row is deleted, with OK and Cancel
};

NavigatorTexts navigatorTexts(const QString& language);

} // namespace olm
