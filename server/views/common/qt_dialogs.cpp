#include "qt_dialogs.h"

#include "language_context.h"

#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace olm {

namespace {

int languageColumn(const QString& language)
{
    if (language == QLatin1String("pt_BR"))
        return 0;
    if (language == QLatin1String("es"))
        return 1;
    return 2;
}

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

QMessageBox::ButtonRole roleOf(DialogButton button)
{
    switch (button) {
    case DialogButton::Ok:
    case DialogButton::Yes:
    case DialogButton::YesToAll:
    case DialogButton::All:
        return QMessageBox::AcceptRole;
    case DialogButton::No:
    case DialogButton::NoToAll:
        return QMessageBox::NoRole;
    case DialogButton::Help:
        return QMessageBox::HelpRole;
    default:
        return QMessageBox::RejectRole;
    }
}

} // namespace

QString QtDialogs::caption(DialogKind kind, const QString& language)
{
    static const char* const texts[][3] = {
        { "Atenção", "Advertencia", "Warning" },
        { "Erro", "Error", "Error" },
        { "Informação", "Información", "Information" },
        { "Confirmar", "Confirmar", "Confirm" },
    };
    return QString::fromUtf8(texts[static_cast<int>(kind)][languageColumn(language)]);
}

QString QtDialogs::buttonText(DialogButton button, const QString& language)
{
    // In the order of DialogButton.
    static const char* const texts[][3] = {
        { "OK", "OK", "OK" },
        { "Cancelar", "Cancelar", "Cancel" },
        { "&Sim", "&Sí", "&Yes" },
        { "&Não", "&No", "&No" },
        { "&Abortar", "&Abortar", "&Abort" },
        { "&Repetir", "&Rever", "&Retry" },
        { "&Ignorar", "&Ignorar", "&Ignore" },
        { "&Todos", "&Todas", "&All" },
        { "Nã&o a Todos", "N&o a todo", "N&o to All" },
        { "Sim a &Todos", "Sí a &todo", "Yes to &All" },
        { "&Ajuda", "&Ayuda", "&Help" },
        { "&Fechar", "&Cerrar", "&Close" },
    };
    return QString::fromUtf8(texts[static_cast<int>(button)][languageColumn(language)]);
}

DialogButton QtDialogs::message(QWidget* parent, DialogKind kind, const QString& text,
    const QList<DialogButton>& buttons, DialogButton defaultButton)
{
    return show(parent, kind, caption(kind, i18n::language()), text, buttons, defaultButton);
}

DialogButton QtDialogs::messageWithCaption(QWidget* parent, DialogKind kind, const QString& title, const QString& text)
{
    return show(parent, kind, title, text, { DialogButton::Ok }, DialogButton::Ok);
}

DialogButton QtDialogs::show(QWidget* parent, DialogKind kind, const QString& title, const QString& text,
    const QList<DialogButton>& buttons, DialogButton defaultButton)
{
    const QString language = i18n::language();
    QMessageBox box(parent);
    box.setIcon(iconOf(kind));
    box.setWindowTitle(title);
    // CR is the line break of the system's messages.
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    box.setText(shown);
    QList<std::pair<QAbstractButton*, DialogButton>> made;
    DialogButton escape = buttons.contains(DialogButton::Cancel) ? DialogButton::Cancel
        : buttons.contains(DialogButton::No)                     ? DialogButton::No
                                             : (buttons.isEmpty() ? DialogButton::Ok : buttons.first());
    for (DialogButton b : buttons.isEmpty() ? QList<DialogButton> { DialogButton::Ok } : buttons) {
        QPushButton* button = box.addButton(buttonText(b, language), roleOf(b));
        made.append({ button, b });
        if (b == defaultButton)
            box.setDefaultButton(button);
        if (b == escape)
            box.setEscapeButton(button);
    }
    box.exec();
    for (const auto& [button, which] : made) {
        if (box.clickedButton() == button)
            return which;
    }
    return escape;
}

std::optional<QString> QtDialogs::input(
    QWidget* parent, const QString& caption, const QString& prompt, const QString& value, bool masked)
{
    const QString language = i18n::language();
    QInputDialog dialog(parent);
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    dialog.setTextValue(value);
    dialog.setTextEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
    dialog.setOkButtonText(buttonText(DialogButton::Ok, language));
    dialog.setCancelButtonText(buttonText(DialogButton::Cancel, language));
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

} // namespace olm
