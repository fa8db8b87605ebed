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
        ApplicationEvents1Exception(ErrorReport::ofCurrentException());
    }
    return false;
}

void OlmApplication::ApplicationEvents1Exception(const ErrorReport& report)
{
    if (!m_errorHandler) {
        qCCritical(lcViews).noquote() << "error out of an event handler:" << report.text;
        return;
    }
    // An error while showing the error must not end the program either.
    try {
        m_errorHandler->handle(report, ErrorSource::Application);
    } catch (...) {
        qCCritical(lcViews).noquote() << "error dialog failed:" << ErrorReport::ofCurrentException().text
                                      << "- for the error:" << report.text;
    }
}

} // namespace olm
