// Printer properties against a private cupsd whose queues lpadmin made with a description
// (-D) and a location (-L), and one with a driver description (-P): what
// Get-Printer-Attributes gives, the read-only dialog that shows it in words of each
// language, TfrmImpressora, and a printer that is gone or a server that does not answer.

#include "external_tools.h"
#include "fake_dialogs.h"
#include "frmimpressora.h"
#include "frmopsprincipal.h"
#include "frmpropriedadeimpressora.h"
#include "modal.h"
#include "printer_admin_cups.h"
#include "printer_properties.h"
#include "private_cupsd.h"
#include "spooler_cups.h"
#include "tools_fixture.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace olm {
namespace {

const std::string kQueue = "Laser_A&B+1";
const QString kQueueName = QString::fromStdString(kQueue);
const std::string kDriverQueue = "Duplex_Color";

class PrintersTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        cupsd = new test::PrivateCupsd();
        cupsd->addQueue(kQueue);
        cupsd->lpadmin({ "-p", kQueue, "-D", "Impressora da recepção", "-L", "Sala 2, térreo" });
        cupsd->addQueue("Plotter");
        cupsd->addDriverQueue(kDriverQueue);
    }
    static void TearDownTestSuite()
    {
        delete cupsd;
        cupsd = nullptr;
    }

    static std::unique_ptr<PrinterAdministration> admin()
    {
        return std::make_unique<CupsPrinterAdministration>(cupsd->server());
    }
    static QStringList printers()
    {
        CupsSpooler::Options options;
        options.server = cupsd->server();
        options.busAddress = cupsd->busAddress();
        CupsSpooler spooler(options);
        QStringList names;
        auto list = spooler.enumPrinters();
        for (const auto& p : list.value)
            names << QString::fromStdString(p.pPrinterName);
        return names;
    }
    QString webPage() const
    {
        return QStringLiteral("http://%1/printers/Laser_A%26B%2B1").arg(QString::fromStdString(cupsd->server()));
    }

    // Shows the properties of name and hands the dialog, while it is open, to look.
    void showProperties(PrinterPropertiesAction& action, QWidget* owner, const QString& name,
        const std::function<void(TfrmPropriedadeImpressora*)>& look)
    {
        QSignalSpy done(&action, &PrinterPropertiesAction::finished);
        bool opened = false;
        test::whenModalOpens([&](QWidget* modal) {
            opened = true;
            auto* dialog = qobject_cast<TfrmPropriedadeImpressora*>(modal);
            EXPECT_NE(dialog, nullptr) << modal->metaObject()->className();
            if (dialog)
                look(dialog);
            modal->close();
        });
        action.show(owner, name);
        EXPECT_TRUE(action.busy());
        ASSERT_TRUE(done.wait(30000));
        EXPECT_TRUE(opened);
        EXPECT_FALSE(action.busy());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }

    static QString field(QWidget* dialog, const char* name)
    {
        auto* edit = dialog->findChild<QLineEdit*>(QLatin1String(name));
        return edit ? edit->text() : QStringLiteral("<no %1>").arg(QLatin1String(name));
    }

    // What the field's tool tip shows: Qt renders it as rich text when it looks like markup.
    static QString hint(QWidget* dialog, const char* name)
    {
        auto* edit = dialog->findChild<QLineEdit*>(QLatin1String(name));
        if (!edit)
            return QString();
        if (!Qt::mightBeRichText(edit->toolTip()))
            return edit->toolTip();
        QTextDocument shown;
        shown.setHtml(edit->toolTip());
        return shown.toPlainText();
    }

    static test::PrivateCupsd* cupsd;
    test::LanguageFolder language { QStringLiteral("pt_BR") };
    test::FakeDialogs dialogs;
};

test::PrivateCupsd* PrintersTest::cupsd = nullptr;

