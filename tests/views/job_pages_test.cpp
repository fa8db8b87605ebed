// The three job-view pages driven as an operator would, offscreen, on both engines: refresh,
// mark, delete, the user combo, the record view, locate and filter dialogs, layouts kept
// across runs, and the rows that another server removed meanwhile.

#include "day_jobs_page.h"
#include "fake_dialogs.h"
#include "filter_dialog.h"
#include "funcoes.h"
#include "grid_language.h"
#include "grid_layout.h"
#include "job_fixture.h"
#include "job_grid_view.h"
#include "locate_dialog.h"
#include "modal.h"
#include "period_jobs_page.h"
#include "qt_print.h"
#include "record_view_dialog.h"
#include "text_lookup.h"
#include "user_jobs_page.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <type_traits>

namespace olm::test {
namespace {

// Looks through the whole widget tree by object name, so buttons inside nested panels are found
// too. A missing name is recorded as a failure but the null still comes back, because an ASSERT
// cannot be used in a function that returns a value.
template <typename T> T* child(QWidget* parent, const char* name)
{
    T* found = parent->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// A synthetic click on a disabled widget does nothing, so the enabled state is checked first and
// the failure names the button. The ASSERT ends this helper, not the test that called it.
void click(QWidget* parent, const char* button)
{
    QAbstractButton* target = child<QAbstractButton>(parent, button);
    ASSERT_TRUE(target->isEnabled()) << button;
    QTest::mouseClick(target, Qt::LeftButton);
}

// Clicks a row of a grid as the operator does.
void clickRow(QTableView* grid, int row)
{
    // Visual position 1 is mapped to its model column, so the click lands on the second column
    // shown even after the operator has moved columns.
    const int column = grid->horizontalHeader()->logicalIndex(1);
    const QModelIndex index = grid->model()->index(row, column);
    // The page is 330 pixels high. A row scrolled out of view has no rectangle inside the
    // viewport, and the click at its centre would miss.
    grid->scrollTo(index);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
    ASSERT_EQ(grid->currentIndex().row(), row);
}

// Reads the ids from the top row down, so comparing the list checks the order of the rows as well
// as their presence.
QList<int> shownIds(JobGridModel* model)
{
    QList<int> ids;
    for (int row = 0; row < model->rowCount(); ++row)
        ids << model->printIdAt(row);
    return ids;
}

// For a look at the pages: OLM_SCREENSHOT_DIR=/tmp ./job_views_tests
void grabTo(QWidget* widget, const char* name)
{
    // Pending layout and paint events are handled first, so the picture shows the state the test
    // has just reached.
    QCoreApplication::processEvents();
    test::saveScreenshot(widget, QStringLiteral("jobs_%1").arg(QString::fromLatin1(name)));
}

// Joins the job database of the engine under test with faked dialogs. A test stores jobs with
// job(), builds a page with page(), presses its buttons and then compares the model, the stored
// row and the recorded prompts.
class JobPages : public JobDatabase {
protected:
    void SetUp() override
    {
        JobDatabase::SetUp();
        m_today = QDate::currentDate();
        // A test that leads to a question sets m_dialogs.answers before the click that asks it, as
        // the delete test does.
        m_dialogs.questionsNeedAnswers = true;
    }

    // Stores one job and returns its id. A non-static member cannot be a default argument, so an
    // invalid QDate stands for m_today: job(QTime(8, 0), "ana", "a.pdf") is a one-page job of
    // today on paper 9.
    int job(const QTime& time, const char* user, const char* document, int paper = 9, const char* color = "N",
        int pages = 1, QDate day = QDate())
    {
        return addJob({ day.isValid() ? day : m_today, time, QString::fromUtf8(user), QStringLiteral("hp"), paper,
            QString::fromLatin1(color), pages, QVariant(), QString::fromUtf8(document) });
    }

    // Builds a page on the fixture's connection, dialogs and layout file, and hands it to the
    // caller. Pages made one after the other in a test share that layout file, which is how the
    // layout test plays two runs. The page is shown because mouse clicks need visible widgets with
    // a geometry.
    template <typename Page> std::unique_ptr<Page> page()
    {
        auto made = std::make_unique<Page>(connectionName(), m_dialogs, nullptr, layoutFile());
        made->resize(760, 330);
        made->show();
        return made;
    }

    // Lives in the fixture while the pages are locals of the test bodies, so the dialogs outlast
    // the pages that refer to them.
    FakeDialogs m_dialogs;
    QDate m_today;
};

// Follows one page through a working day: first read, imports behind an open view, a read without
// a count, and the change of date.
TEST_P(JobPages, TheDayViewRefreshesKeepingTheCurrentJobAndCountsItsRows)
{
    const int ana = job(QTime(8, 0), "ana", "Contrato.pdf", 9, "S", 3);
    const int bia = job(QTime(9, 0), "bia", "Memo.doc");
    job(QTime(9, 30), "ana", "Ontem.pdf", 9, "N", 1, m_today.addDays(-1));

    auto day = page<DayJobsPage>();
    QSignalSpy counts(day.get(), &DayJobsPage::recordCountChanged);
    click(day.get(), "btnRControle");
    ASSERT_TRUE(waitLoaded(*day->model()));
    // Newest first: bia's 9:00 job stands above ana's 8:00 one. The 9:30 job belongs to yesterday
    // and is left out, so the count signalled below is 2 and not 3.
    EXPECT_EQ(shownIds(day->model()), (QList<int> { bia, ana }));
    ASSERT_EQ(counts.size(), 1);
    EXPECT_EQ(counts.last().at(0).toInt(), 2);

    auto* grid = child<QTableView>(day.get(), "wwDBGrid3");
    clickRow(grid, 1); // ana's job
    // A cycle imports two newer jobs; the refresh puts them on top and the current row
    // stays on ana's job.
    job(QTime(10, 0), "caio", "a.pdf");
    job(QTime(11, 0), "caio", "b.pdf");
    day->refresh();
    ASSERT_TRUE(waitLoaded(*day->model()));
    EXPECT_EQ(day->model()->rowCount(), 4);
    // With the jobs of 11:00 and 10:00 on top, ana's job has moved from row 1 to row 3. Comparing
    // the id and not the row number shows that the selection followed the job.
    EXPECT_EQ(day->model()->printIdAt(grid->currentIndex().row()), ana);
    EXPECT_EQ(counts.last().at(0).toInt(), 4);

    // The cycle's read before it imports shows the new rows but says no count: the status bar
    // keeps the one of the last refresh or import.
    job(QTime(12, 0), "caio", "c.pdf");
    // The number of signals so far is kept, because a repeated signal with the same value would
    // not show in the last count alone.
    const auto said = counts.size();
    day->reload();
    ASSERT_TRUE(waitLoaded(*day->model()));
    EXPECT_EQ(day->model()->rowCount(), 5);
    EXPECT_EQ(counts.size(), said);

    grabTo(day.get(), "day_jobs_page");

    // After midnight the refresh shows the new day.
    day->setToday([this] { return m_today.addDays(1); });
    // No job carries tomorrow's date, so the view comes out empty and the count falls from 4 to 0.
    // The date is asked for again at the refresh; a page that kept the date of its creation would
    // still show five rows.
    day->refresh();
    ASSERT_TRUE(waitLoaded(*day->model()));
    EXPECT_EQ(day->model()->rowCount(), 0);
    EXPECT_EQ(counts.last().at(0).toInt(), 0);
    EXPECT_TRUE(m_dialogs.prompts.isEmpty());
}

// Takes the mark button through an empty view, an ordinary job, a job already marked and a job
// that no longer exists.
TEST_P(JobPages, MarkingAsDeliveredWritesTheJobAndShowsItsCheckAtOnce)
{
    auto day = page<DayJobsPage>();
    // An empty view: nothing happens.
    day->refresh();
    ASSERT_TRUE(waitLoaded(*day->model()));
    click(day.get(), "SpeedButton5");
    EXPECT_TRUE(m_dialogs.prompts.isEmpty());

    const int first = job(QTime(8, 0), "ana", "Contrato.pdf");
    const int second = job(QTime(9, 0), "bia", "Memo.doc");
    day->refresh();
    ASSERT_TRUE(waitLoaded(*day->model()));
    auto* grid = child<QTableView>(day.get(), "wwDBGrid3");
    JobGridModel* model = day->model();
    // The delivered state is stored as "S", or as NULL while the job is not delivered, and the
    // model shows it as a check state in this column.
    const int delivered = model->columnOf(QStringLiteral("Print_Entregue"));
    const int row = model->rowOfPrintId(first);
    clickRow(grid, row);
    click(day.get(), "SpeedButton5");
    EXPECT_EQ(stored(first, QStringLiteral("Print_Entregue")).toString(), QStringLiteral("S"));
    // The other job in the view is still NULL, so the update reached the selected key and not the
    // whole view.
    EXPECT_TRUE(stored(second, QStringLiteral("Print_Entregue")).isNull());
    // Read straight after the click with no waitLoaded between, so the check has to come from the
    // model itself and not from a new read of the table.
    EXPECT_EQ(model->index(row, delivered).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    // Marked again: written again, no message.
    click(day.get(), "SpeedButton5");
    EXPECT_EQ(stored(first, QStringLiteral("Print_Entregue")).toString(), QStringLiteral("S"));
    EXPECT_TRUE(m_dialogs.prompts.isEmpty());

    // Another server removed the job on show: the operator is told, no check appears, and
    // the view is read again without it.
    const int otherRow = model->rowOfPrintId(second);
    // The row is selected before the delete below, which goes straight to the database. The model
    // still holds the job, and the page learns of the loss when its update finds no row.
    clickRow(grid, otherRow);
    database().exec(QStringLiteral("delete from Impressao where Print_Id = ?"), { second });
    click(day.get(), "SpeedButton5");
    ASSERT_EQ(m_dialogs.prompts.size(), 1);
    EXPECT_EQ(m_dialogs.prompts[0].kind, DialogKind::Warning);
    EXPECT_EQ(
        m_dialogs.prompts[0].text, ReadDialogText(QStringLiteral("Consulta"), QStringLiteral("sMsgRegistroRemovido")));
    // Both sides of the comparison above come from a text lookup that could fail alike, so an
    // empty text is ruled out separately.
    EXPECT_FALSE(m_dialogs.prompts[0].text.isEmpty());
    // Must be checked before the wait. The removed job is in row 0; once the view is read again
    // that row holds the other job, whose check is set.
    EXPECT_EQ(model->index(otherRow, delivered).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    ASSERT_TRUE(waitLoaded(*model));
    EXPECT_EQ(shownIds(model), QList<int> { first });
}

// Covers the typed user name and the period together: a job is shown when the name matches and its
// date lies in the range.
TEST_P(JobPages, TheUserViewFindsANameTypedWithBlanksAndIgnoresAnEmptyCombo)
{
    const int ana = job(QTime(8, 0), "ana", "Contrato.pdf");
    job(QTime(9, 0), "bia", "Memo.doc");
    job(QTime(9, 0), "ana", "Velho.doc", 9, "N", 1, m_today.addDays(-10));

    auto user = page<UserJobsPage>();
    auto* combo = child<QComboBox>(user.get(), "DBLCUsuario");
    user->setUsers({ QStringLiteral("ana"), QStringLiteral("bia") });
    // Filling the list selects nobody: two entries, yet the text stays empty until the operator
    // types or picks a name.
    EXPECT_EQ(combo->count(), 2);
    EXPECT_TRUE(combo->currentText().isEmpty());

    // Empty: nothing is read.
    click(user.get(), "btnRImpressao");
    // Asked immediately after the click, while a started read would still be under way, so false
    // means that no read was begun.
    EXPECT_FALSE(user->model()->isLoading());

    QTest::keyClicks(combo->lineEdit(), QStringLiteral("  ana "));
    // The list handed over after a cycle keeps what is being typed.
    user->setUsers({ QStringLiteral("ana"), QStringLiteral("bia"), QStringLiteral("caio") });
    EXPECT_EQ(combo->currentText(), QStringLiteral("  ana "));
    click(user.get(), "btnRImpressao");
    ASSERT_TRUE(waitLoaded(*user->model()));
    // The blanks around "  ana " do not count. Bia's job drops out by name, and ana's Velho.doc
    // because the starting period does not reach ten days back.
    EXPECT_EQ(shownIds(user->model()), QList<int> { ana });

    // The period reaches the older job.
    child<QDateEdit>(user.get(), "wwDataUi")->setDate(m_today.addDays(-30));
    // The start date is now thirty days back, so the job of ten days ago joins today's and the
    // view has two rows.
    click(user.get(), "btnRImpressao");
    ASSERT_TRUE(waitLoaded(*user->model()));
    EXPECT_EQ(user->model()->rowCount(), 2);
    grabTo(user.get(), "user_jobs_page");

    // The list drops down as a grid with one titled column: the hint, as translated.
    combo->setToolTip(QStringLiteral("User"));
    combo->showPopup();
    // The popup may need a turn of the event loop to appear, so the test polls for up to five
    // seconds before looking at it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return combo->view()->isVisible(); }, 5000));
    EXPECT_EQ(combo->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("User"));
    EXPECT_EQ(combo->model()->rowCount(), 3);
    test::saveScreenshot(combo->view()->window(), QStringLiteral("jobs_user_list"));
    combo->hidePopup();

    // Escape empties the combo; a refresh then leaves the view as it was.
    QTest::keyClick(combo->lineEdit(), Qt::Key_Escape);
    EXPECT_TRUE(combo->currentText().isEmpty());
    click(user.get(), "btnRImpressao");
    EXPECT_FALSE(user->model()->isLoading());
    EXPECT_EQ(user->model()->rowCount(), 2);
    // The export button stays disabled even with two rows on show.
    EXPECT_FALSE(child<QToolButton>(user.get(), "SpeedButton4")->isEnabled());
}

// The question comes before the page looks for a job to remove, so it is asked in an empty view as
// well. After a Yes the outcome depends on whether the row still exists.
TEST_P(JobPages, DeletingAsksFirstAndReportsAJobThatIsGone)
{
    auto period = page<PeriodJobsPage>();
    const QString question = ReadDialogText(QStringLiteral("Consulta"), QStringLiteral("sMsgExcluir"));

    // An empty view: the question, then nothing removed.
    job(QTime(8, 0), "ana", "Ontem.pdf", 9, "N", 1, m_today.addDays(-1));
    // Both dates of the page start at today, so yesterday's job is in the table but not in the
    // view. That makes the later jobCount() of 1 proof that a Yes on an empty view removes
    // nothing.
    period->refresh();
    ASSERT_TRUE(waitLoaded(*period->model()));
    // Set before the click, because the question is asked and answered while the click is being
    // handled.
    m_dialogs.answers = { DialogButton::Yes };
    click(period.get(), "SpeedButton3");
    ASSERT_EQ(m_dialogs.prompts.size(), 1);
    EXPECT_EQ(m_dialogs.prompts[0].kind, DialogKind::Confirmation);
    EXPECT_EQ(m_dialogs.prompts[0].text, question);
    EXPECT_EQ(m_dialogs.prompts[0].buttons, (QList<DialogButton> { DialogButton::Yes, DialogButton::No }));
    ASSERT_TRUE(waitLoaded(*period->model()));
    EXPECT_EQ(jobCount(), 1);

    const int a = job(QTime(8, 0), "ana", "a.pdf");
    const int b = job(QTime(9, 0), "bia", "b.pdf");
    const int c = job(QTime(10, 0), "caio", "c.pdf");
    period->refresh();
    ASSERT_TRUE(waitLoaded(*period->model()));
    auto* grid = child<QTableView>(period.get(), "wwDBGrid2");

    // The cases run in order on the same page and table, so the ids left by one are the starting
    // point of the next. Moving a case means working out the lists after it again.
    struct Case {
        const char* name;
        int id;
        DialogButton answer;
        bool removedElsewhere;
        QList<int> left;
        int messages; // after the question
    };
    // From c, b, a: the No leaves all three, the Yes takes b, and c is then deleted behind the
    // page's back, which leaves a and one warning after the question.
    const QList<Case> cases {
        { "No keeps it", b, DialogButton::No, false, { c, b, a }, 0 },
        { "Yes removes it", b, DialogButton::Yes, false, { c, a }, 0 },
        { "gone meanwhile", c, DialogButton::Yes, true, { a }, 1 },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        m_dialogs.prompts.clear();
        // Counted before the delete from outside, so the expected drop below covers a row removed
        // by the page and one removed elsewhere.
        const int before = jobCount();
        clickRow(grid, period->model()->rowOfPrintId(k.id));
        if (k.removedElsewhere)
            database().exec(QStringLiteral("delete from Impressao where Print_Id = ?"), { k.id });
        m_dialogs.answers = { k.answer };
        click(period.get(), "SpeedButton3");
        ASSERT_EQ(m_dialogs.prompts.size(), 1 + k.messages);
        if (k.messages) {
            EXPECT_EQ(m_dialogs.prompts[1].kind, DialogKind::Warning);
        }
        // A Yes is followed by a new read of the view; after a No the rows are compared as they
        // stand.
        if (k.answer == DialogButton::Yes) {
            ASSERT_TRUE(waitLoaded(*period->model()));
        }
        EXPECT_EQ(shownIds(period->model()), k.left);
        // Yesterday's job counts too, so the table starts at 4: the No keeps 4, the Yes leaves 3,
        // and the job gone meanwhile leaves 2, lowered by the outside delete and not by the page.
        EXPECT_EQ(jobCount(),
            before - (k.answer == DialogButton::Yes && !k.removedElsewhere ? 1 : 0) - (k.removedElsewhere ? 1 : 0));
    }
}

// One dialog is taken through a refused post, a refused move, a good post, navigation and a post
// to a vanished row. The prompts add up along the way, so their number tells which steps raised a
// message.
TEST_P(JobPages, TheRecordViewPostsToTheJobRowAndRefusesAValueThatDoesNotFit)
{
    const int first = job(QTime(8, 0), "ana", "a.pdf", 9, "N", 2);
    const int second = job(QTime(9, 0), "bia", "b.pdf");
    auto period = page<PeriodJobsPage>();
    period->refresh();
    ASSERT_TRUE(waitLoaded(*period->model()));
    JobGridModel* model = period->model();
    period->setCurrentRow(model->rowOfPrintId(first));

    click(period.get(), "SpeedButton7");
    // The dialog is a child of the page and is found once the click has returned, so it is modal
    // without holding its caller in a nested event loop.
    auto* view = period->findChild<RecordViewDialog*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->windowTitle(), QStringLiteral("Visualizar Registro"));
    EXPECT_TRUE(view->isModal());
    // The grid's fields in its order; the cost, the paper and the key cannot be typed in.
    const QList<QLineEdit*> editors = view->findChildren<QLineEdit*>();
    // The number is exact on purpose: a field added to or dropped from the record view has to be
    // reflected here.
    ASSERT_EQ(editors.size(), 14);
    EXPECT_EQ(editors.first()->objectName(), QStringLiteral("Print_Data"));
    for (const char* shownOnly : { "calc_Custo", "lk_Papel", "Print_Id" })
        EXPECT_TRUE(view->editor(QString::fromLatin1(shownOnly))->isReadOnly()) << shownOnly;
    // The job was stored with paper code 9, and the lookup field shows the name for it.
    EXPECT_EQ(view->editor(QStringLiteral("lk_Papel"))->text(), QStringLiteral("A4"));
    for (const char* button : { "btnFirst", "btnPrior", "btnNext", "btnLast", "btnEdit", "btnPost", "btnCancel",
             "btnRefresh", "btnPriorPage", "btnNextPage" })
        EXPECT_NE(view->findChild<QToolButton*>(QString::fromLatin1(button)), nullptr) << button;
    grabTo(view, "record_view_dialog");

    // Letters in the page count: named, nothing written, the typing stays.
    QLineEdit* pages = view->editor(QStringLiteral("Print_Pages"));
    // Selecting the old text makes the typing replace the stored 2; otherwise the keys would be
    // added to it.
    pages->selectAll();
    QTest::keyClicks(pages, QStringLiteral("7x"));
    // Typing by itself starts the edit; btnEdit was not pressed.
    EXPECT_TRUE(view->isEditing());
    click(view, "btnPost");
    ASSERT_EQ(m_dialogs.prompts.size(), 1);
    EXPECT_TRUE(m_dialogs.prompts[0].text.contains(QStringLiteral("Páginas")))
        << m_dialogs.prompts[0].text.toStdString();
    EXPECT_EQ(pages->text(), QStringLiteral("7x"));
    EXPECT_EQ(stored(first, QStringLiteral("Print_Pages")).toInt(), 2);
    // Leaving the row is refused too while the value does not fit, with the same message.
    EXPECT_FALSE(view->moveTo(model->rowOfPrintId(second)));
    ASSERT_EQ(m_dialogs.prompts.size(), 2);
    EXPECT_EQ(m_dialogs.prompts[1].text, m_dialogs.prompts[0].text);
    // A refused move leaves the page's current row alone as well, so the grid and the dialog still
    // stand on the same job.
    EXPECT_EQ(period->currentRow(), model->rowOfPrintId(first));

    // Mended: written, and the cost follows at once.
    QTest::keyClick(pages, Qt::Key_Backspace);
    // The Backspace has cut "7x" down to "7". The document is changed in the same edit, so one
    // post has to write both fields.
    QLineEdit* document = view->editor(QStringLiteral("Print_Document"));
    document->selectAll();
    QTest::keyClicks(document, QStringLiteral("Contrato assinado.pdf"));
    click(view, "btnPost");
    // Still the two earlier messages: the post went through silently.
    EXPECT_EQ(m_dialogs.prompts.size(), 2);
    EXPECT_EQ(stored(first, QStringLiteral("Print_Pages")).toInt(), 7);
    EXPECT_EQ(stored(first, QStringLiteral("Print_Document")).toString(), QStringLiteral("Contrato assinado.pdf"));
    const int row = model->rowOfPrintId(first);
    // The calculated cost follows the new count of 7 pages without a read of the view. It is a
    // double, hence the small tolerance.
    EXPECT_NEAR(model->value(row, model->columnOf(QStringLiteral("calc_Custo"))).toDouble(), 1.40, 1e-9);
    // The editor shows the amount with a decimal comma; comparing the end leaves open what stands
    // before it.
    EXPECT_TRUE(view->editor(QStringLiteral("calc_Custo"))->text().endsWith(QStringLiteral("1,40")));

    // The navigator moves the grid's current row with it.
    click(view, "btnFirst");
    // Row 0 is bia's 9:00 job, above the 8:00 job edited so far, so the move is a real one.
    EXPECT_EQ(period->currentRow(), 0);
    EXPECT_EQ(view->editor(QStringLiteral("Print_Id"))->text(), QString::number(model->printIdAt(0)));

    // The row on show is removed by another server before the post.
    database().exec(QStringLiteral("delete from Impressao where Print_Id = ?"), { model->printIdAt(0) });
    QLineEdit* user = view->editor(QStringLiteral("Usuario_Id"));
    QTest::keyClicks(user, QStringLiteral("x"));
    click(view, "btnPost");
    ASSERT_EQ(m_dialogs.prompts.size(), 3);
    EXPECT_EQ(m_dialogs.prompts[2].kind, DialogKind::Warning);
    // With its row gone the dialog closes by itself, and the page reads the view again, which
    // leaves the one job edited earlier.
    EXPECT_FALSE(view->isVisible());
    ASSERT_TRUE(waitLoaded(*model));
    EXPECT_EQ(model->rowCount(), 1);
}

// The search starts after the current row, ignores case and stops at the last row without
// wrapping; the First button starts again from the top.
TEST_P(JobPages, LocateMovesToTheNextMatchAndSaysWhenThereIsNone)
{
    // The four jobs share one time, so the order of the rows rests on the later insert being shown
    // first.
    for (const char* user : { "ana", "Bia", "ANAlice", "caio" })
        job(QTime(8, 0), user, "x.pdf");
    auto period = page<PeriodJobsPage>();
    period->refresh();
    ASSERT_TRUE(waitLoaded(*period->model()));
    clickRow(child<QTableView>(period.get(), "wwDBGrid2"), 0);

    click(period.get(), "SpeedButton8");
    auto* locate = period->findChild<LocateDialog*>();
    ASSERT_NE(locate, nullptr);
    EXPECT_EQ(locate->windowTitle(), QStringLiteral("Localizar Valor do Campo"));
    auto* field = child<QComboBox>(locate, "cbCampos");
    // columnCount() includes hidden columns, so the fields offered are more than those the grid
    // shows.
    EXPECT_EQ(field->count(), period->model()->columnCount());
    field->setCurrentText(QStringLiteral("Usuario_Id"));
    EXPECT_TRUE(child<QRadioButton>(locate, "rbInicio")->isChecked());
    // Being the default button is what lets the Return key in the value box below run the search.
    EXPECT_TRUE(child<QPushButton>(locate, "btnProximo")->isDefault());
    QTest::keyClicks(child<QLineEdit>(locate, "edtValor"), QStringLiteral("an"));
    grabTo(locate, "locate_dialog");

    // Rows newest first: caio, ANAlice, Bia, ana.
    const int column = period->model()->columnOf(QStringLiteral("Usuario_Id"));
    QList<QString> found;
    for (int i = 0; i < 2; ++i) {
        // Starting on caio in row 0, the first Return goes to ANAlice in row 1 and the second
        // passes Bia and stops at ana in row 3.
        QTest::keyClick(child<QLineEdit>(locate, "edtValor"), Qt::Key_Return);
        found << period->model()->text(period->currentRow(), column);
    }
    EXPECT_EQ(found, (QList<QString> { QStringLiteral("ANAlice"), QStringLiteral("ana") }));
    EXPECT_TRUE(m_dialogs.prompts.isEmpty());
    // The search stands on the last row, so a third Next finds nothing and gives the message
    // instead of going back to ANAlice.
    click(locate, "btnProximo");
    ASSERT_EQ(m_dialogs.prompts.size(), 1);
    EXPECT_EQ(m_dialogs.prompts[0].text, QStringLiteral("Nenhum registro encontrado"));
    click(locate, "btnPrimeiro");
    EXPECT_EQ(period->model()->text(period->currentRow(), column), QStringLiteral("ANAlice"));
    locate->close();
}

// Checks a value the field cannot take, an expression with two conditions, and the way back to the
// full result.
TEST_P(JobPages, TheFilterDialogNarrowsTheOpenResult)
{
    job(QTime(8, 0), "ana", "a.pdf", 9, "N", 3);
    job(QTime(9, 0), "bia", "b.pdf", 9, "N", 10);
    job(QTime(10, 0), "caio", "c.pdf", 9, "N", 5);
    auto period = page<PeriodJobsPage>();
    period->refresh();
    ASSERT_TRUE(waitLoaded(*period->model()));

    click(period.get(), "SpeedButton9");
    auto* filter = period->findChild<FilterDialog*>();
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->windowTitle(), QStringLiteral("Localizar Registros"));
    auto* fields = child<QListWidget>(filter, "lstCampos");
    // The fields in their logical order, by title.
    EXPECT_EQ(fields->item(0)->text(), QStringLiteral("Data"));
    // The list shows titles and not field names, so the page count is looked up by its Portuguese
    // title.
    const auto pages = fields->findItems(QStringLiteral("Páginas"), Qt::MatchExactly);
    ASSERT_EQ(pages.size(), 1);
    fields->setCurrentItem(pages[0]);
    // A word is no value for a numeric field: the message names the field, the dialog stays open
    // for a correction and the three rows stay on show.
    QTest::keyClicks(child<QLineEdit>(filter, "edtValor"), QStringLiteral("cinco"));
    click(filter, "btnOK");
    ASSERT_EQ(m_dialogs.prompts.size(), 1);
    EXPECT_TRUE(m_dialogs.prompts[0].text.contains(QStringLiteral("Páginas")));
    EXPECT_TRUE(filter->isVisible());
    EXPECT_EQ(period->model()->rowCount(), 3);

    child<QLineEdit>(filter, "edtValor")->clear();
    // A bare number means equality. Of the page counts 3, 10 and 5, the first fits "3" and the
    // second ">= 10", so ana and bia remain and caio drops out.
    QTest::keyClicks(child<QLineEdit>(filter, "edtValor"), QStringLiteral("3 or >= 10"));
    grabTo(filter, "filter_dialog");
    click(filter, "btnOK");
    EXPECT_FALSE(filter->isVisible());
    QStringList users;
    // There is no wait for a read here: the filter works on the rows already loaded and is in
    // force when the click returns. The order stays newest first, so bia comes before ana.
    for (int row = 0; row < period->model()->rowCount(); ++row)
        users << period->model()->text(row, period->model()->columnOf(QStringLiteral("Usuario_Id")));
    EXPECT_EQ(users, (QStringList { QStringLiteral("bia"), QStringLiteral("ana") }));
    grabTo(period.get(), "period_jobs_page_filtered");

    // Cleared: every row again.
    click(period.get(), "SpeedButton9");
    // Looked up afresh and not reused, since the first dialog need not outlive its closing.
    filter = period->findChild<FilterDialog*>();
    ASSERT_NE(filter, nullptr);
    // Clearing empties the conditions in the dialog; the OK after it applies them to the grid.
    click(filter, "btnLimpar");
    click(filter, "btnOK");
    EXPECT_EQ(period->model()->rowCount(), 3);
}

// The language is connected before a page is built, and each turn of the loop has its own page, so
// no dialog from one language is met in the next.
TEST_P(JobPages, TheGridDialogsAreCaptionedInTheConnectedLanguage)
{
    job(QTime(8, 0), "ana", "a.pdf");
    struct Case {
        const char* language;
        const char* recordView;
        const char* locate;
        const char* filter;
    };
    const Case cases[] = {
        { "pt_BR", "Visualizar Registro", "Localizar Valor do Campo", "Localizar Registros" },
        { "en", "Record View", "Locate Field Value", "Filter Records" },
        { "es", "Ver Registro", "Buscar Valor del Campo", "Filtrar Registros" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        connectGridLanguage(QString::fromLatin1(c.language));
        auto period = page<PeriodJobsPage>();
        period->refresh();
        ASSERT_TRUE(waitLoaded(*period->model()));
        period->setCurrentRow(0);
        // Each dialog is modal: one at a time, closed before the next button is pressed.
        const auto captionOf = [&period, &c](const char* button, auto* kind) {
            using Dialog = std::remove_pointer_t<decltype(kind)>;
            click(period.get(), button);
            auto* dialog = period->findChild<Dialog*>();
            // A lambda that returns a value cannot hold an ASSERT, so a missing dialog comes back
            // as a text that matches no caption and shows up in the failure.
            if (!dialog)
                return QStringLiteral("no dialog");
            const QString caption = dialog->windowTitle();
            test::saveScreenshot(
                dialog, QStringLiteral("grid_%1_%2").arg(QLatin1String(button), QLatin1String(c.language)));
            // Deleted at once and not just closed, so it is no longer a child of the page. The
            // caption was copied before this for the same reason.
            dialog->close();
            delete dialog;
            return caption;
        };
        // The null pointers carry the dialog class to the lambda as a type and are not
        // dereferenced.
        EXPECT_EQ(captionOf("SpeedButton7", static_cast<RecordViewDialog*>(nullptr)), QString::fromUtf8(c.recordView));
        EXPECT_EQ(captionOf("SpeedButton8", static_cast<LocateDialog*>(nullptr)), QString::fromUtf8(c.locate));
        EXPECT_EQ(captionOf("SpeedButton9", static_cast<FilterDialog*>(nullptr)), QString::fromUtf8(c.filter));
    }
    // The other tests compare Portuguese captions, so the connected language is put back.
    connectGridLanguage(QStringLiteral("pt_BR"));
}

// Each block stands for one run of the program: a page is built from the layout file, used and
// destroyed. The file is the one thing that passes from one block to the next.
TEST_P(JobPages, LayoutsAreKeptAcrossRunsAndTheLanguagesTitlesWin)
{
    job(QTime(8, 0), "ana", "a.pdf");
    const JobGridDef& def = jobGridDef(JobGrid::Data);
    {
        // The page lives in its own block, so it is gone by the time the file is read below and
        // its layout has been written.
        auto period = page<PeriodJobsPage>();
        auto* grid = child<QTableView>(period.get(), "wwDBGrid2");
        QHeaderView* header = grid->horizontalHeader();
        const int user = period->model()->columnOf(QStringLiteral("Usuario_Id"));
        header->moveSection(header->visualIndex(user), 0);
        // The width is set as 25 characters turned into pixels. The file keeps characters, so the
        // checks compare characters too and do not depend on the font's pixel widths.
        grid->setColumnWidth(user, columnPixels(grid, QString(), 25));
        period->model()->setLayoutTitle(user, QStringLiteral("Quem"));
    }
    const auto stored = readGridLayout(layoutFile(), def);
    ASSERT_TRUE(stored.has_value());
    // The stored columns follow the order on screen, so the column moved to the front is the first
    // entry.
    EXPECT_EQ(stored->first(), (ColumnLayout { QStringLiteral("Usuario_Id"), 25, QStringLiteral("Quem") }));
    {
        auto period = page<PeriodJobsPage>();
        auto* grid = child<QTableView>(period.get(), "wwDBGrid2");
        const int user = period->model()->columnOf(QStringLiteral("Usuario_Id"));
        EXPECT_EQ(grid->horizontalHeader()->logicalIndex(0), user);
        EXPECT_EQ(columnCharacters(grid, grid->columnWidth(user)), 25);
        EXPECT_EQ(period->model()->headerData(user, Qt::Horizontal).toString(), QStringLiteral("Quem"));
        // A read of the view keeps the layout and the hidden fields.
        period->refresh();
        ASSERT_TRUE(waitLoaded(*period->model()));
        EXPECT_EQ(period->model()->rowCount(), 1);
        EXPECT_EQ(grid->horizontalHeader()->logicalIndex(0), user);
        EXPECT_EQ(columnCharacters(grid, grid->columnWidth(user)), 25);
        // A column the grid hides by design must stay hidden after the new read.
        EXPECT_TRUE(grid->isColumnHidden(period->model()->columnOf(QStringLiteral("dmPaperSize"))));
        // A title of the interface language wins over the stored one.
        period->model()->setDisplayLabel(QStringLiteral("Usuario_Id"), QStringLiteral("User"));
        EXPECT_EQ(period->model()->headerData(user, Qt::Horizontal).toString(), QStringLiteral("User"));
    }
    // A corrupt section: the designed layout.
    ASSERT_TRUE(WriteIniValue(layoutFile(), gridLayoutSection(def), QStringLiteral("Column0"), QStringLiteral("???")));
    // Column0 can no longer be parsed, and the damage discards more than that entry: Print_Data is
    // first again and the user column is back to its designed title in place of "Quem".
    auto period = page<PeriodJobsPage>();
    auto* grid = child<QTableView>(period.get(), "wwDBGrid2");
    EXPECT_EQ(grid->horizontalHeader()->logicalIndex(0), period->model()->columnOf(QStringLiteral("Print_Data")));
    EXPECT_EQ(period->model()->headerData(period->model()->columnOf(QStringLiteral("Usuario_Id")), Qt::Horizontal),
        QStringLiteral("Usuário"));
}

// The names and hints are written out here, so a renamed component or a changed text fails with
// the name of the part.
TEST_P(JobPages, PagesCarryTheirComponentsAndHints)
{
    auto day = page<DayJobsPage>();
    auto user = page<UserJobsPage>();
    auto period = page<PeriodJobsPage>();
    const struct {
        QWidget* page;
        const char* name;
        const char* hint;
    } parts[] = {
        { day.get(), "SpeedButton5", "Marcar registro selecionado como entregue" },
        { day.get(), "btnRControle", "Atualizar" },
        { day.get(), "ActivityIndicator1", "Capturando Impressão" },
        { user.get(), "DBLCUsuario", "Usuário" },
        { user.get(), "wwDataUi", "Data Inicial" },
        { user.get(), "wwDataUf", "Data Final" },
        { user.get(), "btnRImpressao", "Atualizar" },
        { user.get(), "SpeedButton4", "Exporta dados para o Excel" },
        { period.get(), "wwdatai", "Data Inicial" },
        { period.get(), "wwdataf", "Data Final" },
        { period.get(), "btnRData", "Atualizar" },
        { period.get(), "SpeedButton6", "Exporta dados para o Excel" },
        { period.get(), "SpeedButton3", "Excluir Registro" },
        { period.get(), "SpeedButton7", "Visualizar Registro" },
        { period.get(), "SpeedButton8", "Localizar Registro" },
        { period.get(), "SpeedButton9", "Filtrar Registro" },
    };
    for (const auto& part : parts) {
        QWidget* widget = child<QWidget>(part.page, part.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->toolTip(), QString::fromUtf8(part.hint)) << part.name;
    }
    EXPECT_EQ(child<QLabel>(day.get(), "lbMonitorando")->text(), QStringLiteral("Monitorando Impressões"));
    // Both ends of the period start at today, so the first refresh of this page covers today's
    // jobs and no others.
    for (const char* date : { "wwdatai", "wwdataf" }) {
        auto* picker = child<QDateEdit>(period.get(), date);
        EXPECT_EQ(picker->displayFormat(), QStringLiteral("dd/MM/yyyy"));
        EXPECT_EQ(picker->date(), QDate::currentDate());
    }
    EXPECT_FALSE(child<QToolButton>(period.get(), "SpeedButton6")->isEnabled());
    for (QTableView* grid : { child<QTableView>(day.get(), "wwDBGrid3"), child<QTableView>(user.get(), "wwDBGrid1"),
             child<QTableView>(period.get(), "wwDBGrid2") }) {
        // Nothing is edited in the grids themselves; changes to a job go through the record view.
        EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
        // The inactive colour group applies while another window has the focus, so the selected
        // row stays dark blue under an open dialog.
        EXPECT_EQ(grid->palette().color(QPalette::Inactive, QPalette::Highlight), QColor(0, 0, 128));
        // The header is tall enough for a title of two lines.
        EXPECT_GE(grid->horizontalHeader()->height(), 2 * grid->horizontalHeader()->fontMetrics().lineSpacing());
    }
}

// A database error reaches the page's error signal (the window's error dialog); the grid
// shows nothing rather than rows it could not read again, and a mark writes nothing.
TEST_P(JobPages, DatabaseErrorsReachTheErrorSignal)
{
    job(QTime(8, 0), "ana", "a.pdf");
    auto day = page<DayJobsPage>();
    QStringList errors;
    // Set by each error from whether it carries a valid driver error, so the check further down
    // speaks of the last one, the failed read.
    bool fromEngine = false;
    QObject::connect(day.get(), &DayJobsPage::databaseError, [&](const DbError& error) {
        errors << error.text();
        fromEngine = error.sqlError().isValid();
    });
    QSignalSpy counts(day.get(), &DayJobsPage::recordCountChanged);
    day->refresh();
    ASSERT_TRUE(waitLoaded(*day->model()));
    // The row is selected while the table can still be read; the mark needs a current job.
    clickRow(child<QTableView>(day.get(), "wwDBGrid3"), 0);

    QSqlQuery ddl(database().db());
    // Renaming makes the page's statements fail on both engines yet keeps the rows, so the same
    // job can come back later.
    ASSERT_TRUE(ddl.exec(QStringLiteral("alter table Impressao rename to Impressao_fora")));
    click(day.get(), "SpeedButton5");
    // The mark reports its error before the click returns, and the row on show stays unchecked
    // since nothing was written.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(day->model()->index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);

    day->refresh();
    // waitLoaded() gives false for a failed read. The old row is cleared, and the count signalled
    // is 0 and not the earlier 1.
    EXPECT_FALSE(waitLoaded(*day->model()));
    ASSERT_EQ(errors.size(), 2);
    // The text names the query that failed, which tells the reader which view was being read.
    EXPECT_TRUE(errors.last().contains(QStringLiteral("SQL_Controle"))) << errors.last().toStdString();
    EXPECT_TRUE(fromEngine);
    EXPECT_EQ(day->model()->rowCount(), 0);
    EXPECT_EQ(counts.last().at(0).toInt(), 0);
    // The database back: the next cycle's refresh shows the rows again.
    ASSERT_TRUE(ddl.exec(QStringLiteral("alter table Impressao_fora rename to Impressao")));
    // The same page object recovers with a plain refresh; the failed read leaves nothing behind
    // that has to be reset.
    day->refresh();
    ASSERT_TRUE(waitLoaded(*day->model()));
    EXPECT_EQ(day->model()->rowCount(), 1);
    EXPECT_TRUE(m_dialogs.prompts.isEmpty());
}

// The models are reachable through the page's object tree under their query's name, so these names
// are part of what code outside the pages may rely on.
TEST_P(JobPages, TheWindowFindsEachGridsModelByItsQueryName)
{
    auto day = page<DayJobsPage>();
    auto user = page<UserJobsPage>();
    auto period = page<PeriodJobsPage>();
    EXPECT_EQ(day->findChild<JobGridModel*>(QStringLiteral("SQL_Controle")), day->model());
    EXPECT_EQ(user->findChild<JobGridModel*>(QStringLiteral("SQL_Impressao")), user->model());
    EXPECT_EQ(period->findChild<JobGridModel*>(QStringLiteral("SQL_Data")), period->model());
}

// The tests above run once per engine, and engineParamName puts the engine into the test's name.
INSTANTIATE_TEST_SUITE_P(Engines, JobPages, ::testing::Values(Engine::SQLite, Engine::PostgreSQL), engineParamName);

} // namespace
} // namespace olm::test
