// The master-data page driven as an administrator would, offscreen, on both engines: the
// guards met by typing, F2, a paste, a double click, Ctrl+Delete and the navigator; prices
// typed wrongly; the price list following the printer; leaving a grid posts its row; and a
// cycle that registers users and printers while a row is being edited.

#include "engines.h"
#include "fake_dialogs.h"
#include "form_language.h"
#include "grid_language.h"
#include "job_store.h"
#include "language_context.h"
#include "master_data_page.h"
#include "master_grid.h"
#include "master_model.h"
#include "master_navigator.h"
#include "modal.h"
#include "qt_print.h"
#include "sql_values.h"
#include "text_lookup.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace olm::test {
namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

class MasterPage : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override
    {
        m_database = std::make_unique<TestDatabase>(GetParam());
        TestDatabase& d = *m_database;
        d.exec(s("insert into Setor (Setor_Id) values ('FIN'), ('Adm')"));
        d.exec(s("insert into Projeto (Projeto_Codigo, Projeto_Nome, Projeto_Cliente) values ('P-02', 'Obra Centro', "
                 "'Prefeitura')"));
        d.exec(s("insert into Usuario (Usuario_id, Usuario_Nome, Setor_id, Projeto_Id, Usuario_Ativo) "
                 "values ('ana', 'Ana Lima', 'FIN', 2, 'S'), ('bia', 'Bia', 'FIN', 1, 'N')"));
        d.exec(s("insert into Impressora (Print_Name) values ('hp'), ('laser')"));
        const QString price
            = s("insert into CustoImpressao (Print_Name, dmPaperSize, Custo_Mono, Custo_Color) values (?, ?, ?, ?)");
        d.exec(price, { s("hp"), 9, s("0.20"), s("0.25") });
        d.exec(price, { s("hp"), 1, s("0.1234"), QVariant() });
        d.exec(price, { s("laser"), 9, s("0.05"), QVariant() });

        m_host = std::make_unique<QWidget>();
        m_host->setObjectName(s("frmOPSPrincipal"));
        auto* layout = new QVBoxLayout(m_host.get());
        m_elsewhere = new QLineEdit(m_host.get());
        m_elsewhere->setObjectName(s("elsewhere"));
        layout->addWidget(m_elsewhere);
        m_page = new MasterDataPage(d.db().connectionName(), m_dialogs, m_host.get());
        layout->addWidget(m_page);
        m_host->resize(780, 500);
        QObject::connect(
            m_page, &MasterDataPage::databaseError, m_page, [this](const DbError& e) { m_errors << e.text(); });
        m_page->openAll();
        m_host->show();
        m_host->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_host.get()));
    }

    void TearDown() override
    {
        m_host.reset();
        m_database.reset();
        i18n::setLanguage(s("pt_BR"));
        connectGridLanguage(s("pt_BR"));
    }

    QTabWidget* tabs() { return m_page->findChild<QTabWidget*>(s("PageControl2")); }

    MasterGrid* show(MasterTable table, int tab)
    {
        tabs()->setCurrentIndex(tab);
        MasterGrid* grid = m_page->grid(table);
        grid->setFocus();
        QCoreApplication::processEvents();
        return grid;
    }

    void select(MasterGrid* grid, const QVariant& key, const QString& field = {})
    {
        const int row = grid->masterModel()->rowOfKey(key);
        ASSERT_GE(row, 0) << key.toString().toStdString();
        const int column = field.isEmpty() ? 0 : grid->masterModel()->fieldIndex(field);
        grid->setCurrentIndex(grid->masterModel()->index(row, column));
    }

    QVariant scalar(const QString& sql)
    {
        QSqlQuery q(m_database->db());
        EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
        return q.next() ? q.value(0) : QVariant();
    }

    void shoot(const char* name)
    {
        QCoreApplication::processEvents();
        saveScreenshot(m_host.get(), QStringLiteral("masterdata_%1").arg(QString::fromLatin1(name)));
    }

    std::unique_ptr<TestDatabase> m_database;
    FakeDialogs m_dialogs;
    std::unique_ptr<QWidget> m_host;
    QLineEdit* m_elsewhere = nullptr;
    MasterDataPage* m_page = nullptr;
    QStringList m_errors;
};

