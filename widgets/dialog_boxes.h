#pragma once

// The dialog service on Qt's message and input boxes, shared by the programs. Each box is
// an object of its own (no static helpers), so its caption and button labels are the
// provider's texts as they read at the moment it opens: a program whose texts change with
// its language shows the new ones in the next box. Lives on the GUI thread; each call runs
// the box modally.

#include "dialogs.h"

#include <QString>

namespace olm {

// Where the boxes take their standard texts from.
class DialogTexts {
public:
    virtual ~DialogTexts() = default;
    virtual QString caption(DialogKind kind) const = 0;
    virtual QString buttonText(DialogButton button) const = 0;
};

class DialogBoxes : public Dialogs {
public:
    // The provider outlives the service.
    explicit DialogBoxes(const DialogTexts& texts);

    using Dialogs::message;
    DialogButton message(QWidget* parent, DialogKind kind, const QString& text, const QList<DialogButton>& buttons,
        DialogButton defaultButton) override;
    DialogButton messageWithCaption(
        QWidget* parent, DialogKind kind, const QString& caption, const QString& text) override;
    std::optional<QString> input(
        QWidget* parent, const QString& caption, const QString& prompt, const QString& value, bool masked) override;

private:
    DialogButton show(QWidget* parent, DialogKind kind, const QString& title, const QString& text,
        const QList<DialogButton>& buttons, DialogButton defaultButton);

    const DialogTexts& m_texts;
};

} // namespace olm