TEST_F(PrintersTest, TheServerDescribesAQueueAndItsPageKeepsTheNameOneSegment)
{
    auto details = admin()->printerDetails(kQueue);
    ASSERT_TRUE(details.ok()) << details.error;
    const PrinterDetails& d = details.value;
    EXPECT_EQ(d.name, kQueue);
    EXPECT_EQ(d.description, "Impressora da recepção");
    EXPECT_EQ(d.location, "Sala 2, térreo");
    EXPECT_EQ(d.deviceUri, "holdsink:/0");
    EXPECT_EQ(d.state, 3);
    EXPECT_EQ(d.stateReasons, std::vector<std::string> { "none" });
    EXPECT_TRUE(d.accepting);
    EXPECT_EQ(QString::fromStdString(d.webPage), webPage());
    EXPECT_EQ(admin()->printersPage(), "http://" + cupsd->server() + "/printers/");

    cupsd->pauseQueue(kQueue);
    details = admin()->printerDetails(kQueue);
    cupsd->resumeQueue(kQueue);
    ASSERT_TRUE(details.ok());
    EXPECT_EQ(details.value.state, 5);
    EXPECT_NE(std::find(details.value.stateReasons.begin(), details.value.stateReasons.end(), "paused"),
        details.value.stateReasons.end());

    // A class is shown like a queue, with its page among the classes.
    cupsd->lpadmin({ "-p", "Plotter", "-c", "Andar2" });
    details = admin()->printerDetails("Andar2");
    cupsd->lpadmin({ "-x", "Andar2" });
    ASSERT_TRUE(details.ok());
    EXPECT_EQ(details.value.webPage, "http://" + cupsd->server() + "/classes/Andar2");

    EXPECT_EQ(admin()->printerDetails("NoSuchQueue").error, spoolerr::InvalidPrinterName);
    EXPECT_EQ(admin()->printerDetails("bad/name").error, spoolerr::InvalidPrinterName);
}

TEST_F(PrintersTest, TheDialogShowsTheAttributesInTheLanguageAndOpensThePrintersPage)
{
    PrinterPropertiesAction action(dialogs);
    action.setAdministration(admin);
    test::UrlCatcher browser;
    struct Case {
        const char* language;
        const char* title;
        const char* state;
        const char* accepting;
        const char* locationLabel;
        const char* reasons;
    };
    const Case cases[] = {
        { "pt_BR", "Propriedade da Impressora - Laser_A&B+1", "Ociosa", "Sim", "Local:", "Nenhum" },
        { "en", "Printer Properties - Laser_A&B+1", "Idle", "Yes", "Location:", "None" },
        { "es", "Propiedades de la Impresora - Laser_A&B+1", "Inactiva", "Sí", "Ubicación:", "Ninguno" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        language.setLanguage(QLatin1String(c.language));
        showProperties(action, nullptr, kQueueName, [&](TfrmPropriedadeImpressora* dialog) {
            EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8(c.title));
            EXPECT_EQ(field(dialog, "edNome"), kQueueName);
            EXPECT_EQ(field(dialog, "edDescricao"), QStringLiteral("Impressora da recepção"));
            EXPECT_EQ(field(dialog, "edLocal"), QStringLiteral("Sala 2, térreo"));
            EXPECT_EQ(field(dialog, "edDispositivo"), QStringLiteral("holdsink:/0"));
            EXPECT_EQ(field(dialog, "edEstado"), QString::fromUtf8(c.state));
            EXPECT_EQ(field(dialog, "edMotivos"), QString::fromUtf8(c.reasons));
            EXPECT_EQ(hint(dialog, "edMotivos"), QStringLiteral("none"));
            EXPECT_EQ(field(dialog, "edAceita"), QString::fromUtf8(c.accepting));
            EXPECT_EQ(
                dialog->findChild<QLabel*>(QStringLiteral("lbLocal"))->text(), QString::fromUtf8(c.locationLabel));
            test::saveScreenshot(dialog, QStringLiteral("frmPropriedadeImpressora_%1").arg(c.language));
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnPagina")), Qt::LeftButton);
        });
    }
    ASSERT_EQ(browser.opened.size(), 3);
    EXPECT_EQ(browser.opened.first().toString(QUrl::FullyEncoded), webPage());
    EXPECT_TRUE(dialogs.prompts.isEmpty()) << dialogs.texts().join(u'\n').toStdString();
}

