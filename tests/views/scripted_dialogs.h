#pragma once

// A dialog service for tests: records every box the pages show and answers questions from
// a script. A box with only an OK button needs no answer; a question without one fails the
// test.

#include "dialogs.h"

#include <QList>
#include <QString>
#include <gtest/gtest.h>

namespace olm::test {

class ScriptedDialogs : public Dialogs {
public:
    struct Shown {
        DialogKind kind;
        QString text;
        QList<DialogButton> buttons;
    };

    QList<Shown> shown;
    QList<DialogButton> answers;

    DialogButton message(
        QWidget*, DialogKind kind, const QString& text, const QList<DialogButton>& buttons, DialogButton) override
    {
        shown << Shown { kind, text, buttons };
        if (buttons == QList<DialogButton> { DialogButton::Ok })
            return DialogButton::Ok;
        if (answers.isEmpty()) {
            ADD_FAILURE() << "unscripted question: " << text.toStdString();
            return DialogButton::No;
        }
        return answers.takeFirst();
    }

    std::optional<QString> input(QWidget*, const QString& caption, const QString&, const QString&, bool) override
    {
        ADD_FAILURE() << "unexpected input box: " << caption.toStdString();
        return std::nullopt;
    }
};

} // namespace olm::test
