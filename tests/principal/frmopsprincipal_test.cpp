#include "charts_page.h"
#include "cupsd_warnings.h"
#include "dialogs.h"
#include "fake_dialogs.h"
#include "form_language.h"
#include "frmopsprincipal.h"
#include "language_context.h"
#include "manager_app.h"
#include "modal.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <cstdlib>
#include <gtest/gtest.h>

namespace olm {
namespace {

struct MainWindowTest : ::testing::Test {
    MainWindowTest()
    {
        i18n::setAppFolder(QStringLiteral(OLM_SOURCE_DIR "/data"));
        i18n::setLanguage(QStringLiteral("pt_BR"));
    }
    test::FakeDialogs dialogs;
    TfrmOPSPrincipal window { dialogs };

    template <typename T> T* find(const char* name) { return window.findChild<T*>(QLatin1String(name)); }
};

TEST_F(MainWindowTest, HoldsEveryComponentWithItsDesignedText)
{
    EXPECT_EQ(window.objectName(), "frmOPSPrincipal");
    EXPECT_EQ(window.windowTitle(), "OlmPrintServer");
    EXPECT_EQ(find<QToolButton>("imgMenu")->toolTip(), "Home");
    EXPECT_EQ(find<QLabel>("lbSistema")->text(), "OlmPrintServer");
    EXPECT_EQ(find<QLabel>("lbHora")->text(), "00:00:00");
    EXPECT_TRUE(find<QLabel>("lbModoDesenv")->isHidden());
    EXPECT_EQ(find<QCheckBox>("ToggleSwitch1")->toolTip(), "Ativar / Desativar Monitoramento");
    EXPECT_TRUE(find<QCheckBox>("ToggleSwitch1")->isChecked());
    EXPECT_EQ(find<QLineEdit>("EditTimer")->text(), "50");
    EXPECT_TRUE(find<QLineEdit>("EditTimer")->isReadOnly());
    auto* upDown = find<QSpinBox>("UpDown1");
    EXPECT_EQ(upDown->minimum(), 20);
    EXPECT_EQ(upDown->maximum(), 120);
    EXPECT_EQ(upDown->value(), 50);
    EXPECT_EQ(find<QLabel>("lbNextRefresh")->text(), "30");
    EXPECT_EQ(find<QWidget>("ListBoxPrinters")->toolTip(), "Duplo click para Propriedade");

    auto* pages = find<QTabWidget>("PageControl1");
    ASSERT_EQ(pages->count(), 5);
    const char* const tabs[][2] = { { "tab1", "Controle de Impressão" }, { "tab2", "Impressão por Usuário" },
        { "tab3", "Impressão por Data" }, { "tab4", "Configuração" }, { "tab5", "Gráficos " } };
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(pages->widget(i)->objectName(), tabs[i][0]);
        EXPECT_EQ(pages->tabText(i), QString::fromUtf8(tabs[i][1]));
    }
    auto* tree = find<QTreeWidget>("TreeView1");
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "OlmPrintServer");
    EXPECT_EQ(tree->topLevelItem(0)->childCount(), 5);

    for (const char* panel : { "StatusBar1Panel0", "StatusBar1Panel1", "StatusBar1Panel2" })
        EXPECT_GE(find<QLabel>(panel)->minimumWidth(), 100) << panel;
    EXPECT_EQ(find<QLabel>("StatusBar1Panel0")->text(), "OlmPrintServer");
    EXPECT_EQ(find<QLabel>("StatusBar1Panel2")->text(), "Registro(s):");
}