// A queue with a driver description: the papers, two-sided modes and colour modes it offers,
// as the server reports them and as the dialog names them in each language, with the
// server's keywords in the hints.
TEST_F(PrintersTest, ADriverQueueShowsItsPapersSidesAndColourModesInWords)
{
    auto details = admin()->printerDetails(kDriverQueue);
    ASSERT_TRUE(details.ok()) << details.error;
    const PrinterDetails& d = details.value;
    EXPECT_EQ(d.makeAndModel, "Olm Office Duplex Color");
    EXPECT_EQ(d.mediaDefault, "na_letter_8.5x11in");
    EXPECT_EQ(d.mediaSupported, (std::vector<std::string> { "iso_a4_210x297mm", "na_letter_8.5x11in" }));
    EXPECT_EQ(d.sidesDefault, "two-sided-long-edge");
    EXPECT_EQ(
        d.sidesSupported, (std::vector<std::string> { "one-sided", "two-sided-long-edge", "two-sided-short-edge" }));
    EXPECT_EQ(d.colorModeDefault, "monochrome");
    EXPECT_EQ(d.colorModesSupported, (std::vector<std::string> { "monochrome", "color" }));

    PrinterPropertiesAction action(dialogs);
    action.setAdministration(admin);
    struct Case {
        const char* language;
        const char* sidesDefault;
        const char* sides;
        const char* colourDefault;
        const char* colours;
    };
    const Case cases[] = {
        { "pt_BR", "Frente e verso (borda longa)",
            "Só frente, Frente e verso (borda longa), Frente e verso (borda curta)", "Monocromático",
            "Monocromático, Colorido" },
        { "en", "Two-sided (long edge)", "One-sided, Two-sided (long edge), Two-sided (short edge)", "Monochrome",
            "Monochrome, Colour" },
        { "es", "Doble cara (borde largo)", "Una cara, Doble cara (borde largo), Doble cara (borde corto)", "Monocromo",
            "Monocromo, Color" },
    };
    const QString queue = QString::fromStdString(kDriverQueue);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        language.setLanguage(QLatin1String(c.language));
        showProperties(action, nullptr, queue, [&](TfrmPropriedadeImpressora* dialog) {
            EXPECT_EQ(field(dialog, "edModelo"), QStringLiteral("Olm Office Duplex Color"));
            EXPECT_EQ(field(dialog, "edPapel"), QStringLiteral("Letter"));
            EXPECT_EQ(field(dialog, "edPapeis"), QStringLiteral("A4, Letter"));
            EXPECT_EQ(field(dialog, "edFrenteVerso"), QString::fromUtf8(c.sidesDefault));
            EXPECT_EQ(field(dialog, "edFrenteVersoAceitos"), QString::fromUtf8(c.sides));
            EXPECT_EQ(field(dialog, "edCor"), QString::fromUtf8(c.colourDefault));
            EXPECT_EQ(field(dialog, "edCores"), QString::fromUtf8(c.colours));
            // The keywords stay at hand for an administrator who types lp options.
            EXPECT_EQ(hint(dialog, "edPapel"), QStringLiteral("na_letter_8.5x11in"));
            EXPECT_EQ(hint(dialog, "edPapeis"), QStringLiteral("iso_a4_210x297mm, na_letter_8.5x11in"));
            EXPECT_EQ(hint(dialog, "edFrenteVersoAceitos"),
                QStringLiteral("one-sided, two-sided-long-edge, two-sided-short-edge"));
            EXPECT_EQ(hint(dialog, "edCor"), QStringLiteral("monochrome"));
            test::saveScreenshot(dialog, QStringLiteral("frmPropriedadeImpressora_ppd_%1").arg(c.language));
        });
    }
    EXPECT_TRUE(dialogs.prompts.isEmpty()) << dialogs.texts().join(u'\n').toStdString();
}

