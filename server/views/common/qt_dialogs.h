#pragma once

// The dialog service on Qt's message and input boxes, with the standard captions and button
// labels of the interface language.

#include "dialogs.h"

namespace olm {

class QtDialogs : public Dialogs {
public:
    using Dialogs::message;
    DialogButton message(QWidget* parent, DialogKind kind, const QString& text, const QList<DialogButton>& buttons,
        DialogButton defaultButton) override;
    DialogButton messageWithCaption(
        QWidget* parent, DialogKind kind, const QString& caption, const QString& text) override;
    std::optional<QString> input(
        QWidget* parent, const QString& caption, const QString& prompt, const QString& value, bool masked) override;

    // The caption of a kind and the label of a button in a language ("pt_BR", "en", "es";
    // any other code gives English).
    static QString caption(DialogKind kind, const QString& language);
    static QString buttonText(DialogButton button, const QString& language);

private:
    DialogButton show(QWidget* parent, DialogKind kind, const QString& title, const QString& text,
        const QList<DialogButton>& buttons, DialogButton defaultButton);
};

} // namespace olm
