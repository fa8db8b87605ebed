#include "funcoes.h"
#include "language_context.h"
#include "modal.h"
#include "qt_dialogs.h"
#include "resource_texts.h"
#include "standard_texts.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace olm {
namespace {

using test::saveScreenshot;
using test::whenModalOpens;

// The language as the program puts it in force: its message file (the shipped one) gives the
// dialog layer its texts.
void useLanguage(const QString& code)
{
    i18n::setAppFolder(QStringLiteral(OLM_SOURCE_DIR "/data/"));
    i18n::setLanguage(code);
    translateStandardTexts(code);
}

// Back to the toolkit's own texts, for the next test in the same process.
void restoreBuiltInTexts()
{
    for (int i = 0; i < kStandardTextCount; ++i) {
        const auto slot = static_cast<StandardText>(i);
        const QString english = standardText(slot, QStringLiteral("en")).value();
        ChangeResourceString(resourceText(slot), &english);
    }
    i18n::setAppFolder(QString());
    i18n::setLanguage(QString());
}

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
    ~QtDialogsMessages() override { restoreBuiltInTexts(); }
};

TEST_P(QtDialogsMessages, ShowTheLanguagesCaptionAndButtonsAndAnswerTheButtonPressed)
{
    const MessageCase& c = GetParam();
    useLanguage(QString::fromUtf8(c.language));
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
    EXPECT_EQ(seen.defaultButton, QtDialogs::buttonText(c.defaultButton));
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
            B::No }));

// What a real box of the service shows: its caption and the labels of its buttons.
std::pair<QString, QStringList> shownConfirmation(QtDialogs& dialogs)
{
    std::pair<QString, QStringList> seen;
    whenModalOpens([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        seen = { box->windowTitle(), buttonTexts(box) };
        box->reject();
    });
    dialogs.message(nullptr, DialogKind::Confirmation, QStringLiteral("?"), { DialogButton::Yes, DialogButton::No },
        DialogButton::Yes);
    return seen;
}

TEST(QtDialogs, BeforeAnyLanguageTheBoxesSpeakTheToolkitsEnglish)
{
    QtDialogs dialogs;
    EXPECT_EQ(shownConfirmation(dialogs),
        std::pair(QStringLiteral("Confirm"), QStringList { QStringLiteral("&No"), QStringLiteral("&Yes") }));
}

TEST(QtDialogs, ALanguageWithoutTextsKeepsTheLastOnes)
{
    QtDialogs dialogs;
    useLanguage(QStringLiteral("es"));
    const std::pair spanish(
        QStringLiteral("Confirmar"), QStringList { QStringLiteral("&No"), QString::fromUtf8("&Sí") });
    EXPECT_EQ(shownConfirmation(dialogs), spanish);
    for (const char* code : { "de", "PT_BR", "" }) {
        i18n::setLanguage(QString::fromLatin1(code));
        EXPECT_FALSE(translateStandardTexts(QString::fromLatin1(code))) << code;
        EXPECT_EQ(shownConfirmation(dialogs), spanish) << code;
    }
    useLanguage(QStringLiteral("pt_BR"));
    EXPECT_EQ(shownConfirmation(dialogs),
        std::pair(QStringLiteral("Confirmar"), QStringList { QString::fromUtf8("&Não"), QStringLiteral("&Sim") }));
    restoreBuiltInTexts();
}

