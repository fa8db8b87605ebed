// From lp to the operator's check mark: the manager's window on a real X server starts the
// real collector against a private cupsd; jobs printed with lp reach the view of the day
// with their cost after a cycle, a mark is written to the database and is still there after
// a restart, and the end imports what was printed after the last cycle and leaves no
// collector running. The menus open the purge, printers and printer-properties dialogs in
// the window's language.

#include "core_fixture.h"
#include "day_jobs_page.h"
#include "engines.h"
#include "error_handler.h"
#include "external_tools.h"
#include "fake_dialogs.h"
#include "frmimpressora.h"
#include "frmlimpa.h"
#include "frmopsprincipal.h"
#include "frmpropriedadeimpressora.h"
#include "funcoes.h"
#include "job_grid_model.h"
#include "manager_window.h"
#include "modal.h"
#include "printer_properties.h"
#include "private_cupsd.h"
#include "queries.h"
#include "tdm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <chrono>
#include <gtest/gtest.h>

namespace olm {
namespace {

using namespace std::chrono_literals;
using test::Engine;
using test::PrintOptions;
using test::PrivateCupsd;

QString dataFile(const char* name)
{
    return QStringLiteral(OLM_CUPS_TEST_DATA "/") + QLatin1String(name);
}

int linesIn(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return static_cast<int>(file.readAll().count('\n'));
}

class EndToEnd : public ::testing::TestWithParam<Engine> {
protected:
    EndToEnd()
        : database(GetParam())
        , app({ { QStringLiteral("DataBase"), database.dataBase() },
              { QStringLiteral("Language"), QStringLiteral("pt_BR") }, { QStringLiteral("PID"), QString() } })
    {
        // Jobs stay two seconds in processing: however the collector's first look falls,
        // it sees them printing.
        cupsd.addQueue("Laser", 2);
        applyWindowStyle(*qApp);
        for (const auto& [name, value] : cupsd.environment())
            qputenv(name.c_str(), QByteArray::fromStdString(value));
        // Over the local socket, as root: the collector may read the documents to count pages.
        qputenv("CUPS_SERVER", QByteArray::fromStdString(cupsd.socketPath()));

        install(app);
        // The laser is known from an earlier cycle and its A4 price was set: 0.20 a page in
        // black and white.
        database.exec(QStringLiteral("insert into Impressora (Print_Name) values ('Laser')"));
        database.exec(QStringLiteral("insert into CustoImpressao (Print_Name, dmPaperSize, Custo_Mono, Custo_Color) "
                                     "values ('Laser', 9, '0.20', '0.30')"));
    }

    // The collector and every language file, as an installation has them.
    static void install(const test::AppFolder& folder)
    {
        QDir().mkpath(folder.path(QStringLiteral("bin/x64")));
        QFile::copy(QStringLiteral(OLM_SPOOLCAP), folder.path(QStringLiteral("bin/x64/Spoolcap")));
        test::copyShippedLanguages(folder.path(QStringLiteral("language")));
    }

    ~EndToEnd() override
    {
        window.reset();
        tdm.reset();
        // Only the collectors of the test's own folders: another installation's (or another
        // test's) are not ours to end.
        for (const QString& collector : collectorsStarted)
            KillProcesses(collector);
    }

    ManagerWindow& start() { return start(app); }
    ManagerWindow& start(const test::AppFolder& folder)
    {
        collectorsStarted << folder.config().collectorPath;
        tdm = std::make_unique<Tdm>(folder.config());
        EXPECT_EQ(tdm->create(), Tdm::Outcome::Ready) << tdm->message().toStdString();
        window = std::make_unique<ManagerWindow>(*tdm, dialogs, errors, /*trayAvailable*/ true);
        window->manager().window().show();
        EXPECT_TRUE(window->manager().FormShow());
        return *window;
    }

    // One monitoring cycle, as Timer1 runs it.
    void cycle()
    {
        ManagerApp& manager = window->manager();
        manager.window().Timer1Timer();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !manager.cycleRunning(); }, 60000));
        JobGridModel& model = *window->day().model();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isLoading(); }, 20000));
    }

    void end()
    {
        QSignalSpy finished(&window->manager(), &ManagerApp::finished);
        window->manager().end();
        ASSERT_TRUE(!finished.isEmpty() || finished.wait(60000));
        window.reset();
        tdm.reset();
    }

    static QString engine() { return QString::fromStdString(test::engineName(GetParam())); }

    QVariant stored(int printId, const QString& column)
    {
        return test::scalar(
            database.db(), QStringLiteral("select %1 from Impressao where Print_Id = ?").arg(column), { printId });
    }

    PrivateCupsd cupsd;
    test::TestDatabase database;
    test::AppFolder app;
    QStringList collectorsStarted;
    test::FakeDialogs dialogs;
    ErrorHandler errors { dialogs };
    std::unique_ptr<Tdm> tdm;
    std::unique_ptr<ManagerWindow> window;
};

