// The grid model of the job views on both engines: columns, display, batched reading,
// filter, locate, the record view's typed values, and the layout store.

#include "grid_language.h"
#include "grid_layout.h"
#include "job_actions.h"
#include "job_filter.h"
#include "job_fixture.h"
#include "job_formats.h"
#include "job_grid_model.h"
#include "job_grid_view.h"
#include "modal.h"
#include "qt_print.h"
#include "record_edit.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QFile>
#include <QHelpEvent>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolTip>
#include <gtest/gtest.h>

namespace olm::test {
namespace {

// Seeds jobs in a temporary database, has a JobGridModel read them, and checks what the cells,
// filter, search and record editing make of them. The order inside a model test is fixed: insert
// rows, call load, wait with waitLoaded, then look at rows, since load returns before the result
// is there. JobModel's tests run once per engine, while the currency format and the layout file
// are tested without a database. Jobs of one date, kDay, are the common data, and most
// expectations follow from the four rows that addDay inserts.
const QDate kDay(2024, 3, 5);

// Follows the model's own column order, so comparing the result with a list checks both which
// columns are visible and where they stand.
QStringList shownNames(const JobGridModel& model)
{
    QStringList names;
    for (int c = 0; c < model.columnCount(); ++c)
        if (!model.isHidden(c))
            names << model.column(c).name;
    return names;
}

// Hidden columns count here too: Print_Duplex is expected among the boxes of Controle although the
// grid hides it.
QStringList checkBoxes(const JobGridModel& model)
{
    QStringList names;
    for (int c = 0; c < model.columnCount(); ++c)
        if (model.column(c).checkBox)
            names << model.column(c).name;
    return names;
}

// The rows go in by ascending time, and their ids are kept in that order, while the grid lists
// newest first. So m_ids[0] is the bottom row, 3, and m_ids[3] the top row, 0. Changing a value in
// addDay shifts expectations in the display, filter, locate and record tests.
class JobModel : public JobDatabase {
protected:
    // ana's jobs of kDay: hp/A4 colour 3 pages (0.75), hp/Letter mono 2 (0.20, delivered),
    // laser/A4 (no price) 5, and bia's hp/A4 "s" 1 page (0.20).
    void addDay()
    {
        // Colour at hp/A4 costs 0.25 a page, so 3 pages give 0.75. The 9 seconds make sure the
        // time is shown with its seconds and leading zeros.
        m_ids << addJob({ kDay, QTime(8, 5, 9), QStringLiteral("ana"), QStringLiteral("hp"), 9, QStringLiteral("S"), 3,
            QVariant(), QStringLiteral("Contrato Final.pdf") });
        m_ids << addJob({ kDay, QTime(9, 0), QStringLiteral("ana"), QStringLiteral("hp"), 1, QStringLiteral("N"), 2,
            QStringLiteral("S"), QStringLiteral("planilha.xlsx") });
        // The title holds a literal percent sign, which the filter test needs because % is also
        // the wildcard there.
        m_ids << addJob({ kDay, QTime(10, 0), QStringLiteral("ana"), QStringLiteral("laser"), 9, QStringLiteral("N"), 5,
            QVariant(), QStringLiteral("Foto 100%.png") });
        // Two lower and upper case traps: the user starts with a capital, and the colour flag is a
        // small "s", which is priced as mono (0.20) and not as colour (0.25).
        m_ids << addJob({ kDay, QTime(11, 0), QStringLiteral("Bia"), QStringLiteral("hp"), 9, QStringLiteral("s"), 1,
            QVariant(), QStringLiteral("memo.doc") });
    }

