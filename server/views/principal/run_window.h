#pragma once

// The manager with its window, from the single-instance check to the end.

#include "tdm.h"

class QApplication;

namespace olm {

class Dialogs;
class ErrorHandler;

// Tells the user what the data module's start found. A start that failed (the program then
// ends) shows its outcome's own text alone, except a database that does not open, which is a
// database error like any other and goes through the program-wide error dialog; so do the
// faults that did not stop the start (a jobs folder that cannot be created). Returns whether
// the program goes on.
bool reportStart(const Tdm& tdm, Tdm::Outcome outcome, Dialogs& dialogs, ErrorHandler& errors);

// Runs the manager's window on app. Returns the process's exit code.
int runWindow(QApplication& app);

// True when app shows its windows somewhere a person can see them (not the offscreen or
// minimal platform that Qt falls back to when the display refuses).
bool displayUsable(const QApplication& app);

} // namespace olm