TEST_P(EndToEnd, PrintedJobsReachTheViewOfTheDayWithTheirCostAndAMarkPersists)
{
    ManagerWindow& w = start();
    TfrmOPSPrincipal& principal = w.manager().window();
    auto* printers = principal.findChild<QListWidget*>(QStringLiteral("ListBoxPrinters"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return printers->count() > 0; }, 10000));
    EXPECT_EQ(printers->item(0)->text(), QStringLiteral("Laser"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ProcessCount(app.config().collectorPath) == 1; }, 10000))
        << "the window starts its collector";
    // Before the first job, the status bar says which scheduler the collector watches, in the
    // window's language.
    auto* notice = principal.findChild<QLabel*>(QStringLiteral("StatusBar1Aviso"));
    ASSERT_TRUE(notice);
    const QString watched = QStringLiteral("Coletor: 1 fila(s) vigiada(s) no escalonador %1.")
                                .arg(QString::fromStdString(cupsd.socketPath()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return notice->text().startsWith(watched); }, 10000))
        << notice->text().toStdString();
    test::saveScreenshot(&principal, QStringLiteral("desktop_%1_started_pt_BR").arg(engine()));

    const int contrato = cupsd.submit(
        "Laser", dataFile("three-pages.pdf").toStdString(), PrintOptions().title("Contrato").user("ana").media("A4"));
    const int memo = cupsd.submit("Laser", dataFile("three-pages.pdf").toStdString(),
        PrintOptions().title("Memo").user("bia").media("A4").copies(2));
    ASSERT_TRUE(cupsd.waitForJobState(contrato, "completed", 30s));
    ASSERT_TRUE(cupsd.waitForJobState(memo, "completed", 30s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return linesIn(app.config().spoolFile()) == 2; }, 20000))
        << "the collector records both jobs";

    cycle();
    JobGridModel& model = *w.day().model();
    ASSERT_EQ(model.rowCount(), 2);
    const int document = model.columnOf(QStringLiteral("Print_Document"));
    const int user = model.columnOf(QStringLiteral("Usuario_Id"));
    const int cost = model.columnOf(kCalcCusto);
    struct Expected {
        QString document, user, cost;
    };
    // Newest first; three pages at 0.20, the memo twice.
    const Expected expected[] = { { QStringLiteral("Memo"), QStringLiteral("bia"), QStringLiteral("1,20") },
        { QStringLiteral("Contrato"), QStringLiteral("ana"), QStringLiteral("0,60") } };
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(model.text(row, document), expected[row].document) << row;
        EXPECT_EQ(model.text(row, user), expected[row].user) << row;
        EXPECT_EQ(model.text(row, cost), expected[row].cost) << row;
    }

    test::saveScreenshot(&principal, QStringLiteral("desktop_%1_day").arg(engine()));
    // The other pages, as the tree shows them.
    auto* tree = principal.findChild<QTreeWidget*>(QStringLiteral("TreeView1"));
    const QTreeWidgetItem* root = tree->topLevelItem(0);
    for (int page = 1; page < root->childCount(); ++page) {
        tree->setCurrentItem(root->child(page));
        EXPECT_EQ(principal.visibleTab(), page);
        test::saveScreenshot(&principal, QStringLiteral("desktop_%1_tab%2").arg(engine()).arg(page + 1));
    }
    tree->setCurrentItem(root->child(0));
    ASSERT_EQ(principal.visibleTab(), 0);

    // The operator hands ana's printout over.
    auto* grid = principal.findChild<QTableView*>(QStringLiteral("wwDBGrid3"));
    const int anaRow = 1;
    const int anaJob = model.printIdAt(anaRow);
    grid->setCurrentIndex(model.index(anaRow, document));
    QTest::mouseClick(principal.findChild<QToolButton*>(QStringLiteral("SpeedButton5")), Qt::LeftButton);
    EXPECT_EQ(stored(anaJob, QStringLiteral("Print_Entregue")).toString(), QStringLiteral("S"));

    // Printed after the last cycle: the end imports it before it removes the spool files.
    const int late = cupsd.submit(
        "Laser", dataFile("three-pages.pdf").toStdString(), PrintOptions().title("Tarde").user("caio").media("A4"));
    ASSERT_TRUE(cupsd.waitForJobState(late, "completed", 30s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return linesIn(app.config().spoolFile()) >= 1; }, 20000));
    end();
    EXPECT_EQ(ProcessCount(app.config().collectorPath), 0) << "no collector outlives the window";
    EXPECT_FALSE(QFile::exists(app.config().spoolFile()));
    EXPECT_EQ(test::scalar(database.db(), QStringLiteral("select count(*) from Impressao")).toInt(), 3);

    // The next start shows the mark.
    ManagerWindow& again = start();
    JobGridModel& shown = *again.day().model();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isLoading() && shown.rowCount() == 3; }, 20000));
    const int delivered = shown.columnOf(QStringLiteral("Print_Entregue"));
    const int row = shown.rowOfPrintId(anaJob);
    ASSERT_GE(row, 0);
    EXPECT_EQ(shown.index(row, delivered).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_TRUE(dialogs.prompts.isEmpty()) << dialogs.texts().join(u'|').toStdString();
    end();
}

