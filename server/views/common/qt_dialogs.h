#pragma once

// The dialog service on Qt's message and input boxes. Each box is an object of its own (no
// static helpers), so its caption and button labels are the dialog layer's built-in texts
// as they read at the moment it opens (resource_texts.h): the toolkit's English until the
// language at start or a switch replaces them (translateStandardTexts). Lives on the GUI
// thread; each call runs the box modally.

#include "dialogs.h"

#include <QString>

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

    // The caption of a kind and the label of a button as the next box shows them.
    static QString caption(DialogKind kind);
    static QString buttonText(DialogButton button);

private:
    DialogButton show(QWidget* parent, DialogKind kind, const QString& title, const QString& text,
        const QList<DialogButton>& buttons, DialogButton defaultButton);
};

} // namespace olm
