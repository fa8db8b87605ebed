#pragma once

// The program-wide error dialog. Every error that no handler caught ends here: exceptions
// that escape an event handler (OlmApplication::notify) and errors that worker threads report
// as values (ErrorReport). The handler translates them (error_translation.h) and shows at
// most one dialog per error through the dialog service; a silent abort shows nothing.
//
// Each source has at most one dialog open; a further error of that source never stacks a
// second modal dialog on it:
// - the monitoring cycle's errors are logged: the cycle runs again every period and shows
//   its error again once the dialog is closed, so a waiting dialog would only show a state
//   that is already old (a database that is down would otherwise pile up one per period);
// - the errors of the other sources are one-off failures the user would never see again, so
//   each waits its turn and is shown once the open dialog is closed.
// For every source, an error with the same text as the open or a waiting dialog is merged
// into it (logged, not shown twice). Lives on the GUI thread.

#include "error_translation.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <deque>
#include <exception>
#include <functional>
#include <map>

namespace olm {

class Dialogs;

// Where an error comes from. Each source has at most one error dialog open at a time.
enum class ErrorSource {
    Application, // an exception out of an event handler of the GUI thread: menus, master
                 // data, settings, purge, reports and their mail
    Cycle, // the monitoring cycle's worker, with the import of the spool-file copies
    Startup, // what went wrong at start without stopping it (the jobs folder)
};

class ErrorHandler {
public:
    explicit ErrorHandler(Dialogs& dialogs);

    // The window the dialogs belong to; without one, the active window at the time.
    void setParent(QWidget* parent) { m_parent = parent; }
    // Where errors that are not shown go; by default the "olm.views" log category.
    void setLogSink(std::function<void(const QString&)> sink) { m_log = std::move(sink); }

    void handle(const std::exception& error, ErrorSource source = ErrorSource::Application);
    // For a catch (...) block: the exception being handled, whatever its type.
    void handleCurrentException(ErrorSource source = ErrorSource::Application);
    void handle(const ErrorReport& report, ErrorSource source);

    // True while an error dialog of the source is open.
    bool dialogOpen(ErrorSource source) const;

private:
    struct SourceState {
        bool open = false;
        QString shown; // the text of the open dialog
        std::deque<ErrorDialog> waiting;
    };

    void show(const ErrorDialog& dialog);
    void log(const QString& text) const;

    Dialogs& m_dialogs;
    QPointer<QWidget> m_parent;
    std::function<void(const QString&)> m_log;
    std::map<ErrorSource, SourceState> m_sources;
};

} // namespace olm
