#pragma once

// The dialog service for tests: answers from a script and records every box it was asked to
// show. Usable by the tests of any window.
//
//   FakeDialogs dialogs;
//   dialogs.answers = { DialogButton::Yes };
//   form.remove();
//   EXPECT_EQ(dialogs.prompts.at(0).text, "...");

#include "dialogs.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <ostream>

namespace olm::test {

struct Prompt {
    enum class Type { Message, Input };

    Type type = Type::Message;
    DialogKind kind = DialogKind::Information; // messages
    QString caption; // an own caption (messageWithCaption, input); empty for a kind's caption
    QString text; // the message, or the input's prompt
    QList<DialogButton> buttons; // messages
    DialogButton defaultButton = DialogButton::Ok; // messages
    QString value; // the input's starting value
    bool masked = false; // the input hides what is typed
    QWidget* parent = nullptr;
};

void PrintTo(const Prompt& prompt, std::ostream* out);

class FakeDialogs : public Dialogs {
public:
    // Answers to messages, in order; with none left a message answers its default button,
    // or, with questionsNeedAnswers, a question (a box with more than OK) fails the test.
    QList<DialogButton> answers;
    bool questionsNeedAnswers = false;
    // Answers to input boxes, in order (nullopt = cancelled); with none left, cancelled.
    QList<std::optional<QString>> inputs;
    // Every box asked for, in order.
    QList<Prompt> prompts;
    // Runs while a box is "open", after it was recorded: a test can make things happen
    // behind a modal box this way.
    std::function<void(const Prompt&)> whileOpen;

    using Dialogs::message;
    DialogButton message(QWidget* parent, DialogKind kind, const QString& text, const QList<DialogButton>& buttons,
        DialogButton defaultButton) override;
    DialogButton messageWithCaption(
        QWidget* parent, DialogKind kind, const QString& caption, const QString& text) override;
    std::optional<QString> input(
        QWidget* parent, const QString& caption, const QString& prompt, const QString& value, bool masked) override;

    // The texts of every box, in order.
    QStringList texts() const;

private:
    DialogButton answerMessage(Prompt prompt);
};

} // namespace olm::test
