#pragma once

// The manager's dialog service: the shared message and input boxes, worded by the dialog
// layer's built-in texts (resource_texts.h) as they read at the moment a box opens: the
// toolkit's English until the language at start or a switch replaces them
// (translateStandardTexts).

#include "dialog_boxes.h"

#include <QString>

namespace olm {

class QtDialogs : public DialogBoxes {
public:
    QtDialogs();

    // The caption of a kind and the label of a button as the next box shows them.
    static QString caption(DialogKind kind);
    static QString buttonText(DialogButton button);
};

} // namespace olm
