#pragma once

// The monitor's dialog service: the shared boxes in plain English, as the program reads no
// language file.

#include "dialog_boxes.h"

namespace olm {

class MonitorDialogs : public DialogBoxes {
public:
    MonitorDialogs();
};

} // namespace olm
