#pragma once

// Helpers for tests that meet real modal boxes and want to look at windows.

#include <QString>
#include <functional>

class QWidget;

namespace olm::test {

// Acts on the modal box that the code under test is about to open, once it is open: the
// box's own event loop runs the check. Call it before the code that opens the box.
void whenModalOpens(std::function<void(QWidget*)> act);

// With OLM_SCREENSHOT_DIR set, saves what the widget shows as <name>.png there, for a
// person to look at; otherwise does nothing.
void saveScreenshot(QWidget* widget, const QString& name);

} // namespace olm::test
