// The master-data page inside the manager's whole window, on both engines: a monitoring
// cycle that registers a user and a printer while a user's name is being typed, and the end
// of the program with an edit still waiting in a grid.

#include "core_fixture.h"
#include "engines.h"
#include "error_handler.h"
#include "fake_dialogs.h"
#include "frmopsprincipal.h"
#include "grid_language.h"
#include "language_context.h"
#include "manager_window.h"
#include "master_data_page.h"
#include "master_grid.h"
#include "master_model.h"
#include "master_navigator.h"
#include "modal.h"
#include "tdm.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace olm {
namespace {

using test::Engine;

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

using olm::test::NoCollectors;

class MasterWindow : public ::testing::TestWithParam<Engine> {
protected:
    MasterWindow()
        : database(GetParam())
        , app({ { s("DataBase"), database.dataBase() }, { s("Language"), s("pt_BR") }, { s("PID"), QString() } })
    {
    }

    void SetUp() override
    {
        test::copyShippedLanguages(app.path(s("language")));
        database.exec(s("insert into Setor (Setor_Id) values ('FIN')"));
        database.exec(s("insert into Usuario (Usuario_id, Usuario_Nome, Setor_id, Projeto_Id, Usuario_Ativo) "
                        "values ('ana', 'Ana Lima', 'FIN', 1, 'S'), ('bia', 'Bia', 'FIN', 1, 'S')"));
        database.exec(s("insert into Impressora (Print_Name) values ('hp')"));
        database.exec(s("insert into CustoImpressao (Print_Name, dmPaperSize, Custo_Mono, Custo_Color) "
                        "values ('hp', 9, '0.20', '0.25')"));
        i18n::setAppFolder(app.config().appFolder);
        i18n::setLanguage(s("pt_BR"));
        tdm = std::make_unique<Tdm>(app.config());
        ASSERT_EQ(tdm->create(), Tdm::Outcome::Ready) << tdm->message().toStdString();
        window = std::make_unique<ManagerWindow>(
            *tdm, dialogs, errors, /*trayAvailable*/ true, [] { return std::make_unique<NoCollectors>(); },
            [] { return QStringList(); });
        main().show();
        ASSERT_TRUE(window->manager().FormShow());
        main().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&main()));
        // "Configuração" in the navigation tree.
        auto* tree = main().findChild<QTreeWidget*>(s("TreeView1"));
        tree->setCurrentItem(tree->topLevelItem(0)->child(4));
        ASSERT_EQ(main().visibleTab(), 4);
    }

    void TearDown() override
    {
        window.reset();
        tdm.reset();
        i18n::setLanguage(QString());
    }

    TfrmOPSPrincipal& main() { return window->manager().window(); }
    MasterDataPage& page() { return window->masterData(); }

    MasterGrid* show(MasterTable table, int tab)
    {
        page().findChild<QTabWidget*>(s("PageControl2"))->setCurrentIndex(tab);
        MasterGrid* grid = page().grid(table);
        grid->setFocus();
        QCoreApplication::processEvents();
        return grid;
    }

    void select(MasterGrid* grid, const QVariant& key, const QString& field)
    {
        const int row = grid->masterModel()->rowOfKey(key);
        ASSERT_GE(row, 0) << key.toString().toStdString();
        grid->setCurrentIndex(grid->masterModel()->index(row, grid->masterModel()->fieldIndex(field)));
    }

    QVariant scalar(const QString& sql) { return test::scalar(database.db(), sql); }

    // One monitoring cycle, as Timer1 runs it, over a spool file with these jobs.
    void cycle(const QList<test::Job>& jobs)
    {
        QStringList lines;
        for (const test::Job& job : jobs)
            lines << test::line(job);
        test::writeFile(app.config().spoolFile(), test::spoolBytes(lines));
        main().Timer1Timer();
        ASSERT_TRUE(window->manager().cycleRunning());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->manager().cycleRunning(); }, 30000));
        QCoreApplication::processEvents();
    }

    // Closes the window, answering Yes to the question; true when the program ended. A
    // refused end is known at once, an end takes the worker's last import.
    bool closeProgram(bool expectEnd)
    {
        QSignalSpy finished(&window->manager(), &ManagerApp::finished);
        dialogs.answers.prepend(DialogButton::Yes);
        main().close();
        return !finished.isEmpty() || finished.wait(expectEnd ? 20000 : 300);
    }

    test::TestDatabase database;
    test::AppFolder app;
    std::unique_ptr<Tdm> tdm;
    test::FakeDialogs dialogs;
    ErrorHandler errors { dialogs };
    std::unique_ptr<ManagerWindow> window;
};