// The texts come from the language's message file as it stands: an installation that
// rewords a button sees its wording; a text the file lacks or leaves empty is the
// language's shipped one, never a blank button.
TEST(QtDialogs, TheMessageFileOfTheLanguageWordsTheBoxes)
{
    QTemporaryDir app;
    QDir(app.path()).mkpath(QStringLiteral("language"));
    QFile file(app.filePath(QStringLiteral("language/Default_pt_BR.lpu")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Dialogos]\r\nsConfirmacaoCaption=Pergunta\r\nsSim=&Claro\r\nsNao=\r\n");
    file.close();
    i18n::setAppFolder(app.path());
    i18n::setLanguage(QStringLiteral("pt_BR"));
    ASSERT_TRUE(translateStandardTexts(QStringLiteral("pt_BR")));
    QtDialogs dialogs;
    EXPECT_EQ(shownConfirmation(dialogs),
        std::pair(QStringLiteral("Pergunta"), QStringList { QString::fromUtf8("&Claro"), QString::fromUtf8("&Não") }));
    // No message file at all.
    i18n::setLanguage(QStringLiteral("en"));
    ASSERT_TRUE(translateStandardTexts(QStringLiteral("en")));
    EXPECT_EQ(shownConfirmation(dialogs),
        std::pair(QStringLiteral("Confirm"), QStringList { QStringLiteral("&No"), QStringLiteral("&Yes") }));
    restoreBuiltInTexts();
}

TEST(QtDialogs, OwnCaptionReplacesTheKinds)
{
    useLanguage(QStringLiteral("pt_BR"));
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
    restoreBuiltInTexts();
}

struct InputCase {
    bool masked;
    bool accept;
};

class QtDialogsInput : public ::testing::TestWithParam<InputCase> { };

TEST_P(QtDialogsInput, TypedTextOrNothingWhenCancelled)
{
    const InputCase c = GetParam();
    useLanguage(QStringLiteral("pt_BR"));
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
    restoreBuiltInTexts();
}

// The eighteen standard texts of each language's shipped message file, as the dialog
// service's real boxes show them: a box of each kind with every button, and the input
// box's two.
TEST(QtDialogs, EveryStandardTextInEveryLanguage)
{
    struct Texts {
        const char* language;
        const char* captions[4]; // warning, error, information, confirmation
        const char* buttons[12]; // in the order of kButtons
        const char* noHelp;
        const char* helpCaption;
    };
    const DialogButton kButtons[] = { DialogButton::Yes, DialogButton::No, DialogButton::Ok, DialogButton::Cancel,
        DialogButton::Help, DialogButton::Abort, DialogButton::Retry, DialogButton::Ignore, DialogButton::All,
        DialogButton::NoToAll, DialogButton::YesToAll, DialogButton::Close };
    const DialogKind kKinds[]
        = { DialogKind::Warning, DialogKind::Error, DialogKind::Information, DialogKind::Confirmation };
    const Texts table[] = {
        { "pt_BR", { "Atenção", "Erro", "Informação", "Confirmar" },
            { "&Sim", "&Não", "OK", "Cancelar", "&Ajuda", "&Abortar", "&Repetir", "&Ignorar", "&Todos", "Nã&o a Todos",
                "Sim a &Todos", "&Fechar" },
            "Ajuda não disponível", "Ajuda" },
        { "es", { "Advertencia", "Error", "Información", "Confirmar" },
            { "&Sí", "&No", "OK", "Cancelar", "&Ayuda", "&Abortar", "&Rever", "&Ignorar", "&Todas", "N&o a todo",
                "Sí a &todo", "&Cerrar" },
            "No hay ayuda disponible", "Ayuda" },
        { "en", { "Warning", "Error", "Information", "Confirm" },
            { "&Yes", "&No", "OK", "Cancel", "&Help", "&Abort", "&Retry", "&Ignore", "&All", "N&o to All",
                "Yes to &All", "&Close" },
            "No help available", "Help" },
    };
    const QList<DialogButton> all(std::begin(kButtons), std::end(kButtons));
    QtDialogs dialogs;
    // English last: a switch back to it restores its texts within the run.
    for (const Texts& t : table) {
        SCOPED_TRACE(t.language);
        useLanguage(QString::fromUtf8(t.language));
        QStringList expectedButtons;
        for (const char* label : t.buttons)
            expectedButtons << QString::fromUtf8(label);
        QStringList sortedButtons = expectedButtons;
        sortedButtons.sort();
        for (int k = 0; k < 4; ++k) {
            QString caption;
            QStringList labels;
            whenModalOpens([&](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                ASSERT_NE(box, nullptr);
                caption = box->windowTitle();
                labels = buttonTexts(box);
                if (k == 0)
                    saveScreenshot(box, QStringLiteral("box-all-buttons-%1").arg(QLatin1String(t.language)));
                box->reject();
            });
            dialogs.message(nullptr, kKinds[k], QStringLiteral("?"), all, DialogButton::Ok);
            EXPECT_EQ(caption, QString::fromUtf8(t.captions[k])) << "kind " << k;
            EXPECT_EQ(labels, sortedButtons) << "kind " << k;
        }
        QStringList inputButtons;
        whenModalOpens([&](QWidget* modal) {
            for (QAbstractButton* b : modal->findChild<QDialogButtonBox*>()->buttons())
                inputButtons << b->text();
            inputButtons.sort();
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        dialogs.input(nullptr, QStringLiteral("?"), QStringLiteral("?"), QString(), true);
        QStringList okCancel { expectedButtons[2], expectedButtons[3] };
        okCancel.sort();
        EXPECT_EQ(inputButtons, okCancel);
        // No box of the program has a help topic to miss: these two are read as the layer's texts.
        EXPECT_EQ(LoadResourceText(resourceText(StandardText::NoHelpText)), QString::fromUtf8(t.noHelp));
        EXPECT_EQ(LoadResourceText(resourceText(StandardText::HelpCaption)), QString::fromUtf8(t.helpCaption));
    }
    restoreBuiltInTexts();
}

INSTANTIATE_TEST_SUITE_P(MaskedOrNot, QtDialogsInput,
    ::testing::Values(InputCase { true, true }, InputCase { true, false }, InputCase { false, true }));

} // namespace
} // namespace olm
