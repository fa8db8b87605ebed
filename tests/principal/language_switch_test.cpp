// Developer mode, language templates and the run-time language switch, on the manager's
// window as the program assembles it (a real SQLite installation), driven offscreen.

#include "bar_chart.h"
#include "core_fixture.h"
#include "developer_mode.h"
#include "engines.h"
#include "error_handler.h"
#include "fake_dialogs.h"
#include "form_language.h"
#include "frmabout.h"
#include "frmconfiguracao.h"
#include "frmimpressora.h"
#include "frmlimpa.h"
#include "frmlogin.h"
#include "frmopsprincipal.h"
#include "frmperiodo.h"
#include "frmpropriedadeimpressora.h"
#include "funcoes.h"
#include "grid_language.h"
#include "language_context.h"
#include "language_switch.h"
#include "language_templates.h"
#include "login_password.h"
#include "login_throttle.h"
#include "manager_app.h"
#include "manager_window.h"
#include "master_navigator.h"
#include "modal.h"
#include "printer_properties.h"
#include "qt_dialogs.h"
#include "query_fields.h"
#include "report_catalogue.h"
#include "spooler.h"
#include "sysinfo.h"
#include "tdm.h"
#include "text_lookup.h"
#include "tray.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBox>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace olm {
namespace {

using test::Engine;

// ---------------------------------------------------------------------------------------
// Developer mode from the configured id.

TEST(DeveloperMode, TheConfiguredIdMustNameTheVolume)
{
    const struct {
        const char* configured;
        std::optional<QString> volume;
        bool on;
    } cases[] = {
        { "B3FDC4CD90A9241E", QStringLiteral("B3FDC4CD90A9241E"), true },
        { "  b3fdc4cd90a9241e ", QStringLiteral("B3FDC4CD90A9241E"), true }, // case and blanks
        { "0xB3FD", QStringLiteral("000000000000B3FD"), true }, // prefix and leading zeros
        { "1A2B-3C4D", QStringLiteral("1A2B3C4D"), true }, // as Windows writes a serial
        { "B3FDC4CD90A9241F", QStringLiteral("B3FDC4CD90A9241E"), false },
        { "", QStringLiteral("B3FDC4CD90A9241E"), false }, // not configured
        { "0", QStringLiteral("0"), true },
        { "B3FDC4CD90A9241E", std::nullopt, false }, // unreadable volume
        { "not an id", QStringLiteral("B3FD"), false },
        { "B3FD?", QStringLiteral("B3FD"), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(developerVolumeMatches(QString::fromUtf8(c.configured), c.volume), c.on)
            << c.configured << " / " << c.volume.value_or(QStringLiteral("(none)")).toStdString();
}

TEST(DeveloperMode, AtStartThisMachinesVolumeIdInConfigIniTurnsItOn)
{
    const auto id = systemVolumeId();
    ASSERT_TRUE(id.has_value()) << "the root file system of the test machine has an id";
    test::AppFolder on({ { developerVolumeKey(), QString::fromStdString(*id).toLower() } });
    test::AppFolder other({ { developerVolumeKey(), QStringLiteral("123") } });
    test::AppFolder empty({ { developerVolumeKey(), QString() } });
    test::AppFolder missing;
    EXPECT_TRUE(developerModeAtStart(on.config()));
    EXPECT_FALSE(developerModeAtStart(other.config()));
    EXPECT_FALSE(developerModeAtStart(empty.config()));
    EXPECT_FALSE(developerModeAtStart(missing.config()));
}

// ---------------------------------------------------------------------------------------
// The window as the program builds it, on an installation with the shipped language files.

using olm::test::NoCollectors;

QString iniValue(const QString& file, const QString& section, const QString& key)
{
    return ReadIniValue(file, section, key);
}

class LanguageTest : public ::testing::Test {
protected:
    LanguageTest()
        : database(Engine::SQLite)
        , app({ { QStringLiteral("DataBase"), database.dataBase() },
              { QStringLiteral("Language"), QStringLiteral("pt_BR") }, { QStringLiteral("PID"), QString() } })
    {
        test::copyShippedLanguages(app.path(QStringLiteral("language")));
        // The program's look, as its start gives it: texts must fit in it.
        applyWindowStyle(*qApp);
        tdm = std::make_unique<Tdm>(app.config());
        EXPECT_EQ(tdm->create(), Tdm::Outcome::Ready) << tdm->message().toStdString();
        i18n::setAppFolder(app.config().appFolder);
        i18n::setLanguage(QStringLiteral("pt_BR"));
        window = std::make_unique<ManagerWindow>(
            *tdm, dialogs, errors, /*trayAvailable*/ true, [] { return std::make_unique<NoCollectors>(); },
            [] { return QStringList(); });
        window->templates().setFileChooser([this](QWidget*, const QString& proposed) -> std::optional<QString> {
            proposals << proposed;
            if (!chosen)
                return std::nullopt;
            return *chosen;
        });
    }

    ~LanguageTest() override
    {
        window.reset();
        TranslateStandardDialogs(QStringLiteral("pt_BR"), nullptr);
        i18n::setLanguage(QString());
        qApp->setStyleSheet(QString());
    }

    TfrmOPSPrincipal& main() { return window->manager().window(); }

    void showMain()
    {
        main().show();
        main().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&main()));
    }

    test::TestDatabase database;
    test::AppFolder app;
    std::unique_ptr<Tdm> tdm;
    test::FakeDialogs dialogs;
    ErrorHandler errors { dialogs };
    std::unique_ptr<ManagerWindow> window;
    QStringList proposals;
    std::optional<QString> chosen;
    QTemporaryDir out;
};

// Records the key presses that reach a widget.
class KeyRecorder : public QObject {
public:
    QList<int> keys;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_G)
            keys << Qt::Key_G;
        return false;
    }
};