TEST_P(MasterPage, TheProtectedSectorRefusesEveryWayIn)
{
    MasterGrid* grid = show(MasterTable::Setor, 2);
    MasterModel* model = grid->masterModel();
    const QString notEditable = ReadDialogText(s("Consulta"), s("sMsgNEditar"));
    const QString notDeletable = ReadDialogText(s("Consulta"), s("sMsgNExcluir"));
    ASSERT_FALSE(notEditable.isEmpty());
    select(grid, s("ADM"));
    const QModelIndex adm = grid->currentIndex();

    // Typing, F2, a paste and a double click: the message once each, centred (no parent),
    // and no editor.
    QTest::keyClicks(grid, s("x"));
    EXPECT_EQ(m_dialogs.prompts.size(), 1);
    QTest::keyClick(grid, Qt::Key_F2);
    EXPECT_EQ(m_dialogs.prompts.size(), 2);
    QApplication::clipboard()->setText(s("Diretoria"));
    QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(m_dialogs.prompts.size(), 3);
    const QPoint centre = grid->visualRect(adm).center();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, centre);
    ASSERT_EQ(m_dialogs.prompts.size(), 4) << m_dialogs.texts().join(u'|').toStdString();
    for (const Prompt& prompt : m_dialogs.prompts) {
        EXPECT_EQ(prompt.kind, DialogKind::Information);
        EXPECT_EQ(prompt.text, notEditable);
        EXPECT_EQ(prompt.buttons, QList<DialogButton> { DialogButton::Ok });
        EXPECT_EQ(prompt.parent, nullptr);
    }
    EXPECT_FALSE(grid->editing());
    EXPECT_EQ(model->state(), MasterModel::State::Browse);
    EXPECT_EQ(adm.data().toString(), s("ADM"));

    // Ctrl+Delete asks the toolkit's confirmation first: Cancel keeps the row, OK meets the
    // guard; the navigator's delete does the same.
    m_dialogs.prompts.clear();
    m_dialogs.answers
        = { DialogButton::Cancel, DialogButton::Ok, DialogButton::Ok, DialogButton::Ok, DialogButton::Ok };
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    QTest::mouseClick(m_page->navigator(MasterTable::Setor)->button(s("Delete")), Qt::LeftButton);
    ASSERT_EQ(m_dialogs.texts(),
        (QStringList {
            s("Excluir Registro ?"), s("Excluir Registro ?"), notDeletable, s("Excluir Registro ?"), notDeletable }));
    EXPECT_EQ(m_dialogs.prompts[0].kind, DialogKind::Confirmation);
    EXPECT_EQ(m_dialogs.prompts[0].buttons, (QList<DialogButton> { DialogButton::Ok, DialogButton::Cancel }));
    EXPECT_EQ(scalar(s("select count(*) from Setor where Setor_Id = 'ADM'")).toInt(), 1);

    // The confirmation is the toolkit's own in the grid set in force; Cancel keeps the row.
    const std::pair<const char*, const char*> confirmations[]
        = { { "en", "Delete record?" }, { "es", "¿Eliminar registro?" }, { "pt_BR", "Excluir Registro ?" } };
    for (const auto& [language, question] : confirmations) {
        i18n::setLanguage(s(language));
        connectGridLanguage(s(language));
        m_dialogs.prompts.clear();
        m_dialogs.answers = { DialogButton::Cancel };
        QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
        EXPECT_EQ(m_dialogs.texts(), QStringList { s(question) }) << language;
    }
    EXPECT_EQ(scalar(s("select count(*) from Setor where Setor_Id = 'ADM'")).toInt(), 1);

    // "Adm" is an ordinary sector: typed over in place, posted by the navigator, and its
    // users follow the new name.
    m_dialogs.prompts.clear();
    select(grid, s("FIN"));
    test::typeIntoCell(grid, s("Financeiro"));
    ASSERT_TRUE(grid->editing());
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), s("Financeiro"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(model->state(), MasterModel::State::Edit);
    QTest::mouseClick(m_page->navigator(MasterTable::Setor)->button(s("Post")), Qt::LeftButton);
    EXPECT_EQ(model->state(), MasterModel::State::Browse);
    EXPECT_TRUE(m_dialogs.prompts.isEmpty()) << m_dialogs.texts().join(u'|').toStdString();
    EXPECT_EQ(scalar(s("select count(*) from Usuario where Setor_id = 'Financeiro'")).toInt(), 2);
    // The users grid shows the new name once it runs again.
    MasterModel* users = m_page->model(MasterTable::Usuario);
    QTRY_COMPARE(users->value(users->rowOfKey(s("ana")), s("Setor_id")).toString(), s("Financeiro"));
    shoot("sectors");
}