QString lpuCaption(const QString& language, const QString& form, const QString& control)
{
    return ReadIniValue(QStringLiteral(OLM_SOURCE_DIR "/data/language/%1/%2.lpu").arg(language, form), form,
        control + QStringLiteral(".Caption"));
}

// The purge, printers and printer-properties dialogs as the assembled window opens them
// from its menus, with the window's style sheet, in the window's language; the pictures
// are for a person to look at (OLM_SCREENSHOT_DIR). The properties are those of a queue
// with a driver description, so that papers, sides and colour show.
TEST_P(EndToEnd, TheMenusOpenThePurgePrintersAndPropertiesDialogsInTheWindowsLanguage)
{
    cupsd.addDriverQueue("Duplex_Color");
    for (const QString& language : { QStringLiteral("pt_BR"), QStringLiteral("en") }) {
        SCOPED_TRACE(language.toStdString());
        test::AppFolder folder({ { QStringLiteral("DataBase"), database.dataBase() },
            { QStringLiteral("Language"), language }, { QStringLiteral("PID"), QString() } });
        install(folder);
        ManagerWindow& w = start(folder);
        TfrmOPSPrincipal& principal = w.manager().window();

        TfrmLimpa* purge = w.ManutenodaBase1Click();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(purge));
        EXPECT_EQ(purge->windowTitle(), lpuCaption(language, QStringLiteral("frmLimpa"), QStringLiteral("frmLimpa")));
        EXPECT_EQ(purge->findChild<QPushButton*>(QStringLiteral("Button1"))->text(),
            lpuCaption(language, QStringLiteral("frmLimpa"), QStringLiteral("Button1")));
        EXPECT_EQ(purge->findChild<QCheckBox*>(QStringLiteral("chkArquivar"))->text(),
            lpuCaption(language, QStringLiteral("frmLimpa"), QStringLiteral("chkArquivar")));
        test::saveScreenshot(purge, QStringLiteral("desktop_%1_frmLimpa_%2").arg(engine(), language));
        purge->close();

        bool listed = false;
        bool propertiesShown = false;
        test::whenModalOpens<TfrmImpressora>([&](TfrmImpressora* printers) {
            auto* list = printers->findChild<QListWidget*>(QStringLiteral("ListBox1"));
            listed = QTest::qWaitFor([&] { return list->count() == 2; }, 20000);
            const auto items = list->findItems(QStringLiteral("Duplex_Color"), Qt::MatchExactly);
            if (!listed || items.isEmpty()) {
                printers->close();
                return;
            }
            list->setCurrentItem(items.first());
            EXPECT_EQ(printers->findChild<QPushButton*>(QStringLiteral("Button1"))->text(),
                lpuCaption(language, QStringLiteral("frmImpressora"), QStringLiteral("Button1")));
            test::saveScreenshot(printers, QStringLiteral("desktop_%1_frmImpressora_%2").arg(engine(), language));
            test::whenModalOpens<TfrmPropriedadeImpressora>([&](TfrmPropriedadeImpressora* properties) {
                propertiesShown = true;
                const auto field
                    = [&](const char* name) { return properties->findChild<QLineEdit*>(QLatin1String(name))->text(); };
                EXPECT_EQ(field("edNome"), QStringLiteral("Duplex_Color"));
                EXPECT_EQ(field("edPapeis"), QStringLiteral("A4, Letter"));
                EXPECT_EQ(field("edCor"),
                    language == QLatin1String("en") ? QStringLiteral("Monochrome") : QStringLiteral("Monocromático"));
                test::saveScreenshot(
                    properties, QStringLiteral("desktop_%1_frmPropriedadeImpressora_%2").arg(engine(), language));
                properties->close();
            });
            QSignalSpy done(&w.tools().printerProperties(), &PrinterPropertiesAction::finished);
            printers->Button1Click();
            EXPECT_TRUE(done.wait(30000));
            printers->close();
        });
        principal.findChild<QAction*>(QStringLiteral("PropriedadedasImpressoras1"))->trigger();
        EXPECT_TRUE(listed);
        EXPECT_TRUE(propertiesShown);
        EXPECT_TRUE(dialogs.prompts.isEmpty()) << dialogs.texts().join(u'|').toStdString();
        end();
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, EndToEnd, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
    [](const auto& info) { return test::engineName(info.param); });

} // namespace
} // namespace olm
