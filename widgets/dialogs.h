#pragma once

// The one way a program asks or tells its user something: every message box, confirmation
// and input box goes through a Dialogs, so that tests answer them and the standard texts
// (captions, button labels) come from the program's own texts (the manager's follow the
// interface language). Forms get the service in their constructor; logic below the forms
// never shows a dialog.

#include <QList>
#include <QString>
#include <optional>

class QWidget;

namespace olm {

enum class DialogKind { Warning, Error, Information, Confirmation };

enum class DialogButton { Ok, Cancel, Yes, No, Abort, Retry, Ignore, All, NoToAll, YesToAll, Help, Close };

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // A modal message box with the kind's caption and icon; returns the button chosen. A box
    // closed otherwise answers Cancel, or No when it has no Cancel, or its first button when
    // it has neither (the OK of a plain message).
    virtual DialogButton message(QWidget* parent, DialogKind kind, const QString& text,
        const QList<DialogButton>& buttons = { DialogButton::Ok }, DialogButton defaultButton = DialogButton::Ok)
        = 0;

    // A message box under a caption of its own instead of the kind's.
    virtual DialogButton messageWithCaption(
        QWidget* parent, DialogKind kind, const QString& caption, const QString& text)
    {
        (void)caption;
        return message(parent, kind, text);
    }

    // A modal input box; nullopt when cancelled. A masked box shows no typed character.
    virtual std::optional<QString> input(
        QWidget* parent, const QString& caption, const QString& prompt, const QString& value = {}, bool masked = false)
        = 0;
};

} // namespace olm