TEST_P(MasterPage, AMessageFileWithoutTheRefusalsTextsStillRefuses)
{
    // The shipped message file without the two texts of the guards.
    QTemporaryDir folder;
    QDir().mkpath(folder.filePath(s("language")));
    QFile shipped(s(OLM_SOURCE_DATA_DIR "/language/Default_pt_BR.lpu"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    QFile lacking(folder.filePath(s("language/Default_pt_BR.lpu")));
    ASSERT_TRUE(lacking.open(QIODevice::WriteOnly));
    for (const QByteArray& line : shipped.readAll().split('\n'))
        if (!line.startsWith("sMsgNExcluir=") && !line.startsWith("sMsgNEditar="))
            lacking.write(line + '\n');
    lacking.close();
    i18n::setAppFolder(folder.path());
    const auto restore = qScopeGuard([] { i18n::setAppFolder(s(OLM_SOURCE_DATA_DIR)); });
    ASSERT_TRUE(ReadDialogText(s("Consulta"), s("sMsgNEditar")).isEmpty());

    MasterGrid* sectors = show(MasterTable::Setor, 2);
    select(sectors, s("ADM"));
    QTest::keyClicks(sectors, s("x"));
    m_dialogs.answers = { DialogButton::Ok };
    QTest::keyClick(sectors, Qt::Key_Delete, Qt::ControlModifier);
    MasterGrid* users = show(MasterTable::Usuario, 0);
    select(users, s("Admin"));
    m_dialogs.answers = { DialogButton::Ok };
    QTest::keyClick(users, Qt::Key_Delete, Qt::ControlModifier);

    // Typing, then the two deletes after their confirmation: each refusal's box, empty.
    ASSERT_EQ(m_dialogs.prompts.size(), 5) << m_dialogs.texts().join(u'|').toStdString();
    for (int i : { 0, 2, 4 }) {
        EXPECT_EQ(m_dialogs.prompts[i].kind, DialogKind::Information) << i;
        EXPECT_EQ(m_dialogs.prompts[i].text, QString()) << i;
    }
    EXPECT_FALSE(sectors->editing());
    EXPECT_EQ(sectors->masterModel()->state(), MasterModel::State::Browse);
    EXPECT_EQ(sectors->masterModel()->rowOfKey(s("ADM")), sectors->currentRow());
    EXPECT_EQ(scalar(s("select count(*) from Setor where Setor_Id = 'ADM'")).toInt(), 1);
    EXPECT_EQ(scalar(s("select count(*) from Usuario where Usuario_id = 'Admin'")).toInt(), 1);
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join(u'|').toStdString();
}

TEST_P(MasterPage, PricesFollowThePrinterAndRefuseWhatDoesNotReadCleanly)
{
    MasterGrid* printers = show(MasterTable::Impressora, 1);
    MasterGrid* prices = m_page->grid(MasterTable::Custo);
    auto* panel = m_page->findChild<QLabel*>(s("PanelCusto"));
    auto* title = m_page->findChild<QLabel*>(s("lbTitulo"));
    EXPECT_EQ(title->text(), s("Impressoras"));
    ASSERT_EQ(printers->currentRow(), 0);
    EXPECT_EQ(panel->text(), s("Custo de Impressão por página - hp"));
    ASSERT_EQ(prices->masterModel()->rowCount(), 2);
    // Letter first (by paper code), its four-place price shown with two.
    const int name = prices->masterModel()->fieldIndex(s("lk_papel"));
    const int mono = prices->masterModel()->fieldIndex(s("Custo_Mono"));
    EXPECT_EQ(prices->masterModel()->index(0, name).data().toString(), s("Letter"));
    EXPECT_EQ(prices->masterModel()->index(0, mono).data().toString(), s("0,12"));
    EXPECT_EQ(prices->model()->headerData(mono, Qt::Horizontal).toString(), s("Valor Preto e Branco"));
    shoot("printers");

    // No printer can be deleted, whatever the key.
    m_dialogs.answers = { DialogButton::Ok };
    printers->setFocus();
    QTest::keyClick(printers, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(m_dialogs.texts().value(1), ReadDialogText(s("Consulta"), s("sMsgNExcluir")));
    EXPECT_EQ(scalar(s("select count(*) from Impressora")).toInt(), 2);

    // "0.20" typed as a price: a clear message naming it, and the cell as it was.
    m_dialogs.prompts.clear();
    prices->setFocus();
    prices->setCurrentIndex(prices->masterModel()->index(1, mono));
    test::typeIntoCell(prices, s("0.20"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCoreApplication::processEvents();
    ASSERT_EQ(m_dialogs.prompts.size(), 1);
    EXPECT_EQ(m_dialogs.prompts[0].kind, DialogKind::Warning);
    EXPECT_TRUE(m_dialogs.prompts[0].text.contains(s("\"0.20\""))) << m_dialogs.prompts[0].text.toStdString();
    EXPECT_EQ(prices->masterModel()->index(1, mono).data().toString(), s("0,20"));
    // What was typed stays in the editor to be corrected there.
    QCoreApplication::processEvents();
    ASSERT_TRUE(prices->editing());
    auto* priceEditor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(priceEditor, nullptr);
    EXPECT_EQ(priceEditor->text(), s("0.20"));
    // "0,35" is read as typed and written on leaving the row for the printer grid.
    priceEditor->selectAll();
    QTest::keyClicks(priceEditor, s("0,35"));
    QTest::keyClick(priceEditor, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_FALSE(prices->editing());
    printers->setFocus();
    EXPECT_EQ(moneyUnits(scalar(s("select Custo_Mono from CustoImpressao where Print_Name = 'hp' and "
                                  "dmPaperSize = 9"))),
        3500);

    // Printer B replaces the list and the title.
    printers->setCurrentRow(1);
    EXPECT_EQ(panel->text(), s("Custo de Impressão por página - laser"));
    ASSERT_EQ(prices->masterModel()->rowCount(), 1);
    EXPECT_EQ(prices->masterModel()->value(0, s("Print_Name")).toString(), s("laser"));

    // A new row for a paper the printer has: refused with the paper's name, nothing written,
    // and the printer stays while the row waits.
    m_dialogs.prompts.clear();
    prices->setFocus();
    QTest::keyClick(prices, Qt::Key_Insert);
    ASSERT_EQ(prices->masterModel()->state(), MasterModel::State::Insert);
    prices->masterModel()->setData(prices->masterModel()->index(prices->currentRow(), name), 9);
    printers->setFocus();
    printers->setCurrentRow(0);
    QCoreApplication::processEvents();
    ASSERT_FALSE(m_dialogs.prompts.isEmpty());
    EXPECT_TRUE(m_dialogs.prompts.last().text.contains(s("A4"))) << m_dialogs.prompts.last().text.toStdString();
    EXPECT_EQ(printers->currentRow(), 1);
    EXPECT_EQ(prices->masterModel()->printer(), s("laser"));
    EXPECT_EQ(scalar(s("select count(*) from CustoImpressao where Print_Name = 'laser'")).toInt(), 1);
    // The look-up editor names the paper; choosing Letter writes the row.
    prices->setFocus();
    prices->setCurrentIndex(prices->masterModel()->index(prices->masterModel()->editRow(), name));
    QTest::keyClick(prices, Qt::Key_F2);
    auto* combo = prices->findChild<QComboBox*>(s("wwDBLCPapel"));
    ASSERT_NE(combo, nullptr);
    combo->setEditText(s("Letter"));
    QTest::keyClick(combo, Qt::Key_Return);
    QTest::mouseClick(m_page->navigator(MasterTable::Custo)->button(s("Post")), Qt::LeftButton);
    EXPECT_EQ(
        scalar(s("select count(*) from CustoImpressao where Print_Name = 'laser' and dmPaperSize = 1")).toInt(), 1);
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join(u'|').toStdString();
}

TEST_P(MasterPage, LeavingAGridPostsItsRow)
{
    MasterGrid* users = show(MasterTable::Usuario, 0);
    select(users, s("bia"), s("Usuario_Nome"));
    test::typeIntoCell(users, s("Beatriz"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(users->masterModel()->state(), MasterModel::State::Edit);
    // The check box of the row changes with it.
    select(users, s("bia"), s("Usuario_Ativo"));
    QTest::keyClick(users, Qt::Key_Space);
    m_elsewhere->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(users->masterModel()->state(), MasterModel::State::Browse);
    EXPECT_EQ(scalar(s("select Usuario_Nome from Usuario where Usuario_id = 'bia'")).toString(), s("Beatriz"));
    EXPECT_EQ(scalar(s("select Usuario_Ativo from Usuario where Usuario_id = 'bia'")).toString(), s("S"));
    // A user's project shows by its code.
    const int project = users->masterModel()->fieldIndex(s("Projeto_Id"));
    EXPECT_EQ(
        users->masterModel()->index(users->masterModel()->rowOfKey(s("ana")), project).data().toString(), s("P-02"));
    shoot("users");

    MasterGrid* projects = show(MasterTable::Projeto, 3);
    projects->setCurrentIndex(projects->masterModel()->index(1, 1));
    test::typeIntoCell(projects, s("Obra Norte"));
    m_elsewhere->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(scalar(s("select Projeto_Nome from Projeto where Projeto_Id = 2")).toString(), s("Obra Norte"));
    EXPECT_EQ(m_page->findChild<QLabel*>(s("lbTitulo"))->text(), s("Projetos"));
    shoot("projects");
    EXPECT_TRUE(m_dialogs.prompts.isEmpty()) << m_dialogs.texts().join(u'|').toStdString();
}

// Before the end, a row that cannot be written is given up only when the user agrees.
TEST_P(MasterPage, AnEndWithARowThatCannotBeWrittenAsksToDiscardIt)
{
    MasterGrid* sectors = show(MasterTable::Setor, 2);
    MasterModel* model = sectors->masterModel();
    const int row = model->rowOfKey(s("FIN"));
    ASSERT_GE(row, 0);
    ASSERT_TRUE(model->edit(row));
    ASSERT_TRUE(model->setData(model->index(row, 0), QString()));

    const QString question = connectedGridTexts().discardChanges;
    EXPECT_EQ(question, s("Desfazer as alterações para esse registro ?"));
    for (const DialogButton answer : { DialogButton::No, DialogButton::Yes }) {
        m_dialogs.prompts.clear();
        m_dialogs.answers = { DialogButton::Ok, answer }; // the reason; the question
        const bool ends = m_page->postOrDiscardAll();
        ASSERT_EQ(m_dialogs.prompts.size(), 2) << m_dialogs.texts().join(u'|').toStdString();
        EXPECT_NE(m_dialogs.prompts[0].kind, DialogKind::Confirmation) << "why it cannot be written";
        EXPECT_EQ(m_dialogs.prompts[1].kind, DialogKind::Confirmation);
        EXPECT_EQ(m_dialogs.prompts[1].text, question);
        EXPECT_EQ(m_dialogs.prompts[1].defaultButton, DialogButton::No);
        EXPECT_EQ(ends, answer == DialogButton::Yes);
        EXPECT_EQ(model->state(), answer == DialogButton::Yes ? MasterModel::State::Browse : MasterModel::State::Edit);
    }
    EXPECT_EQ(scalar(s("select count(*) from Setor where Setor_Id = 'FIN'")).toInt(), 1);
    EXPECT_EQ(model->index(model->rowOfKey(s("FIN")), 0).data().toString(), s("FIN"));

    // Nothing waiting: nothing asked.
    m_dialogs.prompts.clear();
    EXPECT_TRUE(m_page->postOrDiscardAll());
    EXPECT_TRUE(m_dialogs.prompts.isEmpty());
}

TEST_P(MasterPage, ACycleDuringAnEditTakesNothingFromTheUser)
{
    MasterGrid* users = show(MasterTable::Usuario, 0);
    select(users, s("ana"), s("Usuario_Nome"));
    test::typeIntoCell(users, s("Ana Souza"));
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);

    // The cycle imports and registers a user and a printer through its own statements, then
    // the window asks for the re-runs.
    m_database->exec(s("insert into Impressao (Print_Name, Print_Data, Print_Hora, Usuario_Id, Print_Pages) "
                       "values ('nova', '2024-03-05', '2024-03-05 10:00:00', 'zeca', 1)"));
    const Registration registered = JobStore(m_database->db()).registerNewUsersAndPrinters();
    ASSERT_EQ(registered.printers, QStringList { s("nova") });
    m_page->usersImported();
    m_page->printersRegistered();
    QCoreApplication::processEvents();

    // The edit goes on untouched; the printers, edited by nobody, ran at once.
    EXPECT_EQ(QApplication::focusWidget(), editor);
    EXPECT_EQ(editor->text(), s("Ana Souza"));
    EXPECT_EQ(users->masterModel()->rowOfKey(s("zeca")), -1);
    MasterModel* printers = m_page->model(MasterTable::Impressora);
    EXPECT_GE(printers->rowOfKey(s("nova")), 0);
    EXPECT_EQ(m_page->grid(MasterTable::Impressora)->currentRow(), printers->rowOfKey(s("hp")));

    QTest::keyClick(editor, Qt::Key_Return);
    QTest::mouseClick(m_page->navigator(MasterTable::Usuario)->button(s("Post")), Qt::LeftButton);
    EXPECT_EQ(scalar(s("select Usuario_Nome from Usuario where Usuario_id = 'ana'")).toString(), s("Ana Souza"));
    QTRY_VERIFY(users->masterModel()->rowOfKey(s("zeca")) >= 0);
    EXPECT_EQ(users->currentRow(), users->masterModel()->rowOfKey(s("ana")));
    EXPECT_TRUE(m_dialogs.prompts.isEmpty()) << m_dialogs.texts().join(u'|').toStdString();
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join(u'|').toStdString();
}

TEST_P(MasterPage, TheLookUpEditorsTypeAndClearAsEachIsMeant)
{
    struct Case {
        MasterTable table;
        int tab;
        const char* column; // the grid's column
        const char* keyField; // what the editor writes
        const char* editor;
        const char* typed;
        bool typingOpens;
        bool clearEmpties;
    } cases[] = {
        { MasterTable::Usuario, 0, "Setor_id", "Setor_id", "wwDBLookupComboDlg1", "a", true, true },
        { MasterTable::Usuario, 0, "Projeto_Id", "Projeto_Id", "DBLC_Projeto", "P", false, false },
        { MasterTable::Custo, 1, "lk_papel", "dmPaperSize", "wwDBLCPapel", "a", true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.editor);
        MasterGrid* grid = show(c.table, c.tab);
        MasterModel* model = grid->masterModel();
        const QModelIndex cell = model->index(0, model->fieldIndex(s(c.column)));
        const QVariant before = model->value(0, s(c.keyField));
        ASSERT_FALSE(before.isNull());
        // F2, or typing into the cell, opens the editor.
        const auto open = [&](const QString& typed) -> QComboBox* {
            grid->setCurrentIndex(cell);
            if (typed.isEmpty())
                QTest::keyClick(grid, Qt::Key_F2);
            else
                QTest::keyClicks(grid, typed);
            return qobject_cast<QComboBox*>(grid->indexWidget(cell));
        };
        const auto drop = [&] {
            grid->cancelRow();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_EQ(model->state(), MasterModel::State::Browse);
        };

        // Typing: the list drops down with the names that begin with the text, or stays shut.
        QComboBox* combo = open(s(c.typed));
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(combo->objectName(), s(c.editor));
        EXPECT_EQ(combo->isEditable(), c.typingOpens);
        QWidget* popup = QApplication::activePopupWidget();
        EXPECT_EQ(popup != nullptr, c.typingOpens);
        if (c.typingOpens && popup) {
            QAbstractItemModel* shown = combo->completer()->completionModel();
            ASSERT_GT(shown->rowCount(), 0);
            EXPECT_LT(shown->rowCount(), combo->count()) << "the list is filtered";
            for (int row = 0; row < shown->rowCount(); ++row)
                EXPECT_TRUE(shown->index(row, 0).data().toString().startsWith(s(c.typed), Qt::CaseInsensitive));
            popup->hide();
        }
        drop();

        // The clear key: empties the cell, or leaves it as it was.
        combo = open({});
        ASSERT_NE(combo, nullptr);
        if (combo->isEditable()) {
            combo->lineEdit()->selectAll();
            QTest::keyClick(combo->lineEdit(), Qt::Key_Delete);
        } else {
            QTest::keyClick(combo, Qt::Key_Delete);
            QTest::keyClick(combo, Qt::Key_Backspace);
        }
        QTest::keyClick(combo, Qt::Key_Return);
        QCoreApplication::processEvents();
        EXPECT_FALSE(grid->editing());
        EXPECT_EQ(model->value(0, s(c.keyField)).isNull(), c.clearEmpties);
        if (!c.clearEmpties) {
            EXPECT_EQ(model->value(0, s(c.keyField)), before);
        }
        drop();
    }
    EXPECT_TRUE(m_dialogs.prompts.isEmpty()) << m_dialogs.texts().join(u'|').toStdString();
}

TEST_P(MasterPage, FollowsTheWindowsLanguage)
{
    i18n::setLanguage(s("en"));
    connectGridLanguage(s("en"));
    LoadFormLanguage(s("en"), m_host.get());
    m_page->retranslate();
    show(MasterTable::Impressora, 1);
    EXPECT_EQ(tabs()->tabText(0), s("Users"));
    EXPECT_EQ(m_page->findChild<QLabel*>(s("lbTitulo"))->text(), s("Printers"));
    EXPECT_EQ(m_page->findChild<QLabel*>(s("PanelCusto"))->text(), s("Print Cost per Page - hp"));
    MasterGrid* prices = m_page->grid(MasterTable::Custo);
    EXPECT_EQ(
        prices->model()->headerData(prices->masterModel()->fieldIndex(s("Custo_Mono")), Qt::Horizontal).toString(),
        s("Black and White Price"));
    EXPECT_EQ(m_page->navigator(MasterTable::Custo)->button(s("Post"))->toolTip(),
        s("Save the changes to the current record"));
    shoot("printers_en");
}

INSTANTIATE_TEST_SUITE_P(BothEngines, MasterPage, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
    [](const ::testing::TestParamInfo<Engine>& info) { return engineName(info.param); });

} // namespace
} // namespace olm::test