TEST_F(MainWindowTest, MenusHoldTheirItemsInOrderAndOnlyTheWiredOnesAreEnabled)
{
    const QStringList wired { "Sair1", "Ajuda2" };
    // "-" is a separator.
    const QStringList expected[] = {
        { "Arquivo1", "PropriedadedasImpressoras1", "Impressoras1", "-", "IniciarcomoServio1", "RemoverServio1", "-",
            "Sair1" },
        { "Ferramenta1", "ManutenodaBase1", "OlmPrintMonitor1", "-", "Configurao1" },
        { "Relatrios1", "ImpressoporUsurios1", "ImpressoporUsurioResumo1", "-", "ImpressoporSetor1",
            "ImpressoporSetorResumo1", "-", "ImpressoporProjetos1", "ImpressoporProjetosResumo1", "-",
            "SintticoporImpressoraUsurios1", "SintticoporImpressoras1" },
        { "Idioma1", "PortugusBrasilBR1", "InglsEN1", "EspanholES1" },
        { "Ajuda1", "Ajuda2", "SobreoSistema1" },
    };
    const auto menus = window.menuBar()->actions();
    ASSERT_EQ(menus.size(), 5);
    for (int m = 0; m < 5; ++m) {
        QStringList seen { menus[m]->menu()->objectName() };
        for (auto* item : menus[m]->menu()->actions()) {
            seen << (item->isSeparator() ? QStringLiteral("-") : item->objectName());
            if (!item->isSeparator()) {
                EXPECT_EQ(item->isEnabled(), wired.contains(item->objectName())) << item->objectName().toStdString();
            }
        }
        EXPECT_EQ(seen, expected[m]);
    }
    EXPECT_EQ(find<QAction>("Ajuda2")->shortcut(), QKeySequence(Qt::Key_F1));
    auto* developer = find<QAction>("AtivaPermisso1");
    EXPECT_EQ(developer->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+A")));
    EXPECT_TRUE(window.actions().contains(developer)) << "reachable by its shortcut";
    for (auto* menu : menus)
        EXPECT_FALSE(menu->menu()->actions().contains(developer)) << "never shown in a menu";
}

// Each entry asks through its own signal, and only once something answers it: an entry
// renamed in the form or left unanswered shows up here, not as a menu item that does nothing.
TEST_F(MainWindowTest, EachEntryIsEnabledByItsReceiverAndAsksThroughItsSignal)
{
    using W = TfrmOPSPrincipal;
    using Request = void (W::*)();
    const std::pair<const char*, Request> plain[] = {
        { "PropriedadedasImpressoras1", &W::printersDialogRequested },
        { "Impressoras1", &W::printersPageRequested },
        { "IniciarcomoServio1", &W::serviceInstallRequested },
        { "RemoverServio1", &W::serviceRemovalRequested },
        { "ManutenodaBase1", &W::purgeRequested },
        { "OlmPrintMonitor1", &W::monitorRequested },
        { "Configurao1", &W::settingsRequested },
        { "Ajuda2", &W::helpRequested },
        { "SobreoSistema1", &W::aboutRequested },
        { "AtivaPermisso1", &W::developerModeToggleRequested },
    };
    QStringList asked;
    for (const auto& [name, request] : plain) {
        auto* entry = find<QAction>(name);
        ASSERT_NE(entry, nullptr) << name;
        QObject::connect(&window, request, &window, [&asked, name = QString::fromLatin1(name)] { asked << name; });
        EXPECT_TRUE(entry->isEnabled()) << name;
        entry->trigger();
        // A disabled entry would not trigger at all.
        EXPECT_EQ(asked, QStringList { QLatin1String(name) }) << name;
        asked.clear();
    }

    const std::pair<const char*, const char*> withText[] = {
        { "ImpressoporUsurios1", "ImpressoporUsurios1" },
        { "SintticoporImpressoras1", "SintticoporImpressoras1" },
        { "PortugusBrasilBR1", "pt_BR" },
        { "InglsEN1", "en" },
        { "EspanholES1", "es" },
    };
    EXPECT_FALSE(find<QAction>("ImpressoporSetor1")->isEnabled());
    EXPECT_FALSE(find<QAction>("InglsEN1")->isEnabled());
    QObject::connect(&window, &W::reportRequested, &window, [&asked](const QString& item) { asked << item; });
    QObject::connect(&window, &W::languageRequested, &window, [&asked](const QString& code) { asked << code; });
    for (const auto& [name, said] : withText) {
        EXPECT_TRUE(find<QAction>(name)->isEnabled()) << name;
        find<QAction>(name)->trigger();
        EXPECT_EQ(asked, QStringList { QLatin1String(said) }) << name;
        asked.clear();
    }

    // A double click in the side panel's list asks for the selected printer's properties.
    QSignalSpy properties(&window, &W::printerPropertiesRequested);
    window.setPrinters({ QStringLiteral("Laser 1"), QStringLiteral("Sala Reunião") });
    auto* list = find<QListWidget>("ListBoxPrinters");
    list->setCurrentRow(1);
    emit list->itemDoubleClicked(list->item(1));
    ASSERT_EQ(properties.count(), 1);
    EXPECT_EQ(properties.first().first().toString(), QStringLiteral("Sala Reunião"));

    window.setServiceEntriesEnabled(false);
    EXPECT_FALSE(find<QAction>("IniciarcomoServio1")->isEnabled());
    EXPECT_FALSE(find<QAction>("RemoverServio1")->isEnabled());
    EXPECT_TRUE(find<QAction>("ManutenodaBase1")->isEnabled());
}

// The language items show a flag each and no check mark: nothing in the menu tells which
// language is in use.
TEST_F(MainWindowTest, TheLanguageItemsShowTheirFlagsAndNoCheckMark)
{
    const struct {
        const char* item;
        const char* caption;
    } items[] = { { "PortugusBrasilBR1", "Português Brasil (BR)" }, { "InglsEN1", "Inglês (EN)" },
        { "EspanholES1", "Espanhol (ES)" } };
    QList<QImage> flags;
    for (const auto& i : items) {
        auto* action = find<QAction>(i.item);
        ASSERT_NE(action, nullptr) << i.item;
        EXPECT_EQ(action->text(), QString::fromUtf8(i.caption));
        EXPECT_FALSE(action->icon().isNull()) << i.item;
        EXPECT_TRUE(action->isIconVisibleInMenu()) << i.item;
        EXPECT_FALSE(action->isCheckable()) << i.item;
        const QImage flag = action->icon().pixmap(16, 16).toImage();
        EXPECT_FALSE(flag.isNull());
        for (const QImage& other : flags)
            EXPECT_NE(flag, other) << i.item << ": a flag of its own";
        flags << flag;
    }
    // For the eye: the menu with its items enabled, as the program wires them, and the
    // flags at a size where their drawing shows.
    if (qEnvironmentVariableIsEmpty("OLM_SCREENSHOT_DIR"))
        return;
    auto* menu = find<QMenu>("Idioma1");
    for (const auto& i : items)
        find<QAction>(i.item)->setEnabled(true);
    window.show();
    menu->popup(window.mapToGlobal(QPoint(0, 0)));
    test::saveScreenshot(menu, QStringLiteral("menu_Idioma1"));
    menu->hide();
    QPixmap strip(3 * 56, 48);
    strip.fill(Qt::white);
    QPainter painter(&strip);
    for (int n = 0; n < 3; ++n)
        painter.drawPixmap(n * 56, 0, find<QAction>(items[n].item)->icon().pixmap(48, 48));
    painter.end();
    QLabel large;
    large.setPixmap(strip);
    test::saveScreenshot(&large, QStringLiteral("flags_48"));
}

TEST_F(MainWindowTest, TheTreePicksTheOneVisiblePage)
{
    window.showInitialPage();
    window.setPrinters({ QStringLiteral("Laser 1"), QStringLiteral("Sala Reunião") });
    window.setRelease(QStringLiteral("5.0.0.2"));
    window.setRecordCount(3);
    test::saveScreenshot(&window, QStringLiteral("frmOPSPrincipal"));
    EXPECT_EQ(window.visibleTab(), 0);
    auto* tree = find<QTreeWidget>("TreeView1");
    QTreeWidgetItem* root = tree->topLevelItem(0);
    EXPECT_TRUE(root->isExpanded());
    EXPECT_EQ(tree->currentItem(), root->child(0));
    // Every node carries its picture, and its text still fits beside it.
    EXPECT_FALSE(root->icon(0).isNull());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (int child = 0; child < root->childCount(); ++child)
        EXPECT_FALSE(root->child(child)->icon(0).isNull()) << child;
    // The width the entries need, measured by the tree itself.
    tree->header()->setStretchLastSection(false);
    tree->resizeColumnToContents(0);
    EXPECT_LE(tree->columnWidth(0), tree->viewport()->width()) << "an entry is cut";
    tree->header()->setStretchLastSection(true);
    auto* pages = find<QTabWidget>("PageControl1");
    // The page changes under the busy cursor, and the cursor is back once it has.
    QList<Qt::CursorShape> during;
    QObject::connect(pages, &QTabWidget::currentChanged, &window, [&during] {
        during << (QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor);
    });
    for (int child = 4; child >= 0; --child) {
        during.clear();
        tree->setCurrentItem(root->child(child));
        EXPECT_FALSE(during.isEmpty());
        EXPECT_EQ(during.value(0), Qt::WaitCursor) << child;
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(window.visibleTab(), child);
        EXPECT_EQ(pages->currentIndex(), child);
        int visible = 0;
        for (int i = 0; i < pages->count(); ++i)
            visible += pages->isTabVisible(i);
        EXPECT_EQ(visible, 1);
    }
    tree->setCurrentItem(root->child(3));
    tree->setCurrentItem(root); // the root is the first of the roots: the first page
    EXPECT_EQ(window.visibleTab(), 0);
}

TEST_F(MainWindowTest, OpensCentredAtItsDesignedClientSize)
{
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.clientSize(), QSize(784, 541));
    EXPECT_EQ(window.clientSize().height(), window.height() - find<QMenuBar>("MainMenu1")->height());
    const QPoint middle = window.screen()->availableGeometry().center();
    EXPECT_LE((window.frameGeometry().center() - middle).manhattanLength(), 2);
}

