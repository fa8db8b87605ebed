#pragma once

// The dialog service on Qt's message and input boxes. Each box is an object of its own (no
// static helpers), so its caption and button labels are the standard texts of the interface
// language at the moment it opens; a language without texts keeps the ones last used (at
// first the toolkit's English). Lives on the GUI thread; each call runs the box modally.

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

    // The caption of a kind and the label of a button in a language ("pt_BR", "en", "es";
    // any other code gives the toolkit's English).
    static QString caption(DialogKind kind, const QString& language);
    static QString buttonText(DialogButton button, const QString& language);

    // The language whose texts the next box shows.
    QString textsLanguage();

private:
    DialogButton show(QWidget* parent, DialogKind kind, const QString& title, const QString& text,
        const QList<DialogButton>& buttons, DialogButton defaultButton);

    QString m_language;
};

} // namespace olm