// Keywords of other printers than the test's: severities of reasons, papers of other
// series, and what no table knows, which stays as the server sent it.
TEST_F(PrintersTest, KeywordsOfAnyPrinterAreNamedInWordsOrShownAsTheyCame)
{
    language.setLanguage(QStringLiteral("en"));
    PrinterDetails d;
    d.stateReasons = { "toner-low-warning", "media-empty-error", "cover-open-report", "paused", "fuser-over-temp-error",
        "com.vendor-thing" };
    d.mediaSupported = { "iso_a4_210x297mm", "na_number-10_4.125x9.5in", "jis_b5_182x257mm", "na_govt-letter_8x10in",
        "custom_min_76.2x127mm", "om_small-photo_100x150mm", "tray-1" };
    d.sidesDefault = "one-sided";
    d.colorModesSupported = { "bi-level", "vendor-sepia" };
    TfrmPropriedadeImpressora dialog(dialogs, d);
    EXPECT_EQ(field(&dialog, "edMotivos"),
        QStringLiteral("Toner low (warning), Out of paper (error), Cover open, Paused, fuser-over-temp-error, "
                       "com.vendor-thing"));
    EXPECT_EQ(field(&dialog, "edPapeis"),
        QStringLiteral("A4, Number 10, B5 (JIS), Govt Letter, custom_min_76.2x127mm, Small Photo, tray-1"));
    EXPECT_EQ(field(&dialog, "edFrenteVerso"), QStringLiteral("One-sided"));
    EXPECT_EQ(field(&dialog, "edCores"), QStringLiteral("Black and white (no grey), vendor-sepia"));
    EXPECT_EQ(hint(&dialog, "edCores"), QStringLiteral("bi-level, vendor-sepia"));
    // Nothing given: nothing shown, not a stray keyword.
    TfrmPropriedadeImpressora empty(dialogs, PrinterDetails {});
    EXPECT_EQ(field(&empty, "edPapel"), QString());
    EXPECT_EQ(field(&empty, "edMotivos"), QString());
}

// A queue's texts are what its administrator or its device says about itself: shown as
// written, in the field and in its tool tip.
TEST_F(PrintersTest, AQueuesOwnTextsAreShownAsText)
{
    PrinterDetails d;
    d.description = "<b style='color:red;font-size:40px'>URGENTE</b>";
    d.location = "<img src='file:///etc/passwd'>2\xc2\xba andar";
    d.makeAndModel = "Jo\xc3\xa3o & <Filhos>";
    TfrmPropriedadeImpressora dialog(dialogs, d);
    for (const char* name : { "edDescricao", "edLocal", "edModelo" }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(hint(&dialog, name), field(&dialog, name));
    }
    EXPECT_EQ(hint(&dialog, "edDescricao"), QString::fromStdString(d.description));
    EXPECT_EQ(hint(&dialog, "edLocal"), QString::fromStdString(d.location));
}