TEST_F(MainWindowTest, TheMenuPictureClosesAndOpensTheSidePanel)
{
    window.show();
    EXPECT_TRUE(window.sidePanelOpen());
    QTest::mouseClick(find<QToolButton>("imgMenu"), Qt::LeftButton);
    EXPECT_FALSE(window.sidePanelOpen());
    QTest::mouseClick(find<QToolButton>("imgMenu"), Qt::LeftButton);
    EXPECT_TRUE(window.sidePanelOpen());
    EXPECT_EQ(find<QWidget>("SV")->width(), 200);
}

TEST_F(MainWindowTest, TheClockCountsDownAndTheSwitchAndPeriodDriveTheCycleTimer)
{
    window.show();
    window.startTimers();
    auto* timer1 = window.findChild<QTimer*>(QStringLiteral("Timer1"));
    ASSERT_NE(timer1, nullptr);
    EXPECT_TRUE(timer1->isActive());
    EXPECT_EQ(timer1->interval(), 50000);
    auto* countdown = find<QLabel>("lbNextRefresh");
    QStringList shown;
    for (int i = 0; i < 53; ++i) {
        window.Timer2Timer();
        shown << countdown->text();
    }
    EXPECT_EQ(shown.first(), "50");
    EXPECT_EQ(shown[50], "0");
    EXPECT_EQ(shown.last(), "0") << "below zero the label stays";
    EXPECT_EQ(find<QLabel>("lbHora")->text().size(), 8);

    // Off stops the cycles; a new period while off keeps them off and the switch off.
    find<QCheckBox>("ToggleSwitch1")->click();
    EXPECT_FALSE(timer1->isActive());
    find<QSpinBox>("UpDown1")->stepUp();
    EXPECT_EQ(find<QLineEdit>("EditTimer")->text(), "51");
    EXPECT_FALSE(timer1->isActive());
    EXPECT_FALSE(find<QCheckBox>("ToggleSwitch1")->isChecked());
    EXPECT_EQ(window.schedule().countdown(), 51);
    find<QCheckBox>("ToggleSwitch1")->click();
    EXPECT_TRUE(timer1->isActive());
    EXPECT_EQ(timer1->interval(), 51000);
    find<QSpinBox>("UpDown1")->setValue(500);
    EXPECT_EQ(find<QLineEdit>("EditTimer")->text(), "120");
    EXPECT_EQ(timer1->interval(), 120000);

    QSignalSpy due(&window, &TfrmOPSPrincipal::cycleDue);
    window.Timer1Timer();
    EXPECT_EQ(due.count(), 1);
    window.Timer2Timer();
    window.cycleFinished(false);
    EXPECT_EQ(window.schedule().countdown(), 119) << "a failed cycle leaves the countdown running down";
    window.cycleFinished(true);
    EXPECT_EQ(window.schedule().countdown(), 120);
}

