#pragma once

// The program-wide error dialog. Every error that no handler caught ends here: exceptions
// that escape an event handler (OlmApplication::notify) and errors that worker threads report
// as values (ErrorReport). The handler translates them (error_translation.h) and shows at
// most one dialog per error through the dialog service; a silent abort shows nothing.
//
// While the dialog of one source is open, further errors of that source are logged instead
// of stacked: a monitoring cycle failing every period against a database that is down would
// otherwise pile up a modal dialog per period. Lives on the GUI thread.

#include "error_translation.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <exception>
#include <functional>
#include <map>

namespace olm {

class Dialogs;

// Where an error comes from. Each source has at most one error dialog open at a time.
enum class ErrorSource {
    Application, // an exception out of an event handler of the GUI thread
    Cycle, // the monitoring cycle's worker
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
    void log(const QString& text) const;

    Dialogs& m_dialogs;
    QPointer<QWidget> m_parent;
    std::function<void(const QString&)> m_log;
    std::map<ErrorSource, bool> m_open;
};

} // namespace olm
