#include "monitor_dialogs.h"

namespace olm {

namespace {

// The toolkit's own English labels, which the monitor's boxes have always shown.
class EnglishDialogTexts : public DialogTexts {
public:
    QString caption(DialogKind kind) const override
    {
        switch (kind) {
        case DialogKind::Warning:
            return QStringLiteral("Warning");
        case DialogKind::Error:
            return QStringLiteral("Error");
        case DialogKind::Information:
            return QStringLiteral("Information");
        case DialogKind::Confirmation:
            return QStringLiteral("Confirm");
        }
        return QString();
    }

    QString buttonText(DialogButton button) const override
    {
        switch (button) {
        case DialogButton::Ok:
            return QStringLiteral("OK");
        case DialogButton::Cancel:
            return QStringLiteral("Cancel");
        case DialogButton::Yes:
            return QStringLiteral("&Yes");
        case DialogButton::No:
            return QStringLiteral("&No");
        case DialogButton::Abort:
            return QStringLiteral("Abort");
        case DialogButton::Retry:
            return QStringLiteral("Retry");
        case DialogButton::Ignore:
            return QStringLiteral("Ignore");
        case DialogButton::All:
        case DialogButton::YesToAll:
            return QStringLiteral("Yes to &All");
        case DialogButton::NoToAll:
            return QStringLiteral("N&o to All");
        case DialogButton::Help:
            return QStringLiteral("Help");
        case DialogButton::Close:
            return QStringLiteral("Close");
        }
        return QString();
    }
};

const EnglishDialogTexts kEnglishTexts;

} // namespace

MonitorDialogs::MonitorDialogs()
    : DialogBoxes(kEnglishTexts)
{
}

} // namespace olm