TEST_F(LanguageTest, CtrlAltAFlipsDeveloperModeAndCtrlAltGThenWritesTheActiveWindowsTemplate)
{
    window->templates().setDeveloperMode(false);
    main().setDeveloperMode(false);
    showMain();
    auto* label = main().findChild<QLabel*>(QStringLiteral("lbModoDesenv"));
    auto* tree = main().findChild<QTreeWidget*>(QStringLiteral("TreeView1"));
    tree->setFocus();
    KeyRecorder recorder;
    tree->installEventFilter(&recorder);
    chosen = out.filePath(QStringLiteral("frmOPSPrincipal.lpu"));

    // Off: the chord is an ordinary key press.
    QTest::keyClick(tree, Qt::Key_G, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(proposals.isEmpty());
    EXPECT_EQ(recorder.keys, QList<int> { Qt::Key_G });

    QTest::keyClick(tree, Qt::Key_A, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(window->templates().developerMode());
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->text(), QStringLiteral("Developer"));

    recorder.keys.clear();
    QTest::keyClick(tree, Qt::Key_G, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(recorder.keys.isEmpty()) << "the chord is swallowed";
    ASSERT_EQ(proposals, QStringList { app.path(QStringLiteral("language/pt_BR/frmOPSPrincipal.lpu")) });
    QFile file(*chosen);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("[frmOPSPrincipal]\r\nfrmOPSPrincipal.Caption=OlmPrintServer\r\n"))
        << bytes.left(80).toStdString();
    EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n"));
    EXPECT_FALSE(bytes.contains("lbHora.")) << "marked to stay out";
    EXPECT_FALSE(bytes.contains("lbModoDesenv."));
    EXPECT_FALSE(bytes.contains("DBChart1."));
    EXPECT_TRUE(bytes.contains(QString::fromUtf8("\r\nIdioma1.Caption=Idioma\r\n").toUtf8()));
    EXPECT_TRUE(bytes.contains(QString::fromUtf8("\r\nPortugusBrasilBR1.Caption=Português Brasil (BR)\r\n").toUtf8()));
    EXPECT_TRUE(dialogs.prompts.isEmpty()) << "a new file needs no question";

    // Again: the file exists, and the question decides; the contents do not grow.
    dialogs.answers = { DialogButton::No };
    test::writeFile(*chosen, "kept");
    QTest::keyClick(tree, Qt::Key_G, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_EQ(dialogs.prompts.size(), 1);
    EXPECT_EQ(dialogs.prompts[0].kind, DialogKind::Confirmation);
    EXPECT_TRUE(dialogs.prompts[0].text.contains(QDir::toNativeSeparators(*chosen)));
    EXPECT_EQ(test::readFile(*chosen), "kept");
    dialogs.answers = { DialogButton::Yes };
    QTest::keyClick(tree, Qt::Key_G, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(test::readFile(*chosen), bytes);

    // Off again: the label goes, the chord passes.
    QTest::keyClick(tree, Qt::Key_A, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(window->templates().developerMode());
    EXPECT_FALSE(label->isVisible());
    const auto asked = proposals.size();
    recorder.keys.clear();
    QTest::keyClick(tree, Qt::Key_G, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(proposals.size(), asked);
    EXPECT_EQ(recorder.keys, QList<int> { Qt::Key_G });
}

TEST_F(LanguageTest, CtrlAltGReachesAModalDialogInFrontOfTheWindow)
{
    showMain();
    window->templates().setDeveloperMode(true);
    chosen = out.filePath(QStringLiteral("frmLimpa.lpu"));
    QPointer<TfrmLimpa> dialog = window->ManutenodaBase1Click();
    ASSERT_NE(dialog.data(), nullptr);
    ASSERT_TRUE(dialog->isModal());
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    QWidget* inside = dialog->focusWidget() ? dialog->focusWidget() : dialog.data();
    QTest::keyClick(inside, Qt::Key_G, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_EQ(proposals, QStringList { app.path(QStringLiteral("language/pt_BR/frmLimpa.lpu")) });
    const QByteArray bytes = test::readFile(*chosen);
    EXPECT_TRUE(bytes.startsWith("[frmLimpa]\r\nfrmLimpa.Caption=")) << bytes.left(60).toStdString();
    dialog->close();
}

TEST_F(LanguageTest, CtrlAltGWithTheLoginInFrontWritesTheLoginsTemplate)
{
    // The login is modal and comes before the main window: a shortcut of the window would
    // never see the chord.
    storeLoginPassword(database.db(), QStringLiteral("admin"), QStringLiteral("Segredo1"));
    database.exec(QStringLiteral("update Configuracao set Ativar_Login = 'S'"));
    window->templates().setDeveloperMode(true);
    chosen = out.filePath(QStringLiteral("frmLogin.lpu"));
    bool mainShown = true;
    QString typed = QStringLiteral("(not reached)");
    test::whenModalOpens([&](QWidget* dialog) {
        mainShown = main().isVisible();
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("EditLogin"));
        ASSERT_NE(edit, nullptr);
        QTest::keyClick(edit, Qt::Key_G, Qt::ControlModifier | Qt::AltModifier);
        typed = edit->text();
        QTest::keyClick(edit, Qt::Key_Escape);
    });
    EXPECT_FALSE(window->manager().FormShow()) << "closing the login still ends the start";
    EXPECT_FALSE(mainShown);
    EXPECT_EQ(typed, QString()) << "the chord is swallowed";
    ASSERT_EQ(proposals, QStringList { app.path(QStringLiteral("language/pt_BR/frmLogin.lpu")) });
    const QByteArray bytes = test::readFile(*chosen);
    EXPECT_TRUE(bytes.startsWith("[frmLogin]\r\nfrmLogin.Caption=Login - OlmPrintServer\r\n"))
        << bytes.left(60).toStdString();
    EXPECT_TRUE(bytes.contains("\r\nbtnCancelar.Caption=Fechar\r\n")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("\r\nEditSenha.Hint=")) << bytes.toStdString();
    EXPECT_FALSE(bytes.contains("EditLogin.Text")) << "what the user types is no text of the form";
}

TEST_F(LanguageTest, ATemplateThatCannotBeWrittenShowsTheErrorAndLeavesNoFile)
{
    window->templates().setDeveloperMode(true);
    chosen = out.filePath(QStringLiteral("no/such/folder/frmOPSPrincipal.lpu"));
    EXPECT_FALSE(window->templates().GenerateLanguageTemplate(&main()));
    ASSERT_EQ(dialogs.prompts.size(), 1);
    EXPECT_EQ(dialogs.prompts[0].kind, DialogKind::Error);
    EXPECT_TRUE(dialogs.prompts[0].text.contains(QStringLiteral("frmOPSPrincipal.lpu")))
        << dialogs.prompts[0].text.toStdString();
    EXPECT_FALSE(QFile::exists(*chosen));
    chosen.reset(); // cancelled: nothing asked, nothing written
    EXPECT_FALSE(window->templates().GenerateLanguageTemplate(&main()));
    EXPECT_EQ(dialogs.prompts.size(), 1);
}

// Every text a person can see or hear on a form, read through Qt's own properties (not the
// language table), keyed by component.
QMap<QString, QString> shownTexts(QWidget* form)
{
    QMap<QString, QString> texts;
    texts.insert(QStringLiteral("(title)"), form->windowTitle());
    for (QObject* o : form->findChildren<QObject*>()) {
        const QString name = o->objectName();
        if (name.isEmpty())
            continue;
        for (const char* property : { "text", "title", "toolTip", "statusTip", "accessibleName", "windowTitle" }) {
            const QVariant value = o->property(property);
            if (value.isValid())
                texts.insert(name + u'.' + QLatin1String(property), value.toString());
        }
        if (auto* action = qobject_cast<QAction*>(o))
            texts.insert(name + QStringLiteral(".separator"), action->isSeparator() ? QStringLiteral("y") : QString());
        if (auto* tabs = qobject_cast<QTabWidget*>(o)) {
            for (int i = 0; i < tabs->count(); ++i)
                texts.insert(name + QStringLiteral(".tab%1").arg(i), tabs->tabText(i) + u'|' + tabs->tabToolTip(i));
        }
        if (auto* box = qobject_cast<QToolBox*>(o)) {
            for (int i = 0; i < box->count(); ++i)
                texts.insert(name + QStringLiteral(".item%1").arg(i), box->itemText(i) + u'|' + box->itemToolTip(i));
        }
        if (auto* fields = qobject_cast<QueryFields*>(o)) {
            for (const QString& field : fields->fields())
                texts.insert(name + field, fields->displayLabel(field));
        }
    }
    return texts;
}

// Writes a form's template as a language of its own, reads it back, and expects not one
// text to have changed.
void expectTemplateRoundTrip(QWidget* form, const QString& appFolder)
{
    const QMap<QString, QString> before = shownTexts(form);
    const QString file = QDir(appFolder).filePath(QStringLiteral("language/xx/") + form->objectName() + ".lpu");
    QDir().mkpath(QFileInfo(file).absolutePath());
    QString error;
    ASSERT_TRUE(LanguageTemplates::writeTemplate(file, languageTemplateLines(form), &error)) << error.toStdString();
    LoadFormLanguage(QStringLiteral("xx"), form);
    const QMap<QString, QString> after = shownTexts(form);
    for (auto it = before.begin(); it != before.end(); ++it)
        EXPECT_EQ(after.value(it.key()), it.value())
            << form->objectName().toStdString() << " " << it.key().toStdString();
}

TEST_F(LanguageTest, EveryFormsTemplateReadBackChangesNothing)
{
    expectTemplateRoundTrip(&main(), app.config().appFolder);
    TfrmLimpa purge(app.config(), dialogs, errors, {});
    expectTemplateRoundTrip(&purge, app.config().appFolder);
    PrinterPropertiesAction action(dialogs);
    TfrmImpressora printers(action, {}, nullptr);
    expectTemplateRoundTrip(&printers, app.config().appFolder);
    TfrmPropriedadeImpressora properties(dialogs, PrinterDetails {});
    expectTemplateRoundTrip(&properties, app.config().appFolder);

    // Shown, as a developer meets them: the settings with the stored row in the data-bound
    // edits, the about box with the version filled in.
    TfrmConfiguracao settings(*tdm, dialogs, errors, &main());
    settings.show();
    expectTemplateRoundTrip(&settings, app.config().appFolder);
    settings.reject();
    LoginThrottle throttle;
    TimerLoginClock clock;
    TfrmLogin login(tdm->database().connectionName(), dialogs, throttle, clock, {});
    login.show();
    expectTemplateRoundTrip(&login, app.config().appFolder);
    login.hide();
    TfrmAbout about(&main(), QStringLiteral("5.10.0.0"));
    about.show();
    expectTemplateRoundTrip(&about, app.config().appFolder);
    TfrmPeriodo period(*tdm, dialogs, errors, &main());
    period.show();
    expectTemplateRoundTrip(&period, app.config().appFolder);
    period.reject();
}

// ---------------------------------------------------------------------------------------
// The switch.

struct Expected {
    const char* code;
    const char* confirmCaption;
    const char* yes;
    const char* no;
    const char* balloon;
    const char* restore;
    const char* finish;
    const char* deleteQuestion;
    const char* noMatch;
    const char* ok;
    const char* cancel;
    bool pictures;
    const char* qtCancel; // a Qt standard button, from Qt's translations
    const char* january; // a date picker's calendar
    const char* restart; // the notice after the switch, in the language switched to
};

const Expected kExpected[] = {
    { "en", "Confirm", "&Yes", "&No", "Application Minimized", "Restore", "Finalize", "Delete record?",
        "No matches found", "&OK", "Cancel", true, "Cancel", "January",
        "The OlmPrintServer needs to be restarted for the change of language to take effect." },
    { "es", "Confirmar", "&Sí", "&No", "Aplicación minimizada", "Restaurar", "Finalizar", "¿Eliminar registro?",
        "No se encuentran coincidencias", "&Aceptar", "Cancelar", false, "Cancelar", "enero",
        "El OlmPrintServer necesita ser reiniciado para el cambio de idioma surta efecto." },
    { "pt_BR", "Confirmar", "&Sim", "&Não", "Aplicativo Minimizado", "Restaurar", "Finalizar", "Excluir Registro ?",
        "Nenhum registro encontrado", "&OK", "Cancelar", true, "Cancelar", "janeiro",
        "O OlmPrintServer precisa ser reiniciado para que a alteração do idioma tenha efeito." },
};

constexpr const char* kChartHint = "Click on a Bar to see an example of event handling.";

const Expected& expected(const QString& code)
{
    for (const Expected& e : kExpected)
        if (code == QLatin1String(e.code))
            return e;
    throw std::invalid_argument("no expectation");
}

// Every key of a form's language file, against what the form shows now.
void expectFormInLanguage(QWidget* form, const QString& appFolder, const QString& code)
{
    const QString file = QDir(appFolder).filePath(QStringLiteral("language/%1/%2.lpu").arg(code, form->objectName()));
    ASSERT_TRUE(QFile::exists(file)) << file.toStdString();
    QMap<QString, QString> shown;
    for (const QString& line : languageTemplateLines(form)) {
        const auto eq = line.indexOf(u'=');
        if (eq > 0)
            shown.insert(line.left(eq), line.mid(eq + 1));
    }
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(in.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    int checked = 0;
    for (const QString& line : lines.mid(1)) {
        const auto eq = line.indexOf(u'=');
        const QString key = line.left(eq);
        // The charts' hint is one fixed text in every language, whatever a file holds for it.
        const bool chartHint = key == QLatin1String("DBChart1.Hint") || key == QLatin1String("DBChart2.Hint");
        const QString value = chartHint ? QString::fromUtf8(kChartHint) : line.mid(eq + 1).trimmed();
        QString now = shown.value(key);
        if (!shown.contains(key)) {
            // Out of templates (a "tag" of 9), translated all the same.
            auto* component = form->findChild<QWidget*>(key.section(u'.', 0, 0));
            ASSERT_NE(component, nullptr) << code.toStdString() << " " << key.toStdString();
            EXPECT_EQ(component->property(kSkipTemplateProperty).toInt(), kSkipTemplateTag) << key.toStdString();
            now = component->property(key.endsWith(QLatin1String(".Hint")) ? "toolTip" : "text").toString();
        }
        EXPECT_EQ(now, value) << code.toStdString() << " " << key.toStdString();
        ++checked;
    }
    EXPECT_GT(checked, 0);
    for (const char* chart : { "DBChart1", "DBChart2" }) {
        if (auto* widget = form->findChild<QWidget*>(QLatin1String(chart))) {
            EXPECT_EQ(widget->toolTip().toStdString(), kChartHint) << code.toStdString() << " " << chart;
        }
    }
}

TEST_F(LanguageTest, EachSwitchStoresTheCodeAndPutsEveryOpenWindowAndTheToolkitInTheLanguage)
{
    showMain();
    QPointer<TfrmLimpa> purge = window->ManutenodaBase1Click();
    ASSERT_NE(purge.data(), nullptr);
    QPointer<TfrmConfiguracao> settings = window->Configurao1Click();
    QPointer<TfrmAbout> about = window->SobreoSistema1Click();
    QPointer<TfrmPeriodo> period = window->openReportPeriod(reportCatalogue().front().report);
    ASSERT_TRUE(settings && about && period);
    const QList<QPointer<QDialog>> open { purge.data(), settings.data(), about.data(), period.data() };
    auto* tree = main().findChild<QTreeWidget*>(QStringLiteral("TreeView1"));
    TrayIcon& tray = window->manager().tray();
    QtDialogs boxes;

    for (const char* language : { "en", "es", "pt_BR", "en" }) {
        SCOPED_TRACE(language);
        const QString code = QString::fromLatin1(language);
        const Expected& e = expected(code);
        dialogs.prompts.clear();
        dialogs.answers = { DialogButton::Ok, DialogButton::No }; // the notice; stay running
        // The menu item, as a click does.
        const char* item = code == QLatin1String("en") ? "InglsEN1"
            : code == QLatin1String("es")              ? "EspanholES1"
                                                       : "PortugusBrasilBR1";
        auto* action = main().findChild<QAction*>(QLatin1String(item));
        ASSERT_TRUE(action->isEnabled());
        action->trigger();

        EXPECT_EQ(app.config().language(), code);
        EXPECT_EQ(i18n::language(), code);
        ASSERT_EQ(dialogs.prompts.size(), 2);
        EXPECT_EQ(dialogs.prompts[0].kind, DialogKind::Information);
        EXPECT_EQ(dialogs.prompts[0].text, QString::fromUtf8(e.restart));
        EXPECT_EQ(dialogs.prompts[0].buttons, QList<DialogButton> { DialogButton::Ok });
        EXPECT_EQ(dialogs.prompts[1].kind, DialogKind::Confirmation);
        EXPECT_EQ(dialogs.prompts[1].text,
            iniValue(app.path(QStringLiteral("language/Default_%1.lpu").arg(code)), QStringLiteral("Principal"),
                QStringLiteral("sMsgSair")));
        EXPECT_FALSE(main().isVisible()) << "No: the program goes on in the tray";

        expectFormInLanguage(&main(), app.config().appFolder, code);
        // The charts' hint and axis title are the same in every language.
        for (const char* chart : { "DBChart1", "DBChart2" }) {
            auto* shown = main().findChild<BarChart*>(QLatin1String(chart));
            ASSERT_NE(shown, nullptr) << chart;
            EXPECT_EQ(shown->toolTip(), "Click on a Bar to see an example of event handling.") << chart;
            EXPECT_EQ(shown->leftAxisTitle(), QString::fromUtf8("Número de Páginas")) << chart;
        }
        for (const QPointer<QDialog>& dialog : open) {
            ASSERT_TRUE(dialog && dialog->isVisible()) << "still open";
            expectFormInLanguage(dialog, app.config().appFolder, code);
        }
        // The login is modal before everything else, so no switch meets it open: it takes
        // the language whenever it is shown.
        {
            LoginThrottle throttle;
            TimerLoginClock clock;
            TfrmLogin login(tdm->database().connectionName(), dialogs, throttle, clock, {});
            login.show();
            expectFormInLanguage(&login, app.config().appFolder, code);
            test::saveScreenshot(&login, QStringLiteral("language_frmLogin_%1").arg(code));
        }
        QTreeWidgetItem* root = tree->topLevelItem(0);
        for (int n = 1; n <= 5; ++n)
            EXPECT_EQ(root->child(n - 1)->text(0),
                iniValue(app.path(QStringLiteral("language/Default_%1.lpu").arg(code)), QStringLiteral("Principal"),
                    QStringLiteral("TreeView1.Items%1.Text").arg(n)));

        EXPECT_EQ(tray.icon().property("balloonTitle").toString(), QString::fromUtf8(e.balloon));
        EXPECT_EQ(tray.menu().actions().at(0)->text(), QString::fromUtf8(e.restore));
        EXPECT_EQ(tray.menu().actions().at(2)->text(), QString::fromUtf8(e.finish));

        const GridLanguageTexts& grid = connectedGridTexts();
        EXPECT_EQ(grid.navigator.deleteQuestion, QString::fromUtf8(e.deleteQuestion));
        EXPECT_EQ(grid.locateNoMatch, QString::fromUtf8(e.noMatch));
        EXPECT_EQ(grid.okCancelPictures, e.pictures);
        QPushButton ok, cancel;
        applyOkButton(&ok);
        applyCancelButton(&cancel);
        EXPECT_EQ(ok.text(), QString::fromUtf8(e.ok));
        EXPECT_EQ(cancel.text(), QString::fromUtf8(e.cancel));
        EXPECT_EQ(ok.icon().isNull(), !e.pictures);
        for (auto* navigator : main().findChildren<MasterNavigator*>())
            EXPECT_EQ(navigator->button(QStringLiteral("Prior"))->toolTip(), grid.navigator.prior);

        QDialogButtonBox qtButtons(QDialogButtonBox::Cancel);
        EXPECT_EQ(qtButtons.button(QDialogButtonBox::Cancel)->text(), QString::fromUtf8(e.qtCancel));

        // A real confirmation box of the dialog service.
        QString caption;
        QStringList buttons;
        test::whenModalOpens([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            caption = box->windowTitle();
            for (QAbstractButton* b : box->buttons())
                buttons << b->text();
            test::saveScreenshot(box, QStringLiteral("language_confirm_%1").arg(code));
            box->reject();
        });
        boxes.message(&main(), DialogKind::Confirmation, QStringLiteral("?"), { DialogButton::Yes, DialogButton::No },
            DialogButton::Yes);
        EXPECT_EQ(caption, QString::fromUtf8(e.confirmCaption));
        buttons.sort();
        QStringList wanted { QString::fromUtf8(e.yes), QString::fromUtf8(e.no) };
        wanted.sort();
        EXPECT_EQ(buttons, wanted);
        main().show();
        test::saveScreenshot(&main(), QStringLiteral("language_main_%1").arg(code));
        tree->setCurrentItem(root->child(4));
        test::saveScreenshot(&main(), QStringLiteral("language_charts_%1").arg(code));
        // A date picker of a job view, its calendar popped up.
        auto* picker = main().findChild<QDateEdit*>(QStringLiteral("wwdatai"));
        ASSERT_NE(picker, nullptr);
        tree->setCurrentItem(root->child(2));
        ASSERT_TRUE(picker->isVisible());
        picker->setDate(QDate(2026, 1, 15));
        // The dialogs in front block the keyboard, so the popup is shown as its arrow does.
        QCalendarWidget* calendar = picker->calendarWidget();
        ASSERT_NE(calendar, nullptr);
        calendar->window()->show();
        ASSERT_TRUE(calendar->isVisible());
        auto* month = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
        ASSERT_NE(month, nullptr);
        EXPECT_EQ(month->text(), QString::fromUtf8(e.january));
        calendar->window()->hide();

        for (const QPointer<QDialog>& dialog : open)
            test::saveScreenshot(dialog, QStringLiteral("language_%1_%2").arg(dialog->objectName(), code));
        // The settings' hints of its data-bound edits follow the switch too.
        EXPECT_EQ(settings->findChild<QLineEdit*>(QStringLiteral("DBEdit2"))->toolTip(),
            iniValue(app.path(QStringLiteral("language/Default_%1.lpu").arg(code)), QStringLiteral("Config"),
                QStringLiteral("sDicaSenha")));
        EXPECT_EQ(settings->findChild<QComboBox*>(QStringLiteral("wwDBComboBox1"))->itemText(0),
            iniValue(app.path(QStringLiteral("language/Default_%1.lpu").arg(code)), QStringLiteral("Config"),
                QStringLiteral("sSim")));
        auto* settingsPages = settings->findChild<QTabWidget*>(QStringLiteral("PageControl1"));
        for (int page = 0; page < settingsPages->count(); ++page) {
            settingsPages->setCurrentIndex(page);
            test::saveScreenshot(
                settings, QStringLiteral("language_frmConfiguracao_%1_page%2").arg(code).arg(page + 1));
        }
        settingsPages->setCurrentIndex(0);
    }
    for (const QPointer<QDialog>& dialog : open)
        dialog->close();
}

TEST_F(LanguageTest, ASwitchThatCannotStoreTheCodeSaysSoAndChangesNothing)
{
    showMain();
    const QString before = main().findChild<QAction*>(QStringLiteral("Idioma1"))
        ? QString()
        : main().findChild<QMenu*>(QStringLiteral("Idioma1"))->title();
    // config.ini that cannot be written: a folder stands in its place.
    ASSERT_TRUE(QFile::remove(app.config().configIni));
    ASSERT_TRUE(QDir().mkpath(app.config().configIni));
    EXPECT_FALSE(window->switchLanguage(QStringLiteral("en")));
    ASSERT_EQ(dialogs.prompts.size(), 1);
    EXPECT_EQ(dialogs.prompts[0].kind, DialogKind::Error);
    EXPECT_TRUE(dialogs.prompts[0].text.contains(QDir::toNativeSeparators(app.config().configIni)));
    EXPECT_EQ(i18n::language(), QStringLiteral("pt_BR"));
    EXPECT_EQ(main().findChild<QMenu*>(QStringLiteral("Idioma1"))->title(), before);
    EXPECT_EQ(window->manager().tray().menu().actions().at(0)->text(), QStringLiteral("Restaurar"));
    EXPECT_TRUE(main().isVisible()) << "no close path";
}

TEST_F(LanguageTest, AtStartTheToolkitTakesTheStoredLanguage)
{
    window.reset();
    ASSERT_TRUE(app.config().write(QStringLiteral("Language"), QStringLiteral("es")));
    i18n::setLanguage(app.config().language());
    window = std::make_unique<ManagerWindow>(
        *tdm, dialogs, errors, /*trayAvailable*/ true, [] { return std::make_unique<NoCollectors>(); },
        [] { return QStringList(); });
    TrayIcon& tray = window->manager().tray();
    EXPECT_EQ(tray.icon().property("balloonTitle").toString(), QString::fromUtf8("Aplicación minimizada"));
    EXPECT_EQ(tray.menu().actions().at(2)->text(), QStringLiteral("Finalizar"));
    EXPECT_EQ(connectedGridTexts().ok, QStringLiteral("&Aceptar"));
    EXPECT_EQ(qtTranslationsLanguage(), QStringLiteral("es"));
    EXPECT_FALSE(window->templates().developerMode()) << "no developer volume configured";
}

// The window as a user of each language first sees it: the start's texts, the count of the
// day and the start's notice in the status bar are in the language stored.
TEST_F(LanguageTest, AStartInEachLanguageFillsTheStatusBarInIt)
{
    for (const char* language : { "pt_BR", "en", "es" }) {
        SCOPED_TRACE(language);
        const QString code = QString::fromLatin1(language);
        window.reset();
        ASSERT_TRUE(app.config().write(QStringLiteral("Language"), code));
        Tdm started(app.config());
        ASSERT_EQ(started.create(), Tdm::Outcome::Ready) << started.message().toStdString();
        window = std::make_unique<ManagerWindow>(
            started, dialogs, errors, /*trayAvailable*/ true, [] { return std::make_unique<NoCollectors>(); },
            [] { return QStringList(); });
        ManagerApp& manager = window->manager();
        ASSERT_TRUE(manager.FormShow());
        main().show();
        const QString messages = app.path(QStringLiteral("language/Default_%1.lpu").arg(code));
        auto* rows = main().findChild<QLabel*>(QStringLiteral("StatusBar1Panel2"));
        auto* notice = main().findChild<QLabel*>(QStringLiteral("StatusBar1Aviso"));
        ASSERT_TRUE(rows && notice);
        const QString counted
            = fillPattern(iniValue(messages, QStringLiteral("Principal"), QStringLiteral("StatusBar1.Panels2.Text")),
                { QStringLiteral("0") });
        EXPECT_TRUE(QTest::qWaitFor([&] { return rows->text() == counted; }, 10000)) << rows->text().toStdString();
        // The start's line about the scheduler the collector watches.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !notice->text().isEmpty(); }, 20000));
        QString pattern = iniValue(messages, QStringLiteral("Principal"), QStringLiteral("sMsgEscalonador"));
        if (!notice->text().startsWith(pattern.left(pattern.indexOf(QStringLiteral("%s")))))
            pattern = iniValue(messages, QStringLiteral("Principal"), QStringLiteral("sMsgEscalonadorMudo"));
        EXPECT_TRUE(notice->text().startsWith(pattern.left(pattern.indexOf(QStringLiteral("%s")))))
            << notice->text().toStdString();
        test::saveScreenshot(&main(), QStringLiteral("start_main_%1").arg(code));
        QSignalSpy finished(&manager, &ManagerApp::finished);
        manager.end();
        EXPECT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 20000));
        window.reset();
    }
}

TEST(LanguageCodes, ACodeOutsideTheThreeLeavesTheToolkitAsItWas)
{
    QWidget host;
    TrayIcon tray(host, true);
    TranslateStandardDialogs(QStringLiteral("es"), &tray);
    for (const char* code : { "PT_BR", "", "de", "pt-BR" }) {
        TranslateStandardDialogs(QString::fromLatin1(code), &tray);
        EXPECT_EQ(connectedGridTexts().code, QStringLiteral("es")) << code;
        EXPECT_EQ(tray.menu().actions().at(2)->text(), QStringLiteral("Finalizar")) << code;
        EXPECT_EQ(qtTranslationsLanguage(), QStringLiteral("es")) << code;
        EXPECT_FALSE(trayTexts(QString::fromLatin1(code)).has_value());
        EXPECT_TRUE(restartNotice(QString::fromLatin1(code)).isEmpty());
    }
    TranslateStandardDialogs(QStringLiteral("pt_BR"), &tray);
}

} // namespace
} // namespace olm
