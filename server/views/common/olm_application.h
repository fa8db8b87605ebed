#pragma once

// The manager's application object. An exception that escapes an event handler (a slot, a
// timer, a paint) is caught where Qt delivers the event and handed to the program-wide error
// handler, and the program goes on with the next event; the handler that failed has ended.

#include <QApplication>

namespace olm {

class ErrorHandler;
struct ErrorReport;

class OlmApplication : public QApplication {
    Q_OBJECT

public:
    OlmApplication(int& argc, char** argv);

    // The handler that shows caught errors; without one they are logged. Not owned.
    void setErrorHandler(ErrorHandler* handler) { m_errorHandler = handler; }
    ErrorHandler* errorHandler() const { return m_errorHandler; }

    bool notify(QObject* receiver, QEvent* event) override;

private:
    // The program-wide handler of an error that escaped an event handler: the error dialog,
    // or the log without one.
    void ApplicationEvents1Exception(const ErrorReport& report);

    ErrorHandler* m_errorHandler = nullptr;
};

} // namespace olm
