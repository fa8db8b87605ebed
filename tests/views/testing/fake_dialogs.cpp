#include "fake_dialogs.h"

#include <gtest/gtest.h>

namespace olm::test {

void PrintTo(const Prompt& prompt, std::ostream* out)
{
    *out << (prompt.type == Prompt::Type::Message ? "message" : "input") << " kind " << static_cast<int>(prompt.kind)
         << " caption \"" << prompt.caption.toStdString() << "\" text \"" << prompt.text.toStdString() << "\"";
}

DialogButton FakeDialogs::answerMessage(Prompt prompt)
{
    prompts.append(prompt);
    if (whileOpen)
        whileOpen(prompt);
    if (!answers.isEmpty())
        return answers.takeFirst();
    if (questionsNeedAnswers && prompt.buttons != QList<DialogButton> { DialogButton::Ok })
        ADD_FAILURE() << "unscripted question: " << prompt.text.toStdString();
    return prompt.defaultButton;
}

DialogButton FakeDialogs::message(QWidget* parent, DialogKind kind, const QString& text,
    const QList<DialogButton>& buttons, DialogButton defaultButton)
{
    Prompt prompt;
    prompt.kind = kind;
    prompt.text = text;
    prompt.buttons = buttons;
    prompt.defaultButton = defaultButton;
    prompt.parent = parent;
    return answerMessage(prompt);
}

DialogButton FakeDialogs::messageWithCaption(
    QWidget* parent, DialogKind kind, const QString& caption, const QString& text)
{
    Prompt prompt;
    prompt.kind = kind;
    prompt.caption = caption;
    prompt.text = text;
    prompt.buttons = { DialogButton::Ok };
    prompt.parent = parent;
    return answerMessage(prompt);
}

std::optional<QString> FakeDialogs::input(
    QWidget* parent, const QString& caption, const QString& promptText, const QString& value, bool masked)
{
    Prompt prompt;
    prompt.type = Prompt::Type::Input;
    prompt.caption = caption;
    prompt.text = promptText;
    prompt.value = value;
    prompt.masked = masked;
    prompt.parent = parent;
    prompts.append(prompt);
    if (whileOpen)
        whileOpen(prompt);
    return inputs.isEmpty() ? std::nullopt : inputs.takeFirst();
}

QStringList FakeDialogs::texts() const
{
    QStringList list;
    for (const Prompt& prompt : prompts)
        list << prompt.text;
    return list;
}

} // namespace olm::test
