#pragma once

// The monitor's message boxes: plain English boxes, as the program reads no language file.

#include "dialogs.h"

namespace olm {

class MonitorDialogs : public Dialogs {
public:
    DialogButton message(QWidget* parent, DialogKind kind, const QString& text, const QList<DialogButton>& buttons,
        DialogButton defaultButton) override;
    DialogButton messageWithCaption(
        QWidget* parent, DialogKind kind, const QString& caption, const QString& text) override;
    std::optional<QString> input(
        QWidget* parent, const QString& caption, const QString& prompt, const QString& value, bool masked) override;
};

} // namespace olm