    // Indexes follow the insertion order of addDay: contrato, planilha, foto, memo. GoogleTest
    // builds a new fixture for each test, so the list starts empty.
    QList<int> m_ids;
};

// The model is never loaded here: columns, titles and check boxes must be known from the grid's
// definition alone.
TEST_P(JobModel, EachGridShowsItsColumnsInTheirOrderWithTheHiddenFieldsBehind)
{
    const QStringList common { "Print_Hora", "Print_Document", "Usuario_Id", "Print_Pages", "Computer_Id", "calc_Custo",
        "Print_Color", "lk_Papel" };
    const QStringList tail { "Print_Name", "Print_Drive", "Print_Id", "Projeto_Id" };
    // Controle puts the delivered box first and the date after the common columns; the two other
    // grids have these swapped. Only Controle draws the delivered column as a check box.
    const struct {
        JobGrid grid;
        QStringList shown;
        QStringList boxes;
    } grids[] = {
        { JobGrid::Controle, QStringList { "Print_Entregue" } + common + QStringList { "Print_Data" } + tail,
            { "Print_Entregue", "Print_Color", "Print_Duplex" } },
        { JobGrid::Impressao, QStringList { "Print_Data" } + common + QStringList { "Print_Entregue" } + tail,
            { "Print_Color" } },
        { JobGrid::Data, QStringList { "Print_Data" } + common + QStringList { "Print_Entregue" } + tail,
            { "Print_Color" } },
    };
    for (const auto& g : grids) {
        JobGridModel model(g.grid, connectionName());
        SCOPED_TRACE(model.definition().gridName.toStdString());
        EXPECT_EQ(shownNames(model), g.shown);
        EXPECT_EQ(checkBoxes(model), g.boxes);
        // 14 visible columns (1 + 8 common + 1 + 4 of the tail) and the 7 hidden ones listed
        // below. A new field changes this sum.
        EXPECT_EQ(model.columnCount(), 21);
        for (const char* hidden : { "dmPaperSize", "Print_Duplex", "Print_PaperLength", "Print_PaperWidth",
                 "Print_Port", "Custo_Mono", "Custo_Color" })
            EXPECT_TRUE(model.isHidden(model.columnOf(QString::fromLatin1(hidden)))) << hidden;
        EXPECT_EQ(model.headerData(model.columnOf(QStringLiteral("Print_Pages")), Qt::Horizontal).toString(),
            QStringLiteral("Páginas"));
    }
}

TEST_P(JobModel, ShowsTheRowsOfTheDayAsTheGridWritesThem)
{
    addDay();
    // A name longer than 30 characters, to see the cut in the paper column. Only the planilha job
    // uses paper 1.
    database().exec(QStringLiteral("update Papel set PaperName = ? where dmPaperSize = 1"),
        { QStringLiteral("Carta norte-americana de 8,5 x 11 polegadas") });
    // A job of the next day, which the read for kDay must leave out: the count below stays 4.
    addJob({ kDay.addDays(1), QTime(8, 0) });

    JobGridModel model(JobGrid::Controle, connectionName());
    // Attached before the load so that it watches the reset and insert signals as they come. In
    // Fatal mode a broken model contract ends the test program instead of being logged.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.load({ kDay });
    ASSERT_TRUE(waitLoaded(model));
    ASSERT_EQ(model.rowCount(), 4);

    // Looks the column up by field name, so the checks do not depend on column positions.
    auto cell = [&](int row, const char* field, int role = Qt::DisplayRole) {
        return model.index(row, model.columnOf(QString::fromLatin1(field))).data(role);
    };
    // The currency text is made by the delegate and not by the model, so costs have to pass
    // through displayText to be compared as the user sees them.
    JobGridDelegate delegate;
    auto shownCost = [&](int row) { return delegate.displayText(cell(row, "calc_Custo"), QLocale::system()); };

    // Newest first.
    EXPECT_EQ(cell(0, "Usuario_Id").toString(), QStringLiteral("Bia"));
    // Four rows, newest first, put the oldest at index 3. Row 2 is then planilha, row 1 the laser
    // job and row 0 memo.
    const int first = 3; // the 08:05:09 job
    EXPECT_EQ(cell(first, "Print_Hora").toString(), QStringLiteral("08:05:09"));
    EXPECT_EQ(cell(first, "Print_Data").toString(), QStringLiteral("05/03/2024"));
    EXPECT_EQ(cell(first, "lk_Papel").toString(), QStringLiteral("A4"));
    EXPECT_EQ(cell(first, "Print_Id", JobGridModel::PrintIdRole).toInt(), m_ids[0]);
    EXPECT_EQ(shownCost(first), formatCurrency(0.75));
    // Checked apart from formatCurrency, which would otherwise only be compared with itself. Just
    // the end is compared, because the currency symbol depends on the system's locale.
    EXPECT_TRUE(shownCost(first).endsWith(QStringLiteral("0,75"))) << shownCost(first).toStdString();
    EXPECT_EQ(cell(first, "Print_Color", Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_FALSE(cell(first, "Print_Color").isValid()); // the box alone, no letter
    EXPECT_EQ(cell(first, "Print_Entregue", Qt::CheckStateRole).toInt(), Qt::Unchecked);
    // Only "S" is checked: bia's "s" is not.
    EXPECT_EQ(cell(0, "Print_Color", Qt::CheckStateRole).toInt(), Qt::Unchecked);
    // 1 page at the mono price. Had "s" counted as colour, this would read 0,25.
    EXPECT_TRUE(shownCost(0).endsWith(QStringLiteral("0,20")));
    // Letter's long name is cut to 30 characters; the row was delivered.
    EXPECT_EQ(cell(2, "lk_Papel").toString(), QStringLiteral("Carta norte-americana de 8,5 x"));
    EXPECT_EQ(cell(2, "Print_Entregue", Qt::CheckStateRole).toInt(), Qt::Checked);
    // No price row: no cost.
    EXPECT_TRUE(shownCost(1).endsWith(QStringLiteral("0,00")));
    // Read-only, check boxes included.
    EXPECT_FALSE(model.flags(model.index(0, 0)) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable));
}

// Titles a user who prints may choose. Each must read, in the cell and in its tool tip,
// exactly as it was printed: no markup drawn, no picture fetched.
const QStringList kHostileTitles = {
    QStringLiteral("<b style='color:red;font-size:40px'>URGENTE: ligue 0800-000</b>"),
    QStringLiteral("<img src='file:///etc/passwd'>relatorio"),
    QStringLiteral("a <a href='http://x'>link</a> &amp; an entity"),
    QStringLiteral("\x1b]0;owned\x07 and \x1b[2J"),
    QStringLiteral("C1 \u009b2J"),
    QStringLiteral("joão & Ção <3"),
};

// What a tool tip shows: Qt renders it as rich text whenever it looks like markup.
QString shownAsToolTip(const QString& tip)
{
    // Applies the same test that Qt uses to choose between plain and rich text, so a plain tip is
    // returned untouched.
    if (!Qt::mightBeRichText(tip))
        return tip;
    // Parsing the tip and taking its plain text gives what a reader would see. Escaped markup
    // comes back as the original title, whereas unescaped tags would vanish and the comparison
    // would fail.
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

// The first half asks the model directly; the second sends a tool tip event through a table view,
// which shows that the text survives the widget path as well.
TEST_P(JobModel, AJobsTitleIsShownAsTextInTheCellAndItsToolTip)
{
    // The jobs differ only in their title, including the same time, so the checks below look
    // titles up in a list instead of relying on a row number.
    for (const QString& title : kHostileTitles)
        addJob({ kDay, QTime(8, 0), QStringLiteral("ana"), QStringLiteral("hp"), 9, QStringLiteral("N"), 1, QVariant(),
            title });
    JobGridModel model(JobGrid::Controle, connectionName());
    model.load({ kDay });
    ASSERT_TRUE(waitLoaded(model));
    // With as many rows as distinct titles, finding each title in the list also means that none is
    // shown twice.
    ASSERT_EQ(model.rowCount(), kHostileTitles.size());
    const int column = model.columnOf(QStringLiteral("Print_Document"));
    QStringList shown, tips;
    for (int row = 0; row < model.rowCount(); ++row) {
        shown << model.index(row, column).data().toString();
        tips << shownAsToolTip(model.index(row, column).data(Qt::ToolTipRole).toString());
    }
    for (const QString& title : kHostileTitles) {
        SCOPED_TRACE(title.toStdString());
        EXPECT_TRUE(shown.contains(title));
        EXPECT_TRUE(tips.contains(title));
    }

    // And through a real view, as the pointer resting on a cell shows it.
    QTableView view;
    view.setModel(&model);
    view.resize(900, 400);
    // The view has to be laid out and on screen before a cell's rectangle and its global position
    // mean anything.
    view.show();
    const QModelIndex first = model.index(0, column);
    const QPoint at = view.visualRect(first).center();
    // Sent to the viewport, in viewport coordinates, because that is where an item view receives
    // its tool tip events; the global position is where the tip is to appear.
    QHelpEvent event(QEvent::ToolTip, at, view.viewport()->mapToGlobal(at));
    QApplication::sendEvent(view.viewport(), &event);
    ASSERT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(shownAsToolTip(QToolTip::text()), model.text(0, column));
    saveScreenshot(&view, QStringLiteral("job_grid_outside_texts"));
    // The tip is a top-level window of its own and so missing from the picture of the view. Its
    // class is private to Qt, hence the search by class name.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->inherits("QTipLabel") && top->isVisible())
            saveScreenshot(top, QStringLiteral("job_grid_outside_texts_tip"));
    // The tip belongs to the application and not to the view, so it would outlive this test's
    // widgets.
    QToolTip::hideText();
}

TEST_P(JobModel, ABigResultArrivesInBatchesAndTheOldRowsStayUntilTheFirstOne)
{
    // One transaction for the 2500 inserts spares a commit per row.
    ASSERT_TRUE(database().db().transaction());
    // Ten seconds apart, the last job falls at 06:56:30, so the whole set stays within kDay.
    for (int i = 0; i < 2500; ++i)
        addJob({ kDay, QTime(0, 0).addSecs(i * 10), QStringLiteral("u%1").arg(i % 7) });
    ASSERT_TRUE(database().db().commit());
    JobGridModel model(JobGrid::Data, connectionName());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The spies have to exist before load, or the first signals would be missed.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.load({ kDay, kDay });
    ASSERT_TRUE(waitLoaded(model));
    EXPECT_EQ(model.rowCount(), 2500);
    // The first batch comes with the single reset and later ones as insertions, so a view is not
    // reset again for each batch.
    EXPECT_EQ(resets.size(), 1);
    EXPECT_GE(inserted.size(), 2); // 100 first, then 2000, then the rest
    // Argument 1 of rowsInserted is the first new row. It must be 100, right after the rows 0 to
    // 99 that came with the reset; 2500 - 100 then matches.
    EXPECT_EQ(model.rowCount() - inserted.first().at(1).toInt(), 2500 - 100);

    // A second read: until its first rows arrive the grid keeps showing the first result.
    model.load({ kDay.addDays(1), kDay.addDays(1) });
    // Checked before the event loop gets to run: load by itself must not clear the rows. The wait
    // below then shows that an empty result does replace them.
    EXPECT_EQ(model.rowCount(), 2500);
    ASSERT_TRUE(waitLoaded(model));
    EXPECT_EQ(model.rowCount(), 0);
}

// Filtering is done on rows already in memory: the table of cases runs after one load, and each
// setFilter replaces the filter of the case before.
TEST_P(JobModel, TheFilterWorksOnTheRowsRead)
{
    addDay();
    JobGridModel model(JobGrid::Data, connectionName());
    model.load({ kDay, kDay });
    ASSERT_TRUE(waitLoaded(model));
    ASSERT_EQ(model.rowCount(), 4);
    const int contrato = m_ids[0], planilha = m_ids[1], foto = m_ids[2], memo = m_ids[3];

    // The fields after the expected ids have defaults, so a plain case gives just four values; a
    // case with a minimum or maximum becomes a range.
    struct Case {
        const char* field;
        const char* value;
        MatchType match;
        QList<int> expected;
        bool caseSensitive = false;
        const char* minimum = nullptr;
        const char* maximum = nullptr;
    };
    // Ids are listed in ascending order because the result is sorted before comparing. Some cases
    // turn on small differences: 0.20005 is 0.00005 away from 0.20 and matches, while 0.2002 is
    // 0.0002 away and does not. The job without a price counts as below 0,2. "f and png" finds
    // only foto, as contrato has an f but no png.
    const QList<Case> cases {
        { "Print_Document", "contrato", MatchType::Anywhere, { contrato } },
        { "Print_Document", "final", MatchType::Beginning, {} },
        { "Print_Document", "memo.doc", MatchType::Exact, { memo } },
        { "Print_Document", "Memo", MatchType::Anywhere, {}, true },
        { "Print_Document", "c%pdf", MatchType::Anywhere, { contrato } },
        { "Print_Document", "%100%", MatchType::Anywhere, { foto } },
        { "Print_Document", "memo or planilha", MatchType::Anywhere, { planilha, memo } },
        { "Print_Document", "f and png", MatchType::Anywhere, { foto } },
        { "Print_Pages", "3 or 5", MatchType::Anywhere, { contrato, foto } },
        { "Print_Pages", ">= 3", MatchType::Anywhere, { contrato, foto } },
        { "calc_Custo", "0,75", MatchType::Anywhere, { contrato } },
        { "calc_Custo", "0.20005", MatchType::Anywhere, { planilha, memo } }, // within 0.0001
        { "calc_Custo", "0.2002", MatchType::Anywhere, {} },
        { "calc_Custo", "< 0,2", MatchType::Anywhere, { foto } },
        { "Print_Entregue", "null", MatchType::Anywhere, { contrato, foto, memo } },
        { "Print_Entregue", "<> null", MatchType::Anywhere, { planilha } },
        { "Print_Hora", "> 09:30:00", MatchType::Anywhere, { foto, memo } },
        { "Print_Data", "05/03/2024", MatchType::Anywhere, { contrato, planilha, foto, memo } },
        { "Print_Data", "03/05/2024", MatchType::Anywhere, {} }, // typed as shown, day first
        { "lk_Papel", "letter", MatchType::Exact, { planilha } },
        { "Usuario_Id", "", MatchType::Anywhere, { memo }, false, "b", "bz" },
        { "Print_Pages", "", MatchType::Anywhere, { contrato, planilha }, false, "2", "3" },
        { "Print_Data", "", MatchType::Anywhere, {}, false, "06/03/2024", nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.value + (c.minimum ? " range" : ""));
        FilterCriterion criterion;
        criterion.column = model.columnOf(QString::fromLatin1(c.field));
        criterion.value = QString::fromUtf8(c.value);
        criterion.match = c.match;
        criterion.caseSensitive = c.caseSensitive;
        // One bound is enough to make a range: the last case has a minimum and no maximum.
        criterion.byRange = c.minimum || c.maximum;
        criterion.minimum = QString::fromUtf8(c.minimum ? c.minimum : "");
        criterion.maximum = QString::fromUtf8(c.maximum ? c.maximum : "");
        QString error;
        // Compiling needs the model to know the column's type and title. It gives no filter on
        // unreadable text, so a bad entry never reaches setFilter.
        const auto filter = JobFilter::compile(model, { criterion }, &error);
        ASSERT_TRUE(filter.has_value()) << error.toStdString();
        model.setFilter(*filter);
        QList<int> ids;
        for (int row = 0; row < model.rowCount(); ++row)
            ids << model.printIdAt(row);
        // The model gives newest first; sorting makes the comparison independent of the row order.
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, c.expected);
    }

    // Text that cannot be read for its field names the field and filters nothing.
    struct Bad {
        const char* field;
        const char* value;
        const char* title;
    };
    // The last member is the column's title as the user sees it, not the field name: the message
    // must say "Páginas" and not Print_Pages. "1 or" fails because nothing follows the operator.
    for (const Bad& bad : { Bad { "Print_Pages", "três", "Páginas" }, Bad { "Print_Data", "31/02/2024", "Data" },
             Bad { "Print_Hora", "9h", "Hora" }, Bad { "calc_Custo", "1 or", "Custo" } }) {
        FilterCriterion criterion;
        criterion.column = model.columnOf(QString::fromLatin1(bad.field));
        criterion.value = QString::fromUtf8(bad.value);
        QString error;
        EXPECT_FALSE(JobFilter::compile(model, { criterion }, &error).has_value()) << bad.value;
        EXPECT_TRUE(error.contains(QString::fromUtf8(bad.title))) << error.toStdString();
    }
    // The text is the grid toolkit's, in the language in force.
    for (const auto& [language, start] :
        { std::pair { "en", "Invalid value for the field" }, std::pair { "es", "Valor no válido para el campo" },
            std::pair { "pt_BR", "Valor inválido para o campo" } }) {
        // Nothing sets the language back after the loop. Portuguese comes last, so that is the one
        // left in force.
        connectGridLanguage(QString::fromLatin1(language));
        FilterCriterion criterion;
        criterion.column = model.columnOf(QStringLiteral("Print_Pages"));
        criterion.value = QStringLiteral("x");
        QString error;
        EXPECT_FALSE(JobFilter::compile(model, { criterion }, &error).has_value());
        EXPECT_TRUE(error.startsWith(QString::fromUtf8(start))) << error.toStdString();
    }

    // Several fields: all must hold. A new read keeps the filter.
    FilterCriterion user { model.columnOf(QStringLiteral("Usuario_Id")), false, QStringLiteral("ana") };
    FilterCriterion pages { model.columnOf(QStringLiteral("Print_Pages")), false, QStringLiteral("> 2") };
    // ana has jobs of 3, 2 and 5 pages; "> 2" leaves two of them. Bia's job fails both criteria.
    model.setFilter(*JobFilter::compile(model, { user, pages }, nullptr));
    model.load({ kDay, kDay });
    ASSERT_TRUE(waitLoaded(model));
    EXPECT_EQ(model.rowCount(), 2);
    // sourceRowCount counts the rows read, before the filter, so it stays 4 while rowCount is 2.
    EXPECT_EQ(model.sourceRowCount(), 4);
}

// The search includes the starting row and goes downwards without wrapping; -1 means no match.
TEST_P(JobModel, LocateFindsTheNextMatchFromARow)
{
    addDay();
    JobGridModel model(JobGrid::Data, connectionName());
    model.load({ kDay, kDay });
    ASSERT_TRUE(waitLoaded(model));
    const int user = model.columnOf(QStringLiteral("Usuario_Id"));
    const int document = model.columnOf(QStringLiteral("Print_Document"));
    const int cost = model.columnOf(QStringLiteral("calc_Custo"));
    // Rows (newest date first, then newest id): memo(Bia), foto, planilha, contrato.
    struct Case {
        int column;
        const char* value;
        MatchType match;
        bool caseSensitive;
        int from;
        int expected;
    };
    // "AN" from row 0 passes over Bia and stops at 1, but from row 2 it stops at 2 itself. Row 4
    // is past the end and gives -1. "memo" is no exact match, since the title is "memo.doc".
    for (const Case& c : { Case { user, "AN", MatchType::Beginning, false, 0, 1 },
             Case { user, "AN", MatchType::Beginning, false, 2, 2 },
             Case { user, "an", MatchType::Beginning, true, 0, 1 },
             Case { user, "AN", MatchType::Beginning, true, 0, -1 },
             Case { user, "ana", MatchType::Beginning, false, 4, -1 },
             Case { document, "final", MatchType::Beginning, false, 0, -1 },
             Case { document, "final", MatchType::Anywhere, false, 0, 3 },
             Case { document, "memo", MatchType::Exact, false, 0, -1 },
             Case { cost, "0,75", MatchType::Exact, false, 0, 3 } }) {
        EXPECT_EQ(locateRow(model, c.column, QString::fromUtf8(c.value), c.match, c.caseSensitive, c.from), c.expected)
            << c.value << " from " << c.from;
    }
}

// Each case passes one typed text for the contrato row to recordChanges, which either gives a
// typed value for the column or refuses with a message. Nothing is written to the database here.
TEST_P(JobModel, TheRecordViewsTypingBecomesColumnValuesOrANamedRefusal)
{
    addDay();
    JobGridModel model(JobGrid::Data, connectionName());
    model.load({ kDay, kDay });
    ASSERT_TRUE(waitLoaded(model));
    const int row = model.rowOfPrintId(m_ids[0]);
    auto column = [&](const char* field) { return model.columnOf(QString::fromLatin1(field)); };

    // The expected value has three meanings: an invalid QVariant is a refusal, a valid but null
    // one means that NULL is to be written, and anything else is the value itself.
    struct Case {
        const char* field;
        QString typed;
        QVariant expected; // invalid: refused
        const char* message = nullptr;
    };
    // A time typed alone is joined to the row's own date, so "17:45" becomes 17:45 on kDay. 51
    // characters are one more than the user field takes, and the message has to name the limit of
    // 50. An empty text is refused for the page count but becomes NULL for the computer.
    const QList<Case> cases {
        { "Print_Pages", QStringLiteral(" 12 "), 12 },
        { "Print_Pages", QStringLiteral("12a"), QVariant(), "Páginas" },
        { "Print_Pages", QString(), QVariant(), "obrigatório" },
        { "Print_Data", QStringLiteral("6/3/2024"), QDate(2024, 3, 6) },
        { "Print_Data", QStringLiteral("30/02/2024"), QVariant(), "Data" },
        { "Print_Hora", QStringLiteral("17:45"), QDateTime(kDay, QTime(17, 45)) },
        { "Print_Hora", QStringLiteral("25:00:00"), QVariant(), "Hora" },
        { "Usuario_Id", QString(51, u'u'), QVariant(), "50" },
        { "Print_Color", QStringLiteral("SS"), QVariant(), "Colorido" },
        { "Computer_Id", QString(), QVariant(QMetaType::fromType<QString>()) }, // empty: NULL
        { "Projeto_Id", QStringLiteral("x"), QVariant(), "Projeto" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " '" + c.typed.toStdString() + "'");
        QString error;
        const auto changes = recordChanges(model, row, { { column(c.field), c.typed } }, &error);
        // This has to come before the isNull check below, because an invalid QVariant is null as
        // well and a refusal would pass for NULL.
        if (!c.expected.isValid()) {
            EXPECT_FALSE(changes.has_value());
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.message))) << error.toStdString();
            continue;
        }
        ASSERT_TRUE(changes.has_value()) << error.toStdString();
        ASSERT_EQ(changes->size(), 1);
        EXPECT_EQ(changes->at(0).column, QString::fromLatin1(c.field));
        if (c.expected.isNull())
            EXPECT_TRUE(changes->at(0).value.isNull());
        else
            EXPECT_EQ(changes->at(0).value, c.expected);
    }
    // Unchanged texts, the cost and the key give nothing to write.
    const auto none = recordChanges(model, row,
        { { column("Print_Document"), model.text(row, column("Print_Document")) }, { column("calc_Custo"), "9" },
            { column("Print_Id"), "1" } },
        nullptr);
    // An empty list is not a refusal: the optional holds a value, with no changes in it. The typed
    // "9" for the cost and "1" for the key are dropped without an error.
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->isEmpty());
}

