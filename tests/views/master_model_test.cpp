// The master-data rules and the editable model behind the "Configuração" grids, on both
// engines: which stored rows the guards protect (and which look alike but are ordinary), how
// a typed price is read, the sector rename carried to its users, one price row per paper, and
// the edits that are never dropped - by a re-run while a row is edited, or by a post the
// database refuses.

#include "engines.h"
#include "job_store.h"
#include "master_data.h"
#include "master_model.h"
#include "qt_print.h"
#include "sql_values.h"

#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>
#include <gtest/gtest.h>

namespace olm::test {
namespace {

// The literals contain accented Portuguese letters, so they are decoded explicitly as UTF-8.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// ---- The guards, as a table over stored rows ----

struct GuardCase {
    MasterTable table;
    // The guards judge these stored values, not what the user is typing.
    QVariantList stored;
    const char* editKey; // nullptr: editing may go on
    const char* deleteKey; // nullptr: deleting may go on
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to describe a failing
// case. Brackets around each value make a trailing space visible, as in "[ADM ]".
void PrintTo(const GuardCase& c, std::ostream* out)
{
    *out << masterTable(c.table).query.toStdString() << " ";
    for (const QVariant& v : c.stored)
        *out << "[" << v.toString().toStdString() << "]";
}

class Guards : public ::testing::TestWithParam<GuardCase> { };

// The match is exact: sector "ADM" is protected, while "adm", "Adm" and "ADM " are ordinary. User
// "Admin" may be edited but not deleted. A project is recognised by its last column being 1, not
// by its code "0001", and every printer row refuses deletion, even one with an empty name.
TEST_P(Guards, RefuseOnlyTheProtectedStoredValues)
{
    const GuardCase& c = GetParam();
    const auto edit = editRefusal(c.table, c.stored);
    const auto remove = deleteRefusal(c.table, c.stored);
    // Without a refusal value_or gives an empty string, which equals the empty string expected for
    // a nullptr key. One comparison thus covers both outcomes.
    EXPECT_EQ(edit.value_or(QString()), c.editKey ? s(c.editKey) : QString());
    EXPECT_EQ(remove.value_or(QString()), c.deleteKey ? s(c.deleteKey) : QString());
}

// Rows in the column order of each table's definition.
INSTANTIATE_TEST_SUITE_P(MasterRules, Guards,
    ::testing::Values(GuardCase { MasterTable::Setor, { s("ADM") }, "sMsgNEditar", "sMsgNExcluir" },
        GuardCase { MasterTable::Setor, { s("adm") }, nullptr, nullptr },
        GuardCase { MasterTable::Setor, { s("ADM ") }, nullptr, nullptr },
        GuardCase { MasterTable::Setor, { s("Adm") }, nullptr, nullptr },
        GuardCase { MasterTable::Setor, { s("") }, nullptr, nullptr },
        GuardCase {
            MasterTable::Usuario, { s("Admin"), s("Administrador"), s("ADM"), 1, s("S") }, nullptr, "sMsgNExcluir" },
        GuardCase {
            MasterTable::Usuario, { s("Admin "), QVariant(), QVariant(), QVariant(), QVariant() }, nullptr, nullptr },
        GuardCase {
            MasterTable::Usuario, { s("admin"), QVariant(), QVariant(), QVariant(), QVariant() }, nullptr, nullptr },
        GuardCase { MasterTable::Projeto, { s("0001"), s("Padrão"), s(""), QVariant(), 1 }, nullptr, "sMsgNExcluir" },
        GuardCase { MasterTable::Projeto, { s("0001"), s("Padrão"), s(""), QVariant(), 2 }, nullptr, nullptr },
        GuardCase { MasterTable::Impressora, { s("hp") }, nullptr, "sMsgNExcluir" },
        GuardCase { MasterTable::Impressora, { s("") }, nullptr, "sMsgNExcluir" },
        GuardCase { MasterTable::Custo, { QVariant(), 2000, 2500, 9, s("hp"), 1 }, nullptr, nullptr }));

// ---- Prices as typed ----

struct PriceCase {
    const char* typed;
    // Amounts are whole ten-thousandths, so "0,20" is 2000 and no binary fraction is involved.
    // When both optionals are empty the text was blank, which is valid and means no price.
    std::optional<qint64> units;
    std::optional<MasterProblem> problem;
};

TEST(MasterRules, PricesReadWithACommaAndAtMostFourDecimalsOrNotAtAll)
{
    const PriceCase cases[] = {
        { "0,20", 2000, {} },
        { "0,2", 2000, {} },
        { " 1234,5678 ", 12345678, {} },
        { "3", 30000, {} },
        { ",5", 5000, {} },
        { "0007,1", 71000, {} },
        { "", {}, {} }, // no price
        { "   ", {}, {} },
        { "0.20", {}, MasterProblem::BadPrice }, // never 20
        { "1.000,00", {}, MasterProblem::BadPrice },
        { "-0,20", {}, MasterProblem::BadPrice },
        { "+1", {}, MasterProblem::BadPrice },
        { "0,12345", {}, MasterProblem::BadPrice }, // never rounded
        { "1,", {}, MasterProblem::BadPrice },
        { ",", {}, MasterProblem::BadPrice },
        { "1,2,3", {}, MasterProblem::BadPrice },
        { "R$ 1", {}, MasterProblem::BadPrice },
        { "1e3", {}, MasterProblem::BadPrice },
        { "12345678901", {}, MasterProblem::PriceTooLarge },
    };
    for (const PriceCase& c : cases) {
        // Surrounding spaces and leading zeros are accepted, and the whole part may be missing, as
        // in ",5". A decimal comma must be followed by one to four digits; a dot is refused even
        // as a thousands separator.
        const PriceText read = readPrice(s(c.typed));
        EXPECT_EQ(read.units, c.units) << c.typed;
        EXPECT_EQ(read.problem, c.problem) << c.typed;
    }
    // The display text has two decimals and groups thousands with dots, a form that readPrice
    // refuses. It must therefore not be used to fill an editor.
    EXPECT_EQ(priceDisplayText(12345000), s("1.234,50"));
    EXPECT_EQ(priceDisplayText(1234), s("0,12"));
    // The edit text shows at least two decimals and up to four, without grouping, so no stored
    // digit is lost: 1234 becomes "0,1234" and 2000 becomes "0,20".
    EXPECT_EQ(priceEditText(1234), s("0,1234"));
    EXPECT_EQ(priceEditText(2000), s("0,20"));
    EXPECT_EQ(priceEditText(10000), s("1,00"));
    // What the editor shows reads back as the same amount.
    for (qint64 units : { 0LL, 1LL, 1234LL, 2000LL, 12345678LL, 99999999999999LL })
        EXPECT_EQ(readPrice(priceEditText(units)).units, units) << units;
}

// ---- The model on a real database ----

class MasterModelTest : public ::testing::TestWithParam<Engine> {
protected:
    // Each test starts from its own database with these rows added. Sector ADM, user Admin and
    // project 1 are not inserted here, yet the tests find them, so they come with the database.
    void SetUp() override
    {
        // QSignalSpy keeps signal arguments as QVariant, so the fault type is registered before a
        // spy records one.
        qRegisterMetaType<olm::MasterFault>();
        m_database = std::make_unique<TestDatabase>(GetParam());
        TestDatabase& d = *m_database;
        // "Adm" and "ADM " differ from the protected sector only by case or a trailing space.
        for (const char* sector : { "FIN", "Adm", "ADM " })
            d.exec(s("insert into Setor (Setor_Id) values (?)"), { s(sector) });
        const QString user = s("insert into Usuario (Usuario_id, Usuario_Nome, Setor_id, Projeto_Id, Usuario_Ativo) "
                               "values (?, ?, ?, 1, 'S')");
        d.exec(user, { s("ana"), s("Ana Lima"), s("FIN") });
        d.exec(user, { s("bia"), s("Bia"), s("FIN") });
        // This user belongs to another sector and shows that renaming FIN moves nobody else.
        d.exec(user, { s("caio"), s("Caio"), s("ADM") });
        d.exec(s("insert into Impressora (Print_Name) values ('hp'), ('laser')"));
        const QString price
            = s("insert into CustoImpressao (Print_Name, dmPaperSize, Custo_Mono, Custo_Color) values (?, ?, ?, ?)");
        d.exec(price, { s("hp"), 9, s("0.20"), s("0.25") });
        // Four decimals are more than the grid displays, so a write that used the displayed text
        // would lose digits. The NULL colour price stands for a price not set.
        d.exec(price, { s("hp"), 1, s("0.1234"), QVariant() });
    }

