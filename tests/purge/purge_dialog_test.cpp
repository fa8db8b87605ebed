// "Manutenção da Base" as the administrator meets it: the real dialog offscreen over a real
// database of either engine, its questions answered through the test dialog service, and
// the main window's menu item with the job views behind it.

#include "collector_control.h"
#include "core_fixture.h"
#include "day_jobs_page.h"
#include "error_handler.h"
#include "fake_dialogs.h"
#include "frmlimpa.h"
#include "frmopsprincipal.h"
#include "funcoes.h"
#include "job_fixture.h"
#include "language_context.h"
#include "manager_window.h"
#include "modal.h"
#include "optional_date_edit.h"
#include "tdm.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <gtest/gtest.h>

namespace olm {
namespace {

using test::Engine;

const QDate kD0(2024, 3, 9);
const QDate kD1(2024, 3, 10);
const QDate kD2(2024, 3, 11);

class PurgeDialog : public test::JobDatabase {
protected:
    void SetUp() override
    {
        JobDatabase::SetUp();
        app = std::make_unique<test::AppFolder>(
            QList<std::pair<QString, QString>> { { QStringLiteral("DataBase"), database().dataBase() },
                { QStringLiteral("Language"), QStringLiteral("pt_BR") } });
        i18n::setAppFolder(QStringLiteral(OLM_SOURCE_DIR "/data"));
        i18n::setLanguage(QStringLiteral("pt_BR"));
        addJob({ kD0, QTime(9, 0), QStringLiteral("ana"), QStringLiteral("hp"), 9, QStringLiteral("N"), 2 });
        addJob({ kD1, QTime(0, 0), QStringLiteral("ana"), QStringLiteral("hp"), 9, QStringLiteral("N"), 1 });
        addJob({ kD1, QTime(12, 0), QStringLiteral("rui"), QStringLiteral("hp"), 9, QStringLiteral("N"), 4 });
        addJob({ kD1, QTime(23, 59, 59), QStringLiteral("ana"), QStringLiteral("hp"), 9, QStringLiteral("N"), 5 });
        addJob({ kD2, QTime(8, 0), QStringLiteral("ana"), QStringLiteral("hp"), 9, QStringLiteral("N"), 7 });
    }

    void TearDown() override
    {
        delete dialog.data();
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the busy cursor stayed";
        JobDatabase::TearDown();
    }

    TfrmLimpa& open()
    {
        TfrmLimpa::CycleHold hold { [this] {
                                       holds << QStringLiteral("hold");
                                       return cycleFree;
                                   },
            [this] { holds << QStringLiteral("release"); } };
        dialog = new TfrmLimpa(app->config(), dialogs, errors, hold);
        dialog->show();
        return *dialog;
    }

    OptionalDateEdit* picker(const char* name) { return dialog->findChild<OptionalDateEdit*>(QLatin1String(name)); }

    // Sets the pickers, clicks "Limpar" and waits until the request has ended.
    void clean(std::optional<QDate> from, std::optional<QDate> to)
    {
        picker("wwDataRi")->setOptionalDate(from);
        picker("wwDataRf")->setOptionalDate(to);
        QSignalSpy idle(dialog.data(), &TfrmLimpa::idle);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
        ASSERT_TRUE(idle.count() == 1 || idle.wait(60000)) << "the request never ended";
        EXPECT_FALSE(dialog->busy());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the busy cursor stayed";
    }

    QStringList archives() const { return QDir(app->path(QStringLiteral("archive"))).entryList(QDir::Files); }