TEST_F(MainWindowTest, ClosingAsksAndEitherEndsOrGoesToTheTray)
{
    QSignalSpy end(&window, &TfrmOPSPrincipal::endRequested);
    QSignalSpy tray(&window, &TfrmOPSPrincipal::trayRequested);
    window.show();
    dialogs.answers = { DialogButton::No, DialogButton::Yes };
    find<QAction>("Sair1")->trigger();
    EXPECT_EQ(tray.count(), 1);
    EXPECT_EQ(end.count(), 0);
    EXPECT_TRUE(window.isVisible()) << "the controller hides it";
    window.close();
    EXPECT_EQ(end.count(), 1);
    EXPECT_EQ(dialogs.texts().size(), 2);
    EXPECT_TRUE(dialogs.texts()[0].startsWith(QStringLiteral("Deseja finalizar o OlmPrintServer?")));
    window.allowClose();
    window.close();
    EXPECT_EQ(dialogs.texts().size(), 2) << "a decided end asks nothing";
    EXPECT_FALSE(window.isVisible());
}

TEST_F(MainWindowTest, StatusBarCountFollowsTheMessageFilePattern)
{
    window.setRecordCount(42);
    EXPECT_EQ(find<QLabel>("StatusBar1Panel2")->text(), "Registro(s): 42");
    window.setRelease(QStringLiteral("5.0.0.2"));
    EXPECT_EQ(find<QLabel>("StatusBar1Panel1")->text(), "Release: 5.0.0.2");
    // No message file for the language: the format is empty, and so is the panel.
    i18n::setLanguage(QStringLiteral("xx"));
    window.setRecordCount(7);
    EXPECT_EQ(find<QLabel>("StatusBar1Panel2")->text(), "");
}

