#pragma once

// The manager with its window, from the single-instance check to the end.

class QApplication;

namespace olm {

// Runs the manager's window on app. Returns the process's exit code.
int runWindow(QApplication& app);

// True when app shows its windows somewhere a person can see them (not the offscreen or
// minimal platform that Qt falls back to when the display refuses).
bool displayUsable(const QApplication& app);

} // namespace olm