    std::unique_ptr<test::AppFolder> app;
    test::FakeDialogs dialogs;
    ErrorHandler errors { dialogs };
    QPointer<TfrmLimpa> dialog;
    QStringList holds;
    bool cycleFree = true;
};

TEST_P(PurgeDialog, ThePickersOpenEmptyAndAPeriodWithoutBothDatesInOrderDeletesNothing)
{
    TfrmLimpa& d = open();
    for (const char* name : { "wwDataRi", "wwDataRf" }) {
        EXPECT_FALSE(picker(name)->optionalDate()) << name;
        EXPECT_TRUE(picker(name)->text().trimmed().isEmpty()) << name;
    }
    EXPECT_TRUE(d.findChild<QCheckBox*>(QStringLiteral("chkArquivar"))->isChecked());
    test::saveScreenshot(&d, QStringLiteral("frmLimpa_empty"));

    // The calendar of an empty picker opens at this month, and a day chosen there fills it.
    OptionalDateEdit* start = picker("wwDataRi");
    QTest::mouseClick(start, Qt::LeftButton, {}, QPoint(start->width() - 6, start->height() / 2));
    QCalendarWidget* calendar = start->calendarWidget();
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(calendar->yearShown(), QDate::currentDate().year());
    EXPECT_EQ(calendar->monthShown(), QDate::currentDate().month());
    EXPECT_FALSE(start->optionalDate()) << "opening the calendar chooses nothing";
    calendar->setSelectedDate(kD1);
    emit calendar->clicked(kD1);
    EXPECT_EQ(start->optionalDate(), kD1);
    // Delete over the whole text empties it again.
    start->setFocus();
    start->selectAll();
    QTest::keyClick(start, Qt::Key_Delete);
    EXPECT_FALSE(start->optionalDate());
    // Digits typed into an empty picker go to the day of this month.
    QTest::keyClicks(start, QStringLiteral("15"));
    ASSERT_TRUE(start->optionalDate());
    EXPECT_EQ(*start->optionalDate(), QDate(QDate::currentDate().year(), QDate::currentDate().month(), 15));
    start->clear();

    const std::optional<QDate> none;
    struct Case {
        std::optional<QDate> from, to;
        QString text;
    } cases[] = {
        { none, none, QStringLiteral("Informe a data inicial e a data final do período a limpar.") },
        { kD0, none, QStringLiteral("Informe a data inicial e a data final do período a limpar.") },
        { none, kD2, QStringLiteral("Informe a data inicial e a data final do período a limpar.") },
        { kD2, kD0,
            QStringLiteral("A data inicial (11/03/2024) é posterior à data final (09/03/2024). Corrija o período; nada "
                           "foi excluído.") },
    };
    for (const Case& c : cases) {
        dialogs.prompts.clear();
        clean(c.from, c.to);
        ASSERT_EQ(dialogs.prompts.size(), 1);
        EXPECT_EQ(dialogs.prompts[0].kind, DialogKind::Warning);
        EXPECT_EQ(dialogs.prompts[0].text, c.text);
    }
    EXPECT_EQ(jobCount(), 5);
    EXPECT_TRUE(holds.isEmpty()) << "no cycle was held for a period that was refused";
    EXPECT_TRUE(d.isVisible());
}

TEST_P(PurgeDialog, AnythingButYesDeletesNothing)
{
    open();
    for (DialogButton answer : { DialogButton::No, DialogButton::Cancel }) {
        dialogs.prompts.clear();
        dialogs.answers = { answer };
        clean(kD1, kD1);
        ASSERT_EQ(dialogs.prompts.size(), 1);
        const test::Prompt& question = dialogs.prompts[0];
        EXPECT_EQ(question.kind, DialogKind::Confirmation);
        EXPECT_EQ(question.buttons, (QList<DialogButton> { DialogButton::Yes, DialogButton::No }));
        EXPECT_EQ(question.defaultButton, DialogButton::No);
        EXPECT_TRUE(question.text.startsWith(QStringLiteral("Confirma a exclusão")));
        EXPECT_TRUE(question.text.contains(
            QStringLiteral("Período de 10/03/2024 a 10/03/2024: 3 impressão(ões) com 10 página(s).")))
            << question.text.toStdString();
        EXPECT_TRUE(question.text.contains(QDir::toNativeSeparators(app->path(QStringLiteral("archive")))));
    }
    EXPECT_EQ(jobCount(), 5);
    EXPECT_TRUE(archives().isEmpty());
    EXPECT_EQ(holds, (QStringList { "hold", "release", "hold", "release" }));
}

TEST_P(PurgeDialog, YesArchivesAndDeletesThePeriodAndTheDialogStaysForAnother)
{
    TfrmLimpa& d = open();
    QSignalSpy purged(&d, &TfrmLimpa::purged);
    dialogs.answers = { DialogButton::Yes };
    clean(kD1, kD1);
    ASSERT_EQ(dialogs.prompts.size(), 2) << dialogs.texts().join(u'|').toStdString();
    const test::Prompt& done = dialogs.prompts[1];
    EXPECT_EQ(done.kind, DialogKind::Information);
    ASSERT_EQ(archives().size(), 1);
    const QString archive = QDir::toNativeSeparators(app->path(QStringLiteral("archive/") + archives()[0]));
    EXPECT_EQ(done.text,
        QStringLiteral("Limpeza da base de dados concluída.\n\nExcluídas: 3 impressão(ões) com 10 página(s).\n"
                       "Arquivo: ")
            + archive);
    EXPECT_EQ(purged.count(), 1);
    EXPECT_EQ(jobCount(), 2);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(holds, (QStringList { "hold", "release" }));

    // The next period, without an archive; then one that holds no rows any more.
    d.findChild<QCheckBox*>(QStringLiteral("chkArquivar"))->setChecked(false);
    dialogs.prompts.clear();
    dialogs.answers = { DialogButton::Yes };
    clean(kD0, kD0);
    ASSERT_EQ(dialogs.prompts.size(), 2);
    EXPECT_FALSE(dialogs.prompts[0].text.contains(QStringLiteral("arquivo CSV")));
    EXPECT_EQ(dialogs.prompts[1].text,
        QStringLiteral("Limpeza da base de dados concluída.\n\nExcluídas: 1 impressão(ões) com 2 página(s)."));
    EXPECT_EQ(archives().size(), 1);
    EXPECT_EQ(jobCount(), 1);

    dialogs.prompts.clear();
    clean(kD0, kD1);
    EXPECT_EQ(dialogs.texts(),
        QStringList { QStringLiteral("Não há impressões no período de 09/03/2024 a 10/03/2024. Nada foi excluído.") });
    EXPECT_EQ(purged.count(), 2);
}

TEST_P(PurgeDialog, ACompactionThatCannotRunIsOnlyAWarning)
{
    // Another connection in the way of the compaction but not of the deletion: on PostgreSQL
    // a session holding the lock VACUUM needs (the DELETE's lock does not conflict with it);
    // on SQLite, in write-ahead-log mode, a reader still on its snapshot, which keeps the
    // compacted file from being written back.
    const bool postgres = GetParam() == Engine::PostgreSQL;
    if (!postgres)
        test::execute(database().db(), QStringLiteral("PRAGMA journal_mode = WAL"));
    const QString name = QStringLiteral("in_the_way");
    {
        QSqlDatabase other = QSqlDatabase::cloneDatabase(database().db(), name);
        ASSERT_TRUE(other.open()) << other.lastError().text().toStdString();
        ASSERT_TRUE(other.transaction());
        QSqlQuery hold(other);
        ASSERT_TRUE(hold.exec(postgres ? QStringLiteral("LOCK TABLE impressao IN SHARE UPDATE EXCLUSIVE MODE")
                                       : QStringLiteral("select count(*) from Impressao")))
            << hold.lastError().text().toStdString();
        hold.finish();

        open();
        dialogs.answers = { DialogButton::Yes };
        clean(kD1, kD1);
        other.rollback();
        other.close();
    }
    QSqlDatabase::removeDatabase(name);

    ASSERT_EQ(dialogs.prompts.size(), 3) << dialogs.texts().join(u'|').toStdString();
    EXPECT_EQ(dialogs.prompts[0].kind, DialogKind::Confirmation);
    // The rows went, with their archive, and that is said first.
    EXPECT_EQ(dialogs.prompts[1].kind, DialogKind::Information);
    EXPECT_TRUE(dialogs.prompts[1].text.startsWith(QStringLiteral("Limpeza da base de dados concluída.")));
    EXPECT_EQ(jobCount(), 2);
    ASSERT_EQ(archives().size(), 1);
    QFile archive(app->path(QStringLiteral("archive/") + archives()[0]));
    ASSERT_TRUE(archive.open(QIODevice::ReadOnly));
    EXPECT_EQ(archive.readAll().count('\n'), 4) << "a header and the three rows";
    // Then one warning with the engine's reason.
    const test::Prompt& warning = dialogs.prompts[2];
    EXPECT_EQ(warning.kind, DialogKind::Warning);
    EXPECT_TRUE(warning.text.startsWith(
        QStringLiteral("As impressões foram excluídas, mas a base de dados não pôde ser compactada agora (")))
        << warning.text.toStdString();
    EXPECT_TRUE(warning.text.contains(postgres ? QStringLiteral("lock timeout") : QStringLiteral("locked")))
        << warning.text.toStdString();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(holds, (QStringList { "hold", "release" }));
}

TEST_P(PurgeDialog, ARunningCycleKeepsThePurgeAway)
{
    open();
    cycleFree = false;
    clean(kD0, kD2);
    EXPECT_EQ(dialogs.texts(),
        QStringList { QStringLiteral(
            "O monitoramento está importando impressões neste momento. Tente novamente em alguns segundos.") });
    EXPECT_EQ(jobCount(), 5);
}

TEST_P(PurgeDialog, AnArchiveThatCannotBeWrittenDeletesNothingAndSaysWhy)
{
    QFile blocker(app->path(QStringLiteral("archive")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    open();
    QSignalSpy purged(dialog.data(), &TfrmLimpa::purged);
    dialogs.answers = { DialogButton::Yes };
    clean(kD0, kD2);
    ASSERT_EQ(dialogs.prompts.size(), 2) << dialogs.texts().join(u'|').toStdString();
    const test::Prompt& error = dialogs.prompts[1];
    // The program-wide error dialog, as it shows a general error.
    EXPECT_EQ(error.kind, DialogKind::Warning);
    EXPECT_TRUE(error.text.contains(QDir::toNativeSeparators(app->path(QStringLiteral("archive/Impressao_")))))
        << error.text.toStdString();
    EXPECT_TRUE(error.text.contains(QStringLiteral("Nada foi excluído")));
    EXPECT_EQ(jobCount(), 5);
    EXPECT_EQ(purged.count(), 0);
    EXPECT_EQ(holds, (QStringList { "hold", "release" }));
}

TEST_P(PurgeDialog, IsTranslatedInEveryLanguage)
{
    struct Case {
        const char* language;
        const char* title;
        const char* button;
    } cases[] = {
        { "pt_BR", "Manutenção da Base de Dados", "Limpar" },
        { "en", "Database Maintenance", "Clean Up" },
        { "es", "Mantenimiento de la Base de Datos", "Limpiar" },
    };
    for (const Case& c : cases) {
        WriteIniValue(app->config().configIni, QStringLiteral("App"), QStringLiteral("Language"),
            QString::fromLatin1(c.language));
        TfrmLimpa& d = open();
        EXPECT_EQ(d.windowTitle(), c.title);
        EXPECT_EQ(d.findChild<QPushButton*>(QStringLiteral("Button1"))->text(), c.button);
        EXPECT_GE(d.width(), 262);
        EXPECT_GE(d.height(), 152);
        EXPECT_EQ(d.minimumSize(), d.maximumSize()) << "a fixed border";
        // Grown past the design only as far as the texts need: nothing is cut.
        EXPECT_GE(d.size().width(), d.layout()->minimumSize().width());
        EXPECT_GE(d.size().height(), d.layout()->minimumSize().height());
        test::saveScreenshot(&d, QStringLiteral("frmLimpa_%1").arg(QLatin1String(c.language)));
        delete dialog.data();
    }
}

// No collector at all: the window's cycle is not what these tests look at.
using olm::test::NoCollectors;

TEST_P(PurgeDialog, TheMenuItemOpensItAndTheViewOfTheDayLosesThePurgedRows)
{
    const QDate today = QDate::currentDate();
    addJob({ today, QTime(8, 0) });
    addJob({ today, QTime(9, 0) });
    Tdm tdm(app->config());
    ASSERT_EQ(tdm.create(), Tdm::Outcome::Ready) << tdm.message().toStdString();
    ManagerWindow window(
        tdm, dialogs, errors, false, [] { return std::make_unique<NoCollectors>(); }, [] { return QStringList(); });
    auto* model = window.day().findChild<JobGridModel*>(QStringLiteral("SQL_Controle"));
    ASSERT_NE(model, nullptr);
    window.day().refresh();
    ASSERT_TRUE(test::waitLoaded(*model));
    EXPECT_EQ(model->rowCount(), 2);

    TfrmOPSPrincipal& main = window.manager().window();
    main.show();
    auto* item = main.findChild<QAction*>(QStringLiteral("ManutenodaBase1"));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isEnabled());
    item->trigger();
    dialog = qobject_cast<TfrmLimpa*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog.data(), nullptr);
    EXPECT_EQ(dialog->parentWidget(), &main);

    dialogs.answers = { DialogButton::Yes };
    clean(today, today);
    EXPECT_EQ(jobCount(), 5);
    EXPECT_TRUE(test::waitLoaded(*model));
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_FALSE(window.manager().cyclesHeld());
    test::saveScreenshot(&main, QStringLiteral("frmLimpa_main_window_after_purge"));
    dialog->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull()) << "the dialog frees itself when closed";
}

INSTANTIATE_TEST_SUITE_P(
    Engines, PurgeDialog, ::testing::Values(Engine::SQLite, Engine::PostgreSQL), test::engineParamName);

} // namespace
} // namespace olm
