#include "error_handler.h"

#include "dialogs.h"

#include <QApplication>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcViews, "olm.views")

namespace olm {

namespace {

DialogKind dialogKindOf(ErrorDialogKind kind)
{
    return kind == ErrorDialogKind::Warning ? DialogKind::Warning : DialogKind::Error;
}

QString sourceName(ErrorSource source)
{
    switch (source) {
    case ErrorSource::Application:
        return QStringLiteral("application");
    case ErrorSource::Cycle:
        return QStringLiteral("monitoring cycle");
    }
    return QString();
}

// Marks a source's dialog open for as long as it is shown, also when the service throws.
class OpenMark {
public:
    explicit OpenMark(bool& open)
        : m_open(open)
    {
        m_open = true;
    }
    ~OpenMark() { m_open = false; }
    OpenMark(const OpenMark&) = delete;
    OpenMark& operator=(const OpenMark&) = delete;

private:
    bool& m_open;
};

} // namespace

ErrorHandler::ErrorHandler(Dialogs& dialogs)
    : m_dialogs(dialogs)
{
}

void ErrorHandler::handle(const std::exception& error, ErrorSource source)
{
    handle(ErrorReport::of(error), source);
}

void ErrorHandler::handleCurrentException(ErrorSource source)
{
    handle(ErrorReport::ofCurrentException(), source);
}

void ErrorHandler::handle(const ErrorReport& report, ErrorSource source)
{
    const auto dialog = translateReport(errorDialogPrefix(), report);
    if (!dialog)
        return;
    bool& open = m_open[source];
    if (open) {
        log(QStringLiteral("%1 error while its error dialog is open: %2").arg(sourceName(source), report.text));
        return;
    }
    OpenMark mark(open);
    QWidget* parent = m_parent ? m_parent.data() : QApplication::activeWindow();
    m_dialogs.message(parent, dialogKindOf(dialog->kind), dialog->text, { DialogButton::Ok }, DialogButton::Ok);
}

bool ErrorHandler::dialogOpen(ErrorSource source) const
{
    const auto it = m_open.find(source);
    return it != m_open.end() && it->second;
}

void ErrorHandler::log(const QString& text) const
{
    if (m_log)
        m_log(text);
    else
        qCWarning(lcViews).noquote() << text;
}

} // namespace olm