// Runs the JobModel tests once for each engine, with engineParamName supplying the suffix that
// tells the runs apart.
INSTANTIATE_TEST_SUITE_P(Engines, JobModel, ::testing::Values(Engine::SQLite, Engine::PostgreSQL), engineParamName);

// Symbol, its position and the form of negative amounts come from the locale, but the separators
// do not: US dollars show as $1.234,50, and -0.75 as ($0,75). The C locale adds no symbol.
TEST(JobFormats, MoneyTakesTheDesktopsCurrencyWithACommaAsDecimalSeparator)
{
    const struct {
        QLocale locale;
        double amount;
        const char* expected;
    } cases[] = {
        { QLocale(QLocale::Portuguese, QLocale::Brazil), 1234.5, "R$\u00a01.234,50" },
        { QLocale(QLocale::English, QLocale::UnitedStates), 1234.5, "$1.234,50" },
        { QLocale(QLocale::English, QLocale::UnitedStates), -0.75, "($0,75)" },
        { QLocale::c(), 0.75, "0,75" },
    };
    for (const auto& c : cases) {
        QString shown = formatCurrency(c.amount, c.locale);
        // Plain spaces are turned into no-break ones, so either kind between symbol and amount
        // passes.
        shown.replace(u' ', QChar(0xa0));
        EXPECT_EQ(shown, QString::fromUtf8(c.expected)) << c.locale.name().toStdString();
    }
}

