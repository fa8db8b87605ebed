// F1 in the main window, on an installed application folder: the page of the language the
// texts are read in goes to the desktop's browser; a page that is not there, or that
// nothing takes, is named in a warning in that language and nothing is opened.

#include "collector_control.h"
#include "core_fixture.h"
#include "engines.h"
#include "error_handler.h"
#include "fake_dialogs.h"
#include "frmopsprincipal.h"
#include "help_install.h"
#include "help_page.h"
#include "language_context.h"
#include "manager_window.h"
#include "qt_print.h"
#include "tdm.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

namespace olm {
namespace {

// The window's collector supervision, kept away from the machine's processes.
using olm::test::NoCollectors;

struct Case {
    const char* name;
    const char* configLanguage; // config.ini's Language
    const char* currentLanguage; // the language the texts are read in when F1 is pressed
    const char* missingPage; // a page taken out of the installation, or nullptr
    bool browserTakesIt;
    // Expected: the page opened (relative to the application folder), or the warning's
    // text with %1 for the page's full path.
    const char* opened;
    const char* warning;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class HelpKeyTest : public ::testing::TestWithParam<Case> {
protected:
    HelpKeyTest()
        : database(test::Engine::SQLite)
        , app({ { QStringLiteral("DataBase"), database.dataBase() },
              { QStringLiteral("Language"), QString::fromUtf8(GetParam().configLanguage) },
              { QStringLiteral("PID"), QString() } })
    {
    }

    void SetUp() override
    {
        const QString installed = test::installHelp(app.path(QString()));
        ASSERT_TRUE(installed.isEmpty()) << installed.toStdString();
        QDir().mkpath(app.path(QStringLiteral("language")));
        for (const QString& language : test::helpLanguages()) {
            const QString file = QStringLiteral("Default_") + language + QStringLiteral(".lpu");
            ASSERT_TRUE(QFile::copy(
                QStringLiteral(OLM_SOURCE_DIR "/data/language/") + file, app.path(QStringLiteral("language/") + file)));
        }
        tdm = std::make_unique<Tdm>(app.config());
        ASSERT_EQ(tdm->create(), Tdm::Outcome::Ready) << tdm->message().toStdString();
        window = std::make_unique<ManagerWindow>(
            *tdm, dialogs, errors, /*trayAvailable*/ true, [] { return std::make_unique<NoCollectors>(); },
            [] { return QStringList(); });
        window->help().setOpener([this](const QUrl& url) {
            opened << url;
            return GetParam().browserTakesIt;
        });
    }

    void TearDown() override { i18n::setLanguage(QString()); }

    // F1 as the user presses it, on the shown and active window.
    void pressF1()
    {
        TfrmOPSPrincipal& w = window->manager().window();
        w.show();
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        QTest::keyClick(&w, Qt::Key_F1);
    }

    test::TestDatabase database;
    test::AppFolder app;
    test::FakeDialogs dialogs;
    ErrorHandler errors { dialogs };
    std::unique_ptr<Tdm> tdm;
    std::unique_ptr<ManagerWindow> window;
    QList<QUrl> opened;
};

TEST_P(HelpKeyTest, F1OpensThePageOfTheCurrentLanguageOrNamesTheOneThatFails)
{
    const Case& c = GetParam();
    if (c.missingPage) {
        ASSERT_TRUE(QFile::remove(app.path(QStringLiteral("help/") + QString::fromUtf8(c.missingPage))));
    }
    i18n::setLanguage(QString::fromUtf8(c.currentLanguage));

    ASSERT_NO_FATAL_FAILURE(pressF1());

    if (c.opened) {
        ASSERT_EQ(opened.size(), 1);
        EXPECT_EQ(opened.first(), QUrl::fromLocalFile(app.path(QString::fromUtf8(c.opened))));
        EXPECT_TRUE(QFileInfo(opened.first().toLocalFile()).isFile());
    }
    if (c.warning) {
        const QString page = QDir::toNativeSeparators(
            app.path(QStringLiteral("help/OlmPrintServer_") + QString::fromUtf8(c.currentLanguage) + ".html"));
        ASSERT_EQ(dialogs.prompts.size(), 1);
        EXPECT_EQ(dialogs.prompts.first().kind, DialogKind::Warning);
        EXPECT_EQ(dialogs.prompts.first().text, QString::fromUtf8(c.warning).arg(page));
        // Offered and refused, or never offered.
        EXPECT_EQ(opened.size(), c.browserTakesIt ? 0 : 1);
    } else {
        EXPECT_TRUE(dialogs.prompts.isEmpty()) << dialogs.texts().join(" | ").toStdString();
    }
    // The busy cursor never outlives the opening.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

const Case kCases[] = {
    { "Portuguese", "pt_BR", "pt_BR", nullptr, true, "help/OlmPrintServer_pt_BR.html", nullptr },
    { "English", "en", "en", nullptr, true, "help/OlmPrintServer_en.html", nullptr },
    { "Spanish", "es", "es", nullptr, true, "help/OlmPrintServer_es.html", nullptr },
    // After a switch from the menu the texts, and so the help, follow the new language at
    // once, before the restart rereads config.ini.
    { "SwitchedToEnglish", "pt_BR", "en", nullptr, true, "help/OlmPrintServer_en.html", nullptr },
    { "MissingSpanishPage", "es", "es", "OlmPrintServer_es.html", true, nullptr,
        "No se encontró la página de ayuda: %1" },
    { "MissingPortuguesePage", "pt_BR", "pt_BR", "OlmPrintServer_pt_BR.html", true, nullptr,
        "A página de ajuda não foi encontrada: %1" },
    // No language at all: no message file either, and the page is still named.
    { "NoLanguage", "", "", nullptr, true, nullptr, "%1" },
    { "NoBrowser", "en", "en", nullptr, false, "help/OlmPrintServer_en.html",
        "The help page could not be opened: no web browser of this computer took it. Open it by hand: %1" },
};

INSTANTIATE_TEST_SUITE_P(
    Languages, HelpKeyTest, ::testing::ValuesIn(kCases), [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace olm