TEST_F(PrintersTest, AGonePrinterOrASilentServerGetsAWarningNamingThePrinter)
{
    cupsd->addQueue("Gone1");
    PrinterPropertiesAction action(dialogs);
    action.setAdministration(admin);
    cupsd->lpadmin({ "-x", "Gone1" });
    QSignalSpy done(&action, &PrinterPropertiesAction::finished);
    action.show(nullptr, QStringLiteral("Gone1"));
    ASSERT_TRUE(done.wait(30000));

    // Nobody listens on port 1.
    action.setAdministration([] { return std::make_unique<CupsPrinterAdministration>("127.0.0.1:1"); });
    action.show(nullptr, kQueueName);
    ASSERT_TRUE(done.wait(30000));

    ASSERT_EQ(dialogs.prompts.size(), 2);
    EXPECT_EQ(dialogs.prompts[0].kind, DialogKind::Warning);
    EXPECT_EQ(dialogs.prompts[0].text.toStdString(),
        "A impressora \"Gone1\" não existe mais neste servidor. Ela pode ter sido removida depois que a lista foi "
        "preenchida.");
    EXPECT_EQ(dialogs.prompts[1].kind, DialogKind::Warning);
    EXPECT_TRUE(dialogs.prompts[1].text.contains(QStringLiteral("\"Laser_A&B+1\"")))
        << dialogs.prompts[1].text.toStdString();
    EXPECT_TRUE(dialogs.prompts[1].text.contains(QStringLiteral("CUPS")));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(PrintersTest, TfrmImpressoraListsTheQueuesAndShowsTheChosenOnesProperties)
{
    language.setLanguage(QStringLiteral("en"));
    PrinterPropertiesAction action(dialogs);
    action.setAdministration(admin);
    TfrmImpressora form(action, printers, nullptr);
    QSignalSpy listed(&form, &TfrmImpressora::printersListed);
    form.show();
    ASSERT_TRUE(listed.wait(30000));
    auto* list = form.findChild<QListWidget*>(QStringLiteral("ListBox1"));
    QStringList shown;
    for (int i = 0; i < list->count(); ++i)
        shown << list->item(i)->text();
    shown.sort();
    EXPECT_EQ(shown, (QStringList { QString::fromStdString(kDriverQueue), kQueueName, QStringLiteral("Plotter") }));
    EXPECT_EQ(form.windowTitle(), "Printers");
    EXPECT_EQ(form.findChild<QLabel*>(QStringLiteral("Label1"))->text(), "Select the printer");
    EXPECT_EQ(form.findChild<QPushButton*>(QStringLiteral("Button1"))->text(), "Properties");
    EXPECT_EQ(form.findChild<QPushButton*>(QStringLiteral("Button2"))->text(), "Close");
    EXPECT_EQ(form.size(), QSize(344, 237));
    test::saveScreenshot(&form, QStringLiteral("frmImpressora_en"));

    // Nothing chosen: nothing happens.
    form.Button1Click();
    EXPECT_FALSE(action.busy());

    list->setCurrentItem(list->findItems(kQueueName, Qt::MatchExactly).first());
    showProperties(action, &form, kQueueName, [&](TfrmPropriedadeImpressora* dialog) {
        EXPECT_EQ(field(dialog, "edLocal"), QStringLiteral("Sala 2, térreo"));
        EXPECT_EQ(dialog->parentWidget(), &form);
    });
    form.Button2Click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(dialogs.prompts.isEmpty()) << dialogs.texts().join(u'\n').toStdString();
}

TEST_F(PrintersTest, TheMainWindowsListAndMenuReachTheSameProperties)
{
    test::FakeDialogs windowDialogs;
    TfrmOPSPrincipal window(windowDialogs);
    const auto config = AppConfig::forFolder(QDir::tempPath());
    test::CollectorLog collectors;
    ExternalTools tools(
        window, windowDialogs, config, 1, std::make_unique<test::RecordingCollectors>(collectors), printers);
    tools.printerProperties().setAdministration(admin);
    tools.attach();
    window.setPrinters(printers());
    auto* list = window.findChild<QListWidget*>(QStringLiteral("ListBoxPrinters"));
    list->setCurrentItem(list->findItems(kQueueName, Qt::MatchExactly).first());
    showProperties(tools.printerProperties(), &window, kQueueName, [](TfrmPropriedadeImpressora*) {});
    // The double click goes the same way.
    QSignalSpy done(&tools.printerProperties(), &PrinterPropertiesAction::finished);
    test::whenModalOpens([](QWidget* modal) {
        EXPECT_TRUE(qobject_cast<TfrmPropriedadeImpressora*>(modal));
        modal->close();
    });
    emit list->itemDoubleClicked(list->currentItem());
    ASSERT_TRUE(done.wait(30000));

    // The menu entry opens TfrmImpressora, centred on the window.
    auto* entry = window.findChild<QAction*>(QStringLiteral("PropriedadedasImpressoras1"));
    ASSERT_TRUE(entry->isEnabled());
    bool opened = false;
    test::whenModalOpens([&](QWidget* modal) {
        opened = qobject_cast<TfrmImpressora*>(modal) != nullptr;
        modal->close();
    });
    entry->trigger();
    EXPECT_TRUE(opened);

    // "Configurar Impressoras": the server's printers page.
    test::UrlCatcher browser;
    window.findChild<QAction*>(QStringLiteral("Impressoras1"))->trigger();
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(browser.opened.first().toString().toStdString(), "http://" + cupsd->server() + "/printers/");
    EXPECT_TRUE(windowDialogs.prompts.isEmpty()) << windowDialogs.texts().join(u'\n').toStdString();
}

} // namespace
} // namespace olm
