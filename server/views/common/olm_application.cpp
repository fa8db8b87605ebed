#include "olm_application.h"

#include "error_handler.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcViews)

namespace olm {

OlmApplication::OlmApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

bool OlmApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        const ErrorReport report = ErrorReport::ofCurrentException();
        if (!m_errorHandler) {
            qCCritical(lcViews).noquote() << "error out of an event handler:" << report.text;
            return false;
        }
        // An error while showing the error must not end the program either.
        try {
            m_errorHandler->handle(report, ErrorSource::Application);
        } catch (...) {
            qCCritical(lcViews).noquote() << "error dialog failed:" << ErrorReport::ofCurrentException().text
                                          << "- for the error:" << report.text;
        }
    }
    return false;
}

} // namespace olm