    QSqlDatabase& db() { return m_database->db(); }

    std::unique_ptr<MasterModel> open(MasterTable table, const QString& printer = {})
    {
        auto model = std::make_unique<MasterModel>(table, db().connectionName());
        // The printer is set before select(), so that the rows read for the price table are that
        // printer's. The other tables are opened with an empty name.
        model->setPrinter(printer);
        EXPECT_TRUE(model->select());
        return model;
    }

    // Queries the database directly instead of asking the model, so a check sees what was really
    // written. It returns the first column of the first row, or an invalid QVariant when there is
    // no row.
    QVariant scalar(const QString& sql, const QVariantList& values = {})
    {
        QSqlQuery q(db());
        q.prepare(sql);
        for (const QVariant& v : values)
            q.addBindValue(v);
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
        return q.next() ? q.value(0) : QVariant();
    }

    QStringList column(const QString& sql)
    {
        QSqlQuery q(db());
        EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
        QStringList out;
        while (q.next())
            out << q.value(0).toString();
        return out;
    }

    // The models are locals of the test bodies, so they are destroyed before the fixture releases
    // this database.
    std::unique_ptr<TestDatabase> m_database;
};

TEST_P(MasterModelTest, EveryWayIntoAnEditOrADeleteMeetsTheGuards)
{
    auto sectors = open(MasterTable::Setor);
    QSignalSpy refused(sectors.get(), &MasterModel::refused);
    // rowOfKey gives -1 for a key that is not loaded; the assertion stops the test before such a
    // row number is used.
    const int adm = sectors->rowOfKey(s("ADM"));
    ASSERT_GE(adm, 0);
    const QModelIndex cell = sectors->index(adm, 0);

    // Four entry points, two for editing and two for deleting, must each be refused with exactly
    // one signal. The checks below rely on this order of calls.
    EXPECT_FALSE(sectors->edit(adm));
    EXPECT_FALSE(sectors->setData(cell, s("Diretoria")));
    EXPECT_FALSE(sectors->removeRows(adm, 1));
    EXPECT_FALSE(sectors->remove(adm));
    ASSERT_EQ(refused.size(), 4);
    EXPECT_EQ(refused[0][0].toString(), s("sMsgNEditar"));
    EXPECT_EQ(refused[1][0].toString(), s("sMsgNEditar"));
    EXPECT_EQ(refused[2][0].toString(), s("sMsgNExcluir"));
    EXPECT_EQ(refused[3][0].toString(), s("sMsgNExcluir"));
    // A refused attempt must not leave the model half way into an edit, where later calls would
    // behave differently.
    EXPECT_EQ(sectors->state(), MasterModel::State::Browse);
    EXPECT_EQ(sectors->data(cell).toString(), s("ADM"));
    EXPECT_EQ(scalar(s("select count(*) from Setor where Setor_Id = 'ADM'")).toInt(), 1);

    // Alike but ordinary: "Adm" is renamed, "ADM " deleted.
    const int lookalike = sectors->rowOfKey(s("Adm"));
    // setData on a row that is only being browsed starts the edit by itself; post then writes it.
    EXPECT_TRUE(sectors->setData(sectors->index(lookalike, 0), s("Administração")));
    EXPECT_TRUE(sectors->post());
    // The row is looked up again by key, since row numbers taken before a post may no longer be
    // right.
    EXPECT_TRUE(sectors->removeRows(sectors->rowOfKey(s("ADM ")), 1));
    EXPECT_EQ(refused.size(), 4);
    EXPECT_EQ(column(s("select Setor_Id from Setor order by Setor_Id")),
        (QStringList { s("ADM"), s("Administração"), s("FIN") }));

    // Admin and project 1 stay; printers are never deleted; the users grid edits Admin.
    auto users = open(MasterTable::Usuario);
    QSignalSpy usersRefused(users.get(), &MasterModel::refused);
    const int admin = users->rowOfKey(s("Admin"));
    // Only this deletion emits a signal. The edit that follows on the same row passes, which is
    // why the count stays at one.
    EXPECT_FALSE(users->removeRows(admin, 1));
    EXPECT_TRUE(users->setData(users->index(admin, users->fieldIndex(s("Usuario_Nome"))), s("Chefe")));
    EXPECT_TRUE(users->post());
    EXPECT_EQ(usersRefused.size(), 1);
    EXPECT_EQ(scalar(s("select Usuario_Nome from Usuario where Usuario_id = 'Admin'")).toString(), s("Chefe"));
    auto projects = open(MasterTable::Projeto);
    QSignalSpy projectsRefused(projects.get(), &MasterModel::refused);
    // Projects are keyed by the number in Projeto_Id, not by their displayed code.
    EXPECT_FALSE(projects->removeRows(projects->rowOfKey(1), 1));
    EXPECT_EQ(projectsRefused.size(), 1);
    auto printers = open(MasterTable::Impressora);
    QSignalSpy printersRefused(printers.get(), &MasterModel::refused);
    // Nothing is removed, so rowCount stays constant during the loop and must equal the number of
    // refusals.
    for (int row = 0; row < printers->rowCount(); ++row)
        EXPECT_FALSE(printers->removeRows(row, 1));
    EXPECT_EQ(printersRefused.size(), printers->rowCount());
    EXPECT_FALSE(printers->flags(printers->index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_EQ(scalar(s("select count(*) from Impressora")).toInt(), 2);
    EXPECT_EQ(scalar(s("select count(*) from Projeto where Projeto_Id = 1")).toInt(), 1);

    // Inserts are never guarded, not even of a sector named ADM's look-alike.
    EXPECT_TRUE(sectors->insert(0));
    // Inserting at 0 makes the new row number 0. The guard looks at stored values, and a new row
    // has none yet.
    EXPECT_TRUE(sectors->setData(sectors->index(0, 0), s("adm")));
    EXPECT_TRUE(sectors->post());
    EXPECT_EQ(scalar(s("select count(*) from Setor where Setor_Id = 'adm'")).toInt(), 1);
}

TEST_P(MasterModelTest, ASectorRenameReachesItsUsersInOneTransaction)
{
    auto sectors = open(MasterTable::Setor);
    const int fin = sectors->rowOfKey(s("FIN"));
    ASSERT_TRUE(sectors->setData(sectors->index(fin, 0), s("Financeiro")));
    ASSERT_TRUE(sectors->post());
    // Only the sector was edited; the post itself carried ana and bia along to the new name.
    EXPECT_EQ(column(s("select Usuario_id from Usuario where Setor_id = 'Financeiro' order by Usuario_id")),
        (QStringList { s("ana"), s("bia") }));
    EXPECT_EQ(scalar(s("select count(*) from Usuario where Setor_id = 'FIN'")).toInt(), 0);
    EXPECT_EQ(scalar(s("select Setor_id from Usuario where Usuario_id = 'caio'")).toString(), s("ADM"));

    // A rename onto an existing sector fails as a whole: nobody moves, the typed name waits.
    QSignalSpy failed(sectors.get(), &MasterModel::failed);
    const int renamed = sectors->rowOfKey(s("Financeiro"));
    // setData succeeds although the typed name is the protected one, because the stored name is
    // still "Financeiro". The clash shows up only when the row is posted.
    ASSERT_TRUE(sectors->setData(sectors->index(renamed, 0), s("ADM")));
    EXPECT_FALSE(sectors->post());
    // failed reports a refusal by the database, whereas invalid, used in later tests, reports a
    // rule that the model checked.
    EXPECT_EQ(failed.size(), 1);
    EXPECT_EQ(sectors->state(), MasterModel::State::Edit);
    EXPECT_EQ(sectors->data(sectors->index(renamed, 0)).toString(), s("ADM"));
    // Both users still carry the old name, so the user update and the sector update stand or fall
    // together.
    EXPECT_EQ(scalar(s("select count(*) from Usuario where Setor_id = 'Financeiro'")).toInt(), 2);
    sectors->cancel();
    EXPECT_EQ(sectors->data(sectors->index(renamed, 0)).toString(), s("Financeiro"));
}

TEST_P(MasterModelTest, PricesAreKeptToTheTenThousandthAndBadOnesRefused)
{
    auto prices = open(MasterTable::Custo, s("hp"));
    QSignalSpy invalid(prices.get(), &MasterModel::invalid);
    const int mono = prices->fieldIndex(s("Custo_Mono"));
    const int colour = prices->fieldIndex(s("Custo_Color"));
    const int letter = 0; // ordered by paper: Letter (1) before A4 (9)
    ASSERT_EQ(prices->value(letter, s("dmPaperSize")).toInt(), 1);
    // The same cell gives two texts: the rounded one for display and the full one under
    // Qt::EditRole for the editor.
    EXPECT_EQ(prices->data(prices->index(letter, mono)).toString(), s("0,12"));
    EXPECT_EQ(prices->data(prices->index(letter, mono), Qt::EditRole).toString(), s("0,1234"));

    // Another cell of the row is changed: the shown "0,12" is not what gets written back.
    ASSERT_TRUE(prices->setData(prices->index(letter, colour), s("0,3")));
    ASSERT_TRUE(prices->post());
    // Writing the displayed "0,12" back would have stored 1200 instead of 1234.
    EXPECT_EQ(moneyUnits(scalar(s("select Custo_Mono from CustoImpressao where dmPaperSize = 1"))), 1234);
    EXPECT_EQ(moneyUnits(scalar(s("select Custo_Color from CustoImpressao where dmPaperSize = 1"))), 3000);

    for (const char* bad : { "0.20", "-1", "0,00001", "1,2,3", "abc" }) {
        // A bad price is refused as soon as it is set, before any post, and the fault carries the
        // text as typed.
        EXPECT_FALSE(prices->setData(prices->index(letter, mono), s(bad))) << bad;
        ASSERT_FALSE(invalid.isEmpty());
        EXPECT_EQ(invalid.last()[0].value<MasterFault>().problem, MasterProblem::BadPrice) << bad;
        EXPECT_EQ(invalid.last()[0].value<MasterFault>().detail, s(bad));
    }
    prices->cancel();
    EXPECT_EQ(moneyUnits(scalar(s("select Custo_Mono from CustoImpressao where dmPaperSize = 1"))), 1234);

    // An emptied price is no price.
    ASSERT_TRUE(prices->setData(prices->index(letter, colour), s("")));
    // The colour price was 3000 after the first post. Emptying the cell must store NULL, not zero,
    // because a zero would be a real price.
    ASSERT_TRUE(prices->post());
    EXPECT_TRUE(scalar(s("select Custo_Color from CustoImpressao where dmPaperSize = 1")).isNull());
}

TEST_P(MasterModelTest, APaperHasOnePriceRowPerPrinter)
{
    // The second pass replaces the index on the printer and paper pair with a plain one that
    // allows duplicates. The duplicate must then be caught by the model's own check, not by the
    // database.
    for (const bool olderDatabase : { false, true }) {
        SCOPED_TRACE(olderDatabase ? "database without the key on the pair" : "shipped schema");
        if (olderDatabase) {
            // Statements of the schema's own, which PostgreSQL does not prepare.
            QSqlQuery ddl(db());
            ASSERT_TRUE(ddl.exec(s("drop index custoimpressao_print_paper_idx")));
            ASSERT_TRUE(
                ddl.exec(s("create index custoimpressao_print_paper_idx on CustoImpressao (Print_Name, dmPaperSize)")));
        }
        auto prices = open(MasterTable::Custo, s("hp"));
        // These texts name the papers in the lk_papel column. The cell shows the name but is set
        // with the paper number, and the duplicate fault uses the name as its detail.
        prices->setLookupTexts(s("dmPaperSize"), { { 9, s("A4") }, { 1, s("Letter") }, { 8, s("A3") } });
        QSignalSpy invalid(prices.get(), &MasterModel::invalid);
        const int paperName = prices->fieldIndex(s("lk_papel"));

        // A new row belongs to the current printer and needs a paper.
        ASSERT_TRUE(prices->insert(prices->rowCount()));
        // editRow tells where the row being inserted sits, so the test need not assume a position.
        const int added = prices->editRow();
        EXPECT_EQ(prices->value(added, s("Print_Name")).toString(), s("hp"));
        ASSERT_TRUE(prices->setData(prices->index(added, prices->fieldIndex(s("Custo_Mono"))), s("0,5")));
        // The price is filled in but the paper is not, so the post stops at the required field and
        // the row stays open for the next steps.
        EXPECT_FALSE(prices->post());
        EXPECT_EQ(invalid.last()[0].value<MasterFault>().problem, MasterProblem::Required);

        // A second A4 row is refused, naming the paper; the row keeps what was typed.
        ASSERT_TRUE(prices->setData(prices->index(added, paperName), 9));
        EXPECT_FALSE(prices->post());
        EXPECT_EQ(invalid.last()[0].value<MasterFault>().problem, MasterProblem::DuplicatePaper);
        EXPECT_EQ(invalid.last()[0].value<MasterFault>().detail, s("A4"));
        EXPECT_EQ(prices->state(), MasterModel::State::Insert);
        // The typed "0,5" survives two refused posts and is displayed with two decimals.
        EXPECT_EQ(prices->data(prices->index(added, prices->fieldIndex(s("Custo_Mono")))).toString(), s("0,50"));
        EXPECT_EQ(
            scalar(s("select count(*) from CustoImpressao where Print_Name = 'hp' and dmPaperSize = 9")).toInt(), 1);

        // A3 is free: the row is written with the printer's name.
        ASSERT_TRUE(prices->setData(prices->index(added, paperName), 8));
        EXPECT_EQ(prices->data(prices->index(added, paperName)).toString(), s("A3"));
        ASSERT_TRUE(prices->post());
        EXPECT_EQ(moneyUnits(scalar(s("select Custo_Mono from CustoImpressao where Print_Name = 'hp' and "
                                      "dmPaperSize = 8"))),
            5000);

        // An existing row may change to a free paper, not to a taken one.
        const int a3 = prices->rowOfKey(prices->keyAt(added));
        // Paper 1 is taken by the Letter row, so the post is refused and the edit stays open.
        // Changing it to 5 lets the same edit through, although 5 has no lookup text.
        ASSERT_TRUE(prices->setData(prices->index(a3, paperName), 1));
        EXPECT_FALSE(prices->post());
        ASSERT_TRUE(prices->setData(prices->index(a3, paperName), 5));
        ASSERT_TRUE(prices->post());
        EXPECT_EQ(column(s("select dmPaperSize from CustoImpressao where Print_Name = 'hp' order by dmPaperSize")),
            (QStringList { s("1"), s("5"), s("9") }));
        // Removing the moved row leaves papers 1 and 9, the state the second pass expects to start
        // from.
        m_database->exec(s("delete from CustoImpressao where dmPaperSize = 5"));
    }
    // Another printer has an A4 row of its own.
    auto laser = open(MasterTable::Custo, s("laser"));
    ASSERT_TRUE(laser->insert(0));
    ASSERT_TRUE(laser->setData(laser->index(0, laser->fieldIndex(s("lk_papel"))), 9));
    // Only the paper is set here: a price row may be written without prices, and uniqueness is
    // judged per printer.
    EXPECT_TRUE(laser->post());
    EXPECT_EQ(scalar(s("select count(*) from CustoImpressao where dmPaperSize = 9")).toInt(), 2);
}

TEST_P(MasterModelTest, NothingTypedIsDroppedByARerunOrARefusedPost)
{
    auto users = open(MasterTable::Usuario);
    const int name = users->fieldIndex(s("Usuario_Nome"));
    const int ana = users->rowOfKey(s("ana"));
    // This leaves the row in an open edit, which is what holds back the re-run below.
    ASSERT_TRUE(users->setData(users->index(ana, name), s("Ana Souza")));

    // The cycle registers a user meanwhile and asks for a re-run: it waits for the edit.
    m_database->exec(s("insert into Impressao (Print_Name, Print_Data, Print_Hora, Usuario_Id, Print_Pages) "
                       "values ('hp', '2024-03-05', '2024-03-05 10:00:00', 'zeca', 1)"));
    // The job just inserted names a user who is not in the Usuario table, so this call adds "zeca"
    // behind the open model.
    JobStore(db()).registerNewUsersAndPrinters();
    users->refreshWhenIdle();
    // Lets queued events run, so that a re-run which did not wait for the edit would show up in
    // the checks below.
    QCoreApplication::processEvents();
    EXPECT_TRUE(users->refreshPending());
    EXPECT_EQ(users->rowOfKey(s("zeca")), -1);
    EXPECT_EQ(users->data(users->index(ana, name)).toString(), s("Ana Souza"));
    EXPECT_FALSE(users->select()); // a direct re-run is refused while the row waits

    ASSERT_TRUE(users->post());
    // The postponed re-run happens from the event loop after the post, so the test keeps
    // processing events until it is done.
    QTRY_VERIFY(!users->refreshPending());
    EXPECT_GE(users->rowOfKey(s("zeca")), 0);
    EXPECT_EQ(users->data(users->index(users->rowOfKey(s("ana")), name)).toString(), s("Ana Souza"));
    EXPECT_EQ(scalar(s("select Usuario_Nome from Usuario where Usuario_id = 'ana'")).toString(), s("Ana Souza"));

    // A new user row: the name is typed while the row is new, and is required.
    QSignalSpy invalid(users.get(), &MasterModel::invalid);
    QSignalSpy failed(users.get(), &MasterModel::failed);
    ASSERT_TRUE(users->insert(users->rowCount()));
    const int added = users->editRow();
    const QModelIndex id = users->index(added, users->fieldIndex(s("Usuario_id")));
    // The user id is the key and can be typed only while the row is new; after the post the same
    // cell is read-only.
    EXPECT_TRUE(users->flags(id) & Qt::ItemIsEditable);
    EXPECT_FALSE(users->post());
    EXPECT_EQ(invalid.last()[0].value<MasterFault>().problem, MasterProblem::Required);
    // A name that is taken: the database refuses, and the row keeps both typed values.
    ASSERT_TRUE(users->setData(id, s("bia")));
    ASSERT_TRUE(users->setData(users->index(added, name), s("Outra Bia")));
    EXPECT_FALSE(users->post());
    // The model does not look for a taken user id itself, so this arrives as failed, not as
    // invalid.
    EXPECT_EQ(failed.size(), 1);
    EXPECT_EQ(users->state(), MasterModel::State::Insert);
    EXPECT_EQ(users->data(id).toString(), s("bia"));
    EXPECT_EQ(users->data(users->index(added, name)).toString(), s("Outra Bia"));
    // Correcting the id alone is enough: the row is still an insert and the typed name goes along
    // with it.
    ASSERT_TRUE(users->setData(id, s("bia2")));
    ASSERT_TRUE(users->post());
    EXPECT_FALSE(users->flags(id) & Qt::ItemIsEditable);
    // Nobody typed this value; a new user becomes active by default.
    EXPECT_EQ(scalar(s("select Usuario_Ativo from Usuario where Usuario_id = 'bia2'")).toString(), s("S"));
}

TEST_P(MasterModelTest, ARowAnotherServerRemovedIsReportedNotWritten)
{
    auto projects = open(MasterTable::Projeto);
    ASSERT_TRUE(projects->insert(projects->rowCount()));
    const int row = projects->editRow();
    ASSERT_TRUE(projects->setData(projects->index(row, 0), s("P-9")));
    // Dates are typed day first and read back from the database as a real date.
    ASSERT_TRUE(projects->setData(projects->index(row, 3), s("31/12/2024")));
    ASSERT_TRUE(projects->post());
    // The key was not typed; it is available from the model only once the row has been written.
    const QVariant key = projects->keyAt(row);
    EXPECT_EQ(
        dateFromSql(scalar(s("select Projeto_Data from Projeto where Projeto_Id = ?"), { key })), QDate(2024, 12, 31));

    // Deletes the row behind the model, which still shows it and lets the edit begin. Only the
    // post finds that no row matches the key.
    m_database->exec(s("delete from Projeto where Projeto_Id = ?"), { key });
    QSignalSpy invalid(projects.get(), &MasterModel::invalid);
    ASSERT_TRUE(projects->setData(projects->index(row, 1), s("Obra")));
    EXPECT_FALSE(projects->post());
    EXPECT_EQ(invalid.last()[0].value<MasterFault>().problem, MasterProblem::RowGone);
    // The row is still in edit after the failed post. Day 32 does not exist, so the cell refuses
    // the text at once and adds a newer fault for last() to read.
    EXPECT_FALSE(projects->setData(projects->index(row, 3), s("32/12/2024")));
    EXPECT_EQ(invalid.last()[0].value<MasterFault>().problem, MasterProblem::BadDate);
    // The edit must end first, because a re-run is refused while a row is being edited. After it
    // the deleted row is gone from the grid too.
    projects->cancel();
    EXPECT_TRUE(projects->refresh());
    EXPECT_EQ(projects->rowOfKey(key), -1);
}

// GoogleTest accepts only letters, digits and underscores in parameter names, so the engine name
// must keep to these.
INSTANTIATE_TEST_SUITE_P(BothEngines, MasterModelTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
    [](const ::testing::TestParamInfo<Engine>& info) { return engineName(info.param); });

} // namespace
} // namespace olm::test