// The start's line about the collector's scheduler, in each language, for a scheduler that
// answers and one that does not: the texts are held here as the language files give them.
TEST_F(MainWindowTest, SchedulerNoticeNamesTheQueuesAndTheSchedulerInEachLanguage)
{
    WatchedScheduler answering;
    answering.address = QStringLiteral("/run/cups/cups.sock");
    answering.queues = 3;
    WatchedScheduler silent;
    silent.address = QStringLiteral("printhost:631");
    silent.error = 1722;
    const struct {
        const char* language;
        const char* watched;
        const char* notAnswering;
    } cases[] = {
        { "pt_BR", "Coletor: 3 fila(s) vigiada(s) no escalonador /run/cups/cups.sock.",
            "Coletor: nenhuma fila vigiada, o escalonador printhost:631 não responde." },
        { "en", "Collector: 3 queue(s) watched on the scheduler /run/cups/cups.sock.",
            "Collector: no queue watched, the scheduler printhost:631 does not answer." },
        { "es", "Colector: 3 cola(s) vigilada(s) en el planificador /run/cups/cups.sock.",
            "Colector: ninguna cola vigilada, el planificador printhost:631 no responde." },
    };
    for (const auto& c : cases) {
        i18n::setLanguage(QString::fromLatin1(c.language));
        EXPECT_EQ(schedulerNotice(answering), QString::fromUtf8(c.watched)) << c.language;
        EXPECT_EQ(schedulerNotice(silent), QString::fromUtf8(c.notAnswering)) << c.language;
    }
}

