#include "monitor_dialogs.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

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

const char* captionOf(DialogKind kind)
{
    switch (kind) {
    case DialogKind::Warning:
        return "Warning";
    case DialogKind::Error:
        return "Error";
    case DialogKind::Information:
        return "Information";
    case DialogKind::Confirmation:
        return "Confirm";
    }
    return "";
}

QMessageBox::StandardButton standard(DialogButton button)
{
    switch (button) {
    case DialogButton::Ok:
        return QMessageBox::Ok;
    case DialogButton::Cancel:
        return QMessageBox::Cancel;
    case DialogButton::Yes:
        return QMessageBox::Yes;
    case DialogButton::No:
        return QMessageBox::No;
    case DialogButton::Abort:
        return QMessageBox::Abort;
    case DialogButton::Retry:
        return QMessageBox::Retry;
    case DialogButton::Ignore:
        return QMessageBox::Ignore;
    case DialogButton::All:
        return QMessageBox::YesToAll;
    case DialogButton::NoToAll:
        return QMessageBox::NoToAll;
    case DialogButton::YesToAll:
        return QMessageBox::YesToAll;
    case DialogButton::Help:
        return QMessageBox::Help;
    case DialogButton::Close:
        return QMessageBox::Close;
    }
    return QMessageBox::Ok;
}

} // namespace

DialogButton MonitorDialogs::message(QWidget* parent, DialogKind kind, const QString& text,
    const QList<DialogButton>& buttons, DialogButton defaultButton)
{
    QMessageBox box(iconOf(kind), QString::fromLatin1(captionOf(kind)), QString(), QMessageBox::NoButton, parent);
    // Messages name queues and jobs: shown as written, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    for (DialogButton b : buttons)
        box.addButton(standard(b));
    box.setDefaultButton(standard(defaultButton));
    const int chosen = box.exec();
    for (DialogButton b : buttons) {
        if (standard(b) == chosen)
            return b;
    }
    return buttons.contains(DialogButton::Cancel) ? DialogButton::Cancel
        : buttons.contains(DialogButton::No)      ? DialogButton::No
        : buttons.isEmpty()                       ? DialogButton::Ok
                                                  : buttons.first();
}

DialogButton MonitorDialogs::messageWithCaption(
    QWidget* parent, DialogKind kind, const QString& caption, const QString& text)
{
    QMessageBox box(iconOf(kind), caption, QString(), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.exec();
    return DialogButton::Ok;
}

std::optional<QString> MonitorDialogs::input(
    QWidget* parent, const QString& caption, const QString& prompt, const QString& value, bool masked)
{
    bool ok = false;
    QString text
        = QInputDialog::getText(parent, caption, prompt, masked ? QLineEdit::Password : QLineEdit::Normal, value, &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

} // namespace olm