TEST(GridLayoutStore, AStoredLayoutComesBackAndACorruptOneGivesTheDesignedLayout)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("OlmPrintServer.ini"));
    const JobGridDef& def = jobGridDef(JobGrid::Controle);
    // A file that does not exist gives no layout, the same answer as a damaged one.
    EXPECT_FALSE(readGridLayout(file, def).has_value());

    QList<ColumnLayout> layout = designedLayout(def);
    // Only the visible columns are part of a layout: 14 of the 21 fields in Controle.
    ASSERT_EQ(layout.size(), 14);
    // Moves Computer_Id, the sixth column, to the front, which is why Column0 names it in the file
    // below. Order, width and title are each changed once, so losing one of them in the round trip
    // would show.
    std::swap(layout[0], layout[5]);
    layout[1].width = 22;
    layout[2].title = QStringLiteral("Arquivo impresso");
    ASSERT_TRUE(writeGridLayout(file, def, layout));
    EXPECT_EQ(readGridLayout(file, def), layout);
    // Another grid's section is its own.
    EXPECT_FALSE(readGridLayout(file, jobGridDef(JobGrid::Data)).has_value());

    // Reading the bytes pins the section name and the entry form, field;;width;;title. A round
    // trip alone would still pass if writer and reader changed together, and layouts already saved
    // would be lost.
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray text = raw.readAll();
    raw.close();
    EXPECT_TRUE(text.contains("[frmOPSPrincipalwwDBGrid3]"));
    EXPECT_TRUE(text.contains("Column0=Computer_Id;;20;;Computador"));

    // Each entry spoils one thing: the count, the field name, the width, the number of parts or
    // the separator. Print_Hora counts as a repeat because it already stands in Column1.
    const struct {
        const char* key;
        const char* value;
    } corrupt[] = {
        { "Count", "13" },
        { "Count", "catorze" },
        { "Column3", "Print_Nada;;10;;X" },
        { "Column3", "Print_Hora;;10;;Hora" }, // twice
        { "Column3", "Usuario_Id;;dez;;Usuário" },
        { "Column3", "Usuario_Id;;0;;Usuário" },
        { "Column3", "Usuario_Id;;15" },
        { "Column3", "Usuario_Id,15,Usuário" },
        { "Column13", "" },
    };
    for (const auto& c : corrupt) {
        // Starts again from a good file, so the case holds its own damage and not that of the case
        // before.
        QFile::remove(file);
        ASSERT_TRUE(writeGridLayout(file, def, layout));
        QFile edit(file);
        ASSERT_TRUE(edit.open(QIODevice::ReadOnly));
        QString content = QString::fromUtf8(edit.readAll());
        edit.close();
        const QString key = QString::fromLatin1(c.key) + u'=';
        // The newline in front ties the key to the start of a line, and the added 1 steps over it.
        // A key that is not found gives -1 + 1 = 0, which the next assertion catches.
        const qsizetype at = content.indexOf(QStringLiteral("\n") + key) + 1;
        ASSERT_GT(at, 0) << c.key;
        // Lines in the file end in a carriage return and a newline; stopping at the former
        // replaces the entry and keeps the line ending.
        const qsizetype end = content.indexOf(u'\r', at);
        content.replace(at, end - at, key + QString::fromUtf8(c.value));
        ASSERT_TRUE(edit.open(QIODevice::WriteOnly | QIODevice::Truncate));
        edit.write(content.toUtf8());
        edit.close();
        // One bad entry discards the stored layout as a whole; the other columns are not salvaged.
        EXPECT_FALSE(readGridLayout(file, def).has_value()) << c.key << "=" << c.value;
    }
}

} // namespace
} // namespace olm::test