// Keys a language file may hold for components it must leave alone: the status bar's panels
// (the window fills them), the caption of the toggle switch (it has a hint only) and the
// charts' hint (fixed in every language). A key of a translated label beside them shows that
// the file was read.
TEST_F(MainWindowTest, ALanguageFileLeavesThePanelsTheSwitchsCaptionAndTheChartsHintAlone)
{
    QTemporaryDir app;
    ASSERT_TRUE(QDir(app.path()).mkpath(QStringLiteral("language/en")));
    QFile file(app.filePath(QStringLiteral("language/en/frmOPSPrincipal.lpu")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[frmOPSPrincipal]\r\nfrmOPSPrincipal.Caption=OlmPrintServer\r\nLabel1.Caption=Monitor:\r\n"
               "StatusBar1Panel0.Caption=Other\r\nStatusBar1Panel1.Caption=Release: 5.0.0.2\r\n"
               "StatusBar1Panel2.Caption=Records:\r\nStatusBar1Aviso.Caption=Stale\r\n"
               "ToggleSwitch1.Caption=On\r\nToggleSwitch1.Hint=Turn monitoring on / off\r\n"
               "DBChart1.Hint=Translated hint\r\nDBChart2.Hint=Translated hint\r\n");
    file.close();
    i18n::setAppFolder(app.path());
    window.setPageContent(5, new ChartsPage(QString(), dialogs, app.path() + u'/'));
    window.setRelease(QStringLiteral("7.1.0.3"));
    window.setNotice(QStringLiteral("aviso"));

    LoadFormLanguage(QStringLiteral("en"), &window);
    EXPECT_EQ(find<QLabel>("Label1")->text(), "Monitor:");
    EXPECT_EQ(find<QLabel>("StatusBar1Panel0")->text(), "OlmPrintServer");
    EXPECT_EQ(find<QLabel>("StatusBar1Panel1")->text(), "Release: 7.1.0.3");
    EXPECT_EQ(find<QLabel>("StatusBar1Panel2")->text(), "Registro(s):");
    EXPECT_EQ(window.notice(), "aviso");
    EXPECT_EQ(find<QCheckBox>("ToggleSwitch1")->text(), "");
    EXPECT_EQ(find<QCheckBox>("ToggleSwitch1")->toolTip(), "Turn monitoring on / off");
    for (const char* chart : { "DBChart1", "DBChart2" })
        EXPECT_EQ(find<QWidget>(chart)->toolTip(), "Click on a Bar to see an example of event handling.") << chart;

    // A template holds no key for them either, but the switch's hint.
    const QStringList lines = languageTemplateLines(&window);
    EXPECT_TRUE(lines.contains(QStringLiteral("ToggleSwitch1.Hint=Turn monitoring on / off")));
    for (const QString& line : lines) {
        EXPECT_FALSE(line.startsWith(QLatin1String("StatusBar1"))) << line.toStdString();
        EXPECT_FALSE(line.startsWith(QLatin1String("ToggleSwitch1.Caption"))) << line.toStdString();
        EXPECT_FALSE(line.startsWith(QLatin1String("DBChart"))) << line.toStdString();
    }
}

} // namespace
} // namespace olm
