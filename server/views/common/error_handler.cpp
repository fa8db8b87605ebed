#include "error_handler.h"

#include "dialogs.h"

#include <QApplication>
#include <QLoggingCategory>
#include <algorithm>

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
    case ErrorSource::Startup:
        return QStringLiteral("start-up");
    }
    return QString();
}

// Whether a further error of the source waits for the open dialog to close (see the header).
bool waitsItsTurn(ErrorSource source)
{
    return source != ErrorSource::Cycle;
}

// Errors waiting behind one open dialog: past this many distinct ones, the user learns
// nothing more from another box, and they are logged.
constexpr std::size_t kMaxWaiting = 8;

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
    SourceState& state = m_sources[source];
    if (state.open) {
        const bool known = dialog->text == state.shown
            || std::any_of(state.waiting.begin(), state.waiting.end(),
                [&dialog](const ErrorDialog& waiting) { return waiting.text == dialog->text; });
        if (known) {
            log(QStringLiteral("%1 error repeated while its error dialog is open: %2")
                    .arg(sourceName(source), report.text));
        } else if (!waitsItsTurn(source) || state.waiting.size() >= kMaxWaiting) {
            log(QStringLiteral("%1 error while its error dialog is open: %2").arg(sourceName(source), report.text));
        } else {
            state.waiting.push_back(*dialog);
        }
        return;
    }
    OpenMark mark(state.open);
    try {
        state.shown = dialog->text;
        show(*dialog);
        // Errors that came while it was open, one dialog after the other.
        while (!state.waiting.empty()) {
            const ErrorDialog next = state.waiting.front();
            state.waiting.pop_front();
            state.shown = next.text;
            show(next);
        }
    } catch (...) {
        state.waiting.clear();
        state.shown.clear();
        throw;
    }
    state.shown.clear();
}

void ErrorHandler::show(const ErrorDialog& dialog)
{
    QWidget* parent = m_parent ? m_parent.data() : QApplication::activeWindow();
    m_dialogs.message(parent, dialogKindOf(dialog.kind), dialog.text, { DialogButton::Ok }, DialogButton::Ok);
}

bool ErrorHandler::dialogOpen(ErrorSource source) const
{
    const auto it = m_sources.find(source);
    return it != m_sources.end() && it->second.open;
}

void ErrorHandler::log(const QString& text) const
{
    if (m_log)
        m_log(text);
    else
        qCWarning(lcViews).noquote() << text;
}

} // namespace olm
