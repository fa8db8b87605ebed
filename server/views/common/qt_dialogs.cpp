#include "qt_dialogs.h"

#include "resource_texts.h"

namespace olm {

namespace {

StandardText captionSlot(DialogKind kind)
{
    switch (kind) {
    case DialogKind::Warning:
        return StandardText::WarningCaption;
    case DialogKind::Error:
        return StandardText::ErrorCaption;
    case DialogKind::Information:
        return StandardText::InformationCaption;
    case DialogKind::Confirmation:
        return StandardText::ConfirmationCaption;
    }
    return StandardText::WarningCaption;
}

StandardText buttonSlot(DialogButton button)
{
    switch (button) {
    case DialogButton::Ok:
        return StandardText::Ok;
    case DialogButton::Cancel:
        return StandardText::Cancel;
    case DialogButton::Yes:
        return StandardText::Yes;
    case DialogButton::No:
        return StandardText::No;
    case DialogButton::Abort:
        return StandardText::Abort;
    case DialogButton::Retry:
        return StandardText::Retry;
    case DialogButton::Ignore:
        return StandardText::Ignore;
    case DialogButton::All:
        return StandardText::All;
    case DialogButton::NoToAll:
        return StandardText::NoToAll;
    case DialogButton::YesToAll:
        return StandardText::YesToAll;
    case DialogButton::Help:
        return StandardText::Help;
    case DialogButton::Close:
        return StandardText::Close;
    }
    return StandardText::Ok;
}

QString text(StandardText slot)
{
    return LoadResourceText(resourceText(slot));
}

// The dialog layer's built-in texts, as the language last set them.
class ResourceDialogTexts : public DialogTexts {
public:
    QString caption(DialogKind kind) const override { return text(captionSlot(kind)); }
    QString buttonText(DialogButton button) const override { return text(buttonSlot(button)); }
};

const ResourceDialogTexts kResourceTexts;

} // namespace

QtDialogs::QtDialogs()
    : DialogBoxes(kResourceTexts)
{
}

QString QtDialogs::caption(DialogKind kind)
{
    return kResourceTexts.caption(kind);
}

QString QtDialogs::buttonText(DialogButton button)
{
    return kResourceTexts.buttonText(button);
}

} // namespace olm
