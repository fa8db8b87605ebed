#include "dialog_boxes.h"

#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace olm {

namespace {

QMessageBox::Icon iconOf(DialogKind kind)
{
    switch (kind) {
    case DialogKind::Warning:
        return QMessageBox::Warning;
    case DialogKind::Error:
        return QMessageBox::Critical;
    case DialogKind::Information:
        return QMessageBox::Information;
    case DialogKind::Confirmation:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

// The role decides the button's place in the platform's order and what the window's close
// button does.
QMessageBox::ButtonRole roleOf(DialogButton button)
{
    switch (button) {
    case DialogButton::Ok:
    case DialogButton::Yes:
    case DialogButton::YesToAll:
    case DialogButton::All:
    case DialogButton::Retry:
        return QMessageBox::AcceptRole;
    case DialogButton::No:
    case DialogButton::NoToAll:
        return QMessageBox::NoRole;
    case DialogButton::Help:
        return QMessageBox::HelpRole;
    case DialogButton::Ignore:
        return QMessageBox::ActionRole;
    case DialogButton::Cancel:
    case DialogButton::Abort:
    case DialogButton::Close:
        return QMessageBox::RejectRole;
    }
    return QMessageBox::RejectRole;
}

// The answer of a box closed without a button: Cancel, else No, else the box's only way out.
DialogButton escapeOf(const QList<DialogButton>& buttons)
{
    if (buttons.contains(DialogButton::Cancel))
        return DialogButton::Cancel;
    if (buttons.contains(DialogButton::No))
        return DialogButton::No;
    return buttons.first();
}

} // namespace

DialogBoxes::DialogBoxes(const DialogTexts& texts)
    : m_texts(texts)
{
}

DialogButton DialogBoxes::message(QWidget* parent, DialogKind kind, const QString& text,
    const QList<DialogButton>& buttons, DialogButton defaultButton)
{
    return show(parent, kind, m_texts.caption(kind), text, buttons, defaultButton);
}

DialogButton DialogBoxes::messageWithCaption(
    QWidget* parent, DialogKind kind, const QString& title, const QString& text)
{
    return show(parent, kind, title, text, { DialogButton::Ok }, DialogButton::Ok);
}

DialogButton DialogBoxes::show(QWidget* parent, DialogKind kind, const QString& title, const QString& text,
    const QList<DialogButton>& buttons, DialogButton defaultButton)
{
    const QList<DialogButton> shownButtons = buttons.isEmpty() ? QList<DialogButton> { DialogButton::Ok } : buttons;
    const DialogButton escape = escapeOf(shownButtons);

    QMessageBox box(parent);
    box.setIcon(iconOf(kind));
    box.setWindowTitle(title);
    // A CR is the line break of the program's messages.
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
    box.setTextFormat(Qt::PlainText);
    box.setText(shown);
    QList<std::pair<QAbstractButton*, DialogButton>> made;
    for (DialogButton which : shownButtons) {
        QPushButton* button = box.addButton(m_texts.buttonText(which), roleOf(which));
        made.append({ button, which });
        if (which == defaultButton)
            box.setDefaultButton(button);
        if (which == escape)
            box.setEscapeButton(button);
    }
    box.exec();
    for (const auto& [button, which] : made) {
        if (box.clickedButton() == button)
            return which;
    }
    return escape;
}

std::optional<QString> DialogBoxes::input(
    QWidget* parent, const QString& caption, const QString& prompt, const QString& value, bool masked)
{
    QInputDialog dialog(parent);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    dialog.setTextValue(value);
    dialog.setTextEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
    dialog.setOkButtonText(m_texts.buttonText(DialogButton::Ok));
    dialog.setCancelButtonText(m_texts.buttonText(DialogButton::Cancel));
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

} // namespace olm