TEST_P(MasterWindow, ACycleDuringAnEditTakesNothingFromTheUser)
{
    MasterGrid* users = show(MasterTable::Usuario, 0);
    MasterGrid* printers = page().grid(MasterTable::Impressora);
    select(users, s("ana"), s("Usuario_Nome"));
    test::typeIntoCell(users, s("Ana Souza"));
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(users->editing());

    test::Job job;
    job.user = s("zeca");
    job.printer = s("nova");
    cycle({ job });
    ASSERT_EQ(scalar(s("select count(*) from Impressao")).toInt(), 1);
    ASSERT_EQ(scalar(s("select count(*) from Usuario where Usuario_id = 'zeca'")).toInt(), 1);

    // The editor and its text are as they were; the users wait for the edit.
    EXPECT_EQ(QApplication::focusWidget(), editor);
    EXPECT_TRUE(users->editing());
    EXPECT_EQ(editor->text(), s("Ana Souza"));
    EXPECT_EQ(users->masterModel()->rowOfKey(s("zeca")), -1);
    // The printers, edited by nobody, ran again at once and kept their current row.
    MasterModel* printerRows = printers->masterModel();
    EXPECT_GE(printerRows->rowOfKey(s("nova")), 0);
    EXPECT_EQ(printers->currentRow(), printerRows->rowOfKey(s("hp")));

    QTest::keyClick(editor, Qt::Key_Return);
    QTest::mouseClick(page().navigator(MasterTable::Usuario)->button(s("Post")), Qt::LeftButton);
    EXPECT_EQ(scalar(s("select Usuario_Nome from Usuario where Usuario_id = 'ana'")).toString(), s("Ana Souza"));
    QTRY_VERIFY(users->masterModel()->rowOfKey(s("zeca")) >= 0);
    EXPECT_EQ(users->currentRow(), users->masterModel()->rowOfKey(s("ana")));
    EXPECT_EQ(users->masterModel()->value(users->currentRow(), s("Usuario_Nome")).toString(), s("Ana Souza"));
    EXPECT_TRUE(dialogs.prompts.isEmpty()) << dialogs.texts().join(u'|').toStdString();
}

TEST_P(MasterWindow, TheEndPostsAWaitingEditAndARefusedOneKeepsTheWindowOpen)
{
    // A price typed wrongly, still in its editor: the end refuses it, and the editor keeps it.
    MasterGrid* prices = show(MasterTable::Custo, 1);
    MasterModel* priceRows = prices->masterModel();
    ASSERT_EQ(priceRows->rowCount(), 1);
    prices->setCurrentIndex(priceRows->index(0, priceRows->fieldIndex(s("Custo_Mono"))));
    test::typeIntoCell(prices, s("0.30"));
    auto* priceEditor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(priceEditor, nullptr);
    EXPECT_FALSE(closeProgram(false));
    // The end asks, the price is refused, then the toolkit's discard question keeps the row
    // when it is answered with its default, No.
    ASSERT_EQ(dialogs.prompts.size(), 3) << dialogs.texts().join(u'|').toStdString();
    EXPECT_EQ(dialogs.prompts[0].kind, DialogKind::Confirmation);
    EXPECT_EQ(dialogs.prompts[1].kind, DialogKind::Warning);
    EXPECT_TRUE(dialogs.prompts[1].text.contains(s("\"0.30\""))) << dialogs.prompts[1].text.toStdString();
    EXPECT_EQ(dialogs.prompts[2].kind, DialogKind::Confirmation);
    EXPECT_EQ(dialogs.prompts[2].text, connectedGridTexts().discardChanges);
    EXPECT_TRUE(main().isVisible());
    EXPECT_TRUE(prices->editing());
    EXPECT_EQ(priceEditor->text(), s("0.30"));
    EXPECT_EQ(scalar(s("select count(*) from CustoImpressao where Custo_Mono > 0.21")).toInt(), 0);
    // Corrected, it is written by the next end.
    priceEditor->setText(s("0,30"));

    // A new user without a name, typed in another grid: refused as the required field it is,
    // and the window stays with what was typed.
    dialogs.prompts.clear();
    MasterGrid* users = show(MasterTable::Usuario, 0);
    MasterModel* userRows = users->masterModel();
    QTest::keyClick(users, Qt::Key_Insert);
    ASSERT_EQ(userRows->state(), MasterModel::State::Insert);
    users->setCurrentIndex(userRows->index(userRows->editRow(), userRows->fieldIndex(s("Usuario_Nome"))));
    test::typeIntoCell(users, s("Carla"));
    auto* userEditor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(userEditor, nullptr);
    EXPECT_FALSE(closeProgram(false));
    ASSERT_EQ(dialogs.prompts.size(), 3) << dialogs.texts().join(u'|').toStdString();
    EXPECT_EQ(dialogs.prompts[1].kind, DialogKind::Warning);
    EXPECT_EQ(dialogs.prompts[2].text, connectedGridTexts().discardChanges);
    EXPECT_TRUE(main().isVisible());
    EXPECT_EQ(userRows->state(), MasterModel::State::Insert);
    EXPECT_EQ(userRows->value(userRows->editRow(), s("Usuario_Nome")).toString(), s("Carla"));
    // The price was written meanwhile.
    EXPECT_EQ(
        scalar(s("select count(*) from CustoImpressao where Custo_Mono > 0.29 and Custo_Mono < 0.31")).toInt(), 1);

    // The name given, in its editor still: the end writes the row, then the program ends.
    dialogs.prompts.clear();
    users->setCurrentIndex(userRows->index(userRows->editRow(), userRows->fieldIndex(s("Usuario_id"))));
    test::typeIntoCell(users, s("carla"));
    ASSERT_TRUE(users->editing());
    EXPECT_TRUE(closeProgram(true)) << dialogs.texts().join(u'|').toStdString();
    EXPECT_EQ(scalar(s("select Usuario_Nome from Usuario where Usuario_id = 'carla'")).toString(), s("Carla"));
}

INSTANTIATE_TEST_SUITE_P(Engines, MasterWindow, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
    [](const auto& info) { return test::engineName(info.param); });

} // namespace
} // namespace olm
