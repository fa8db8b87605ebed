#include "language_context.h"
#include "modal.h"
#include "qt_dialogs.h"

#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace olm {
namespace {

using test::saveScreenshot;
using test::whenModalOpens;

QStringList buttonTexts(QMessageBox* box)
{
    QStringList texts;
    for (QAbstractButton* button : box->buttons())
        texts << button->text();
    texts.sort();
    return texts;
}

QAbstractButton* buttonWithText(QWidget* box, const QString& text)
{
    for (QAbstractButton* button : box->findChildren<QAbstractButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

struct Seen {
    QString title;
    QString text;
    QStringList buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString defaultButton;
};

struct MessageCase {
    const char* language;
    DialogKind kind;
    QList<DialogButton> buttons;
    DialogButton defaultButton;
    QString click; // the label of the button to press; empty: close with Escape
    QString caption;
    QStringList labels; // sorted
    QMessageBox::Icon icon;
    DialogButton answer;
};

void PrintTo(const MessageCase& c, std::ostream* out)
{
    *out << c.language << " kind " << static_cast<int>(c.kind) << " click \"" << c.click.toStdString() << '"';
}

class QtDialogsMessages : public ::testing::TestWithParam<MessageCase> {
protected:
    ~QtDialogsMessages() override { i18n::setLanguage(QString()); }
};

TEST_P(QtDialogsMessages, ShowTheLanguagesCaptionAndButtonsAndAnswerTheButtonPressed)
{
    const MessageCase& c = GetParam();
    i18n::setLanguage(QString::fromUtf8(c.language));
    QtDialogs dialogs;
    Seen seen;
    whenModalOpens([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        seen = { box->windowTitle(), box->text(), buttonTexts(box), box->icon(),
            box->defaultButton() ? box->defaultButton()->text() : QString() };
        saveScreenshot(box, QStringLiteral("box-%1-%2").arg(QLatin1String(c.language)).arg(static_cast<int>(c.kind)));
        if (c.click.isEmpty()) {
            QTest::keyClick(box, Qt::Key_Escape);
        } else {
            QAbstractButton* button = buttonWithText(box, c.click);
            ASSERT_NE(button, nullptr) << c.click.toStdString();
            button->click();
        }
    });
    const DialogButton answer
        = dialogs.message(nullptr, c.kind, QStringLiteral("Primeira linha\rSegunda linha"), c.buttons, c.defaultButton);

    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(seen.title, c.caption);
    EXPECT_EQ(seen.buttons, c.labels);
    EXPECT_EQ(seen.icon, c.icon);
    EXPECT_EQ(seen.defaultButton, QtDialogs::buttonText(c.defaultButton, QString::fromUtf8(c.language)));
    // The program's messages break lines with a CR.
    EXPECT_EQ(seen.text, QStringLiteral("Primeira linha\nSegunda linha"));
}

using B = DialogButton;
using K = DialogKind;

INSTANTIATE_TEST_SUITE_P(Languages, QtDialogsMessages,
    ::testing::Values(MessageCase { "pt_BR", K::Confirmation, { B::Yes, B::No }, B::No, QStringLiteral("&Sim"),
                          QStringLiteral("Confirmar"), { QStringLiteral("&Não"), QStringLiteral("&Sim") },
                          QMessageBox::Question, B::Yes },
        MessageCase { "pt_BR", K::Confirmation, { B::Yes, B::No, B::Cancel }, B::Yes, QString(),
            QStringLiteral("Confirmar"), { QStringLiteral("&Não"), QStringLiteral("&Sim"), QStringLiteral("Cancelar") },
            QMessageBox::Question, B::Cancel },
        MessageCase { "pt_BR", K::Confirmation, { B::Yes, B::No }, B::Yes, QString(), QStringLiteral("Confirmar"),
            { QStringLiteral("&Não"), QStringLiteral("&Sim") }, QMessageBox::Question, B::No },
        MessageCase { "pt_BR", K::Warning, { B::Ok }, B::Ok, QStringLiteral("OK"), QStringLiteral("Atenção"),
            { QStringLiteral("OK") }, QMessageBox::Warning, B::Ok },
        MessageCase { "pt_BR", K::Error, { B::Abort, B::Retry, B::Ignore }, B::Retry, QStringLiteral("&Ignorar"),
            QStringLiteral("Erro"),
            { QStringLiteral("&Abortar"), QStringLiteral("&Ignorar"), QStringLiteral("&Repetir") },
            QMessageBox::Critical, B::Ignore },
        MessageCase { "pt_BR", K::Information, { B::YesToAll, B::NoToAll, B::All, B::Close }, B::Close,
            QStringLiteral("Nã&o a Todos"), QStringLiteral("Informação"),
            { QStringLiteral("&Fechar"), QStringLiteral("&Todos"), QStringLiteral("Nã&o a Todos"),
                QStringLiteral("Sim a &Todos") },
            QMessageBox::Information, B::NoToAll },
        MessageCase { "es", K::Error, { B::Retry, B::Cancel }, B::Retry, QStringLiteral("&Rever"),
            QStringLiteral("Error"), { QStringLiteral("&Rever"), QStringLiteral("Cancelar") }, QMessageBox::Critical,
            B::Retry },
        MessageCase { "en", K::Confirmation, { B::Yes, B::No }, B::Yes, QStringLiteral("&No"),
            QStringLiteral("Confirm"), { QStringLiteral("&No"), QStringLiteral("&Yes") }, QMessageBox::Question,
            B::No },
        // A language without texts of its own: the toolkit's English.
        MessageCase { "PT_BR", K::Warning, { B::Ok, B::Help }, B::Ok, QStringLiteral("OK"), QStringLiteral("Warning"),
            { QStringLiteral("&Help"), QStringLiteral("OK") }, QMessageBox::Warning, B::Ok }));

TEST(QtDialogs, ALanguageWithoutTextsKeepsTheLastOnes)
{
    QtDialogs dialogs;
    i18n::setLanguage(QStringLiteral("es"));
    EXPECT_EQ(dialogs.textsLanguage(), "es");
    i18n::setLanguage(QStringLiteral("de"));
    EXPECT_EQ(dialogs.textsLanguage(), "es");
    i18n::setLanguage(QStringLiteral("pt_BR"));
    EXPECT_EQ(dialogs.textsLanguage(), "pt_BR");
    i18n::setLanguage(QString());
}

TEST(QtDialogs, OwnCaptionReplacesTheKinds)
{
    i18n::setLanguage(QStringLiteral("pt_BR"));
    QtDialogs dialogs;
    QString title;
    whenModalOpens([&](QWidget* modal) {
        title = modal->windowTitle();
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    EXPECT_EQ(dialogs.messageWithCaption(
                  nullptr, DialogKind::Information, QStringLiteral("OlmPrintServer"), QStringLiteral("Em execução.")),
        DialogButton::Ok);
    EXPECT_EQ(title, "OlmPrintServer");
    i18n::setLanguage(QString());
}

struct InputCase {
    bool masked;
    bool accept;
};

class QtDialogsInput : public ::testing::TestWithParam<InputCase> { };

TEST_P(QtDialogsInput, TypedTextOrNothingWhenCancelled)
{
    const InputCase c = GetParam();
    i18n::setLanguage(QStringLiteral("pt_BR"));
    QtDialogs dialogs;
    QLineEdit::EchoMode echo = QLineEdit::Normal;
    QString title, label;
    QStringList buttons;
    whenModalOpens([&](QWidget* modal) {
        auto* dialog = qobject_cast<QInputDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        echo = dialog->textEchoMode();
        title = dialog->windowTitle();
        label = dialog->labelText();
        for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
            buttons << button->text();
        buttons.sort();
        auto* edit = dialog->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("s3nha!"));
        buttonWithText(dialog, c.accept ? QStringLiteral("OK") : QStringLiteral("Cancelar"))->click();
    });
    const auto answer = dialogs.input(nullptr, QStringLiteral("Confirmação de Senha"),
        QStringLiteral("Digite a senha novamente"), QStringLiteral("antiga"), c.masked);

    EXPECT_EQ(answer, c.accept ? std::optional<QString>(QStringLiteral("s3nha!")) : std::nullopt);
    EXPECT_EQ(echo, c.masked ? QLineEdit::Password : QLineEdit::Normal);
    EXPECT_EQ(title, "Confirmação de Senha");
    EXPECT_EQ(label, "Digite a senha novamente");
    EXPECT_EQ(buttons, (QStringList { QStringLiteral("Cancelar"), QStringLiteral("OK") }));
    i18n::setLanguage(QString());
}

INSTANTIATE_TEST_SUITE_P(MaskedOrNot, QtDialogsInput,
    ::testing::Values(InputCase { true, true }, InputCase { true, false }, InputCase { false, true }));

} // namespace
} // namespace olm
