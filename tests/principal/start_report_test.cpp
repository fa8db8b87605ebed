// What the window's start tells the user about the data module's start: each failed outcome
// with its own text, a database that does not open and a jobs folder that cannot be created
// through the program-wide error dialog.

#include "core_fixture.h"
#include "engines.h"
#include "error_handler.h"
#include "fake_dialogs.h"
#include "modal.h"
#include "private_postgres.h"
#include "qt_dialogs.h"
#include "run_window.h"
#include "standard_texts.h"
#include "tdm.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSqlDatabase>
#include <functional>
#include <gtest/gtest.h>

namespace olm {
namespace {

// Each round builds an installation of its own in a test::AppFolder, spoils it in one way, runs
// Tdm::create() on it and hands the outcome to reportStart. The first test answers through
// FakeDialogs and compares the recorded prompt and the returned go-on flag. The second shows real
// message boxes in three languages, which a hook reads and closes while reportStart is still
// waiting on them. The damage has to come after the database is created and before Tdm is, as
// create() is where it is met.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// One statement on the database file, through a connection of its own.
void execOnFile(const QString& path, const QString& sql)
{
    const QString name = s("start-report-edit");
    {
        // The block ends the life of db before removeDatabase below: Qt complains about a
        // connection that is removed while a QSqlDatabase still refers to it.
        QSqlDatabase db = QSqlDatabase::addDatabase(s("QSQLITE"), name);
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        test::execute(db, sql);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// One way of spoiling an installation and what the start must answer to it. A null text means that
// the box's words are compared in the loop, chosen by the case's name; kind is not looked at for
// "ready", which shows no box.
struct StartCase {
    const char* what;
    std::function<void(test::AppFolder&)> spoil; // what is wrong with the installation
    // The value reportStart must return. A box does not imply false: the jobs folder that cannot
    // be created is reported as an error, and the start goes on all the same.
    bool goesOn;
    DialogKind kind;
    // The box's text, given the installation.
    std::function<QString(const test::AppFolder&)> text;
};

TEST(StartReport, EachOutcomeIsToldWithItsOwnTextOnce)
{
    const QString jobsText = s(". Consulte o Administrador da rede pois seu usuário não tem permissão para criar "
                               "esta pasta.");
    const StartCase cases[] = {
        { "ready", [](test::AppFolder&) {}, true, DialogKind::Information, nullptr },
        { "jobs folder cannot be created",
            [](test::AppFolder& app) {
                // A plain file in the folder's place makes its creation fail whatever rights the
                // test runs with, root's included. The folder has to go first, and rmdir removes
                // it only while it is empty.
                QDir().rmdir(app.config().jobsFolder());
                test::writeFile(app.config().jobsFolder(), "x");
            },
            true, DialogKind::Error,
            [&jobsText](const test::AppFolder& app) {
                return s("ATENÇÃO \r\rDiretório não pode ser criado: ")
                    + QDir::toNativeSeparators(app.config().jobsFolder()) + jobsText;
            } },
        { "version mismatch",
            [](test::AppFolder& app) {
                execOnFile(app.path(s("OlmPrintServer.db")), s("update Configuracao set Versao_Sistema = ' 5.0.0.1 '"));
            },
            false, DialogKind::Error,
            [](const test::AppFolder&) {
                return s("A versão do sistema é diferente do banco de dados! Banco: 5.0.0.1");
            } },
        { "database does not open", [](test::AppFolder& app) { QFile::remove(app.path(s("OlmPrintServer.db"))); },
            false, DialogKind::Warning, nullptr },
        { "table missing",
            [](test::AppFolder& app) { execOnFile(app.path(s("OlmPrintServer.db")), s("drop table Importacao_Lote")); },
            false, DialogKind::Error, nullptr },
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.what);
        test::AppFolder app({ { s("DataBase"), s("OlmPrintServer.db") }, { s("Language"), s("pt_BR") } });
        test::copyShippedLanguages(app.path(s("language")));
        test::createSqliteDatabase(app.path(s("OlmPrintServer.db")));
        c.spoil(app);

        Tdm tdm(app.config());
        const Tdm::Outcome outcome = tdm.create();
        test::FakeDialogs dialogs;
        ErrorHandler errors(dialogs);
        QStringList logged;
        // The sink collects what the error handler would log, so that the check after reportStart
        // can tell that these outcomes reach the user as a box and leave no log line.
        errors.setLogSink([&logged](const QString& line) { logged << line; });
        EXPECT_EQ(reportStart(tdm, outcome, dialogs, errors), c.goesOn);
        EXPECT_TRUE(logged.isEmpty()) << logged.join(u'\n').toStdString();
        // A good start has no prompt to look at, so the round ends here, before the checks that
        // index the first one.
        if (QLatin1String(c.what) == QLatin1String("ready")) {
            EXPECT_TRUE(dialogs.prompts.isEmpty());
            continue;
        }
        // Exactly one box for each failure; the assertion also guards the prompts[0] below.
        ASSERT_EQ(dialogs.prompts.size(), 1);
        EXPECT_EQ(dialogs.prompts[0].kind, c.kind);
        const QString text = dialogs.prompts[0].text;
        if (c.text) {
            EXPECT_EQ(text, c.text(app));
        } else if (QLatin1String(c.what) == QLatin1String("database does not open")) {
            // The engine's words, under the prefix of every untranslated database error.
            EXPECT_TRUE(text.startsWith(s("ATENÇÃO \r\r"))) << text.toStdString();
            // The engine's wording is not fixed here: whatever Tdm kept as its message must follow
            // the prefix unchanged.
            EXPECT_EQ(text, s("ATENÇÃO \r\r") + tdm.message());
        } else {
            // Only the beginning and the end are compared. The comma after Importacao_Lote leaves
            // room for further missing names between them.
            EXPECT_TRUE(text.startsWith(s("O banco de dados é de uma versão anterior: falta(m) Importacao_Lote,")))
                << text.toStdString();
            // The command ends with the path of this very installation's database, so the user can
            // run it as it stands.
            EXPECT_TRUE(text.endsWith(s("bin/upgrade-db.sh ") + app.path(s("OlmPrintServer.db"))))
                << text.toStdString();
        }
    }
}

// The real boxes of a failed start, as a user of each language meets them before any window
// exists: the start has already put the dialog layer's texts into the language read.
TEST(StartReport, TheStartsBoxesSpeakTheLanguageRead)
{
    struct Language {
        const char* code;
        const char* errorCaption;
        const char* warningCaption;
    };
    const Language languages[] = {
        { "pt_BR", "Erro", "Atenção" },
        { "en", "Error", "Warning" },
        { "es", "Error", "Advertencia" },
    };
    struct Case {
        const char* name;
        std::function<void(test::AppFolder&)> spoil;
        // Only the database that does not open is shown as a warning, the same split of kinds as
        // in the test above.
        bool warning; // else an error
    };
    const Case cases[] = {
        { "version",
            [](test::AppFolder& app) {
                execOnFile(app.path(s("OlmPrintServer.db")), s("update Configuracao set Versao_Sistema = '5.0.0.1'"));
            },
            false },
        { "schema",
            [](test::AppFolder& app) { execOnFile(app.path(s("OlmPrintServer.db")), s("drop table Importacao_Lote")); },
            false },
        { "jobs",
            [](test::AppFolder& app) {
                QDir().rmdir(app.config().jobsFolder());
                test::writeFile(app.config().jobsFolder(), "x");
            },
            false },
        { "database", [](test::AppFolder& app) { QFile::remove(app.path(s("OlmPrintServer.db"))); }, true },
    };
    QtDialogs dialogs;
    for (const Language& language : languages) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(language.code) + " " + c.name);
            test::AppFolder app({ { s("DataBase"), s("OlmPrintServer.db") }, { s("Language"), s(language.code) } });
            test::copyShippedLanguages(app.path(s("language")));
            test::createSqliteDatabase(app.path(s("OlmPrintServer.db")));
            c.spoil(app);
            Tdm tdm(app.config());
            const Tdm::Outcome outcome = tdm.create();
            ErrorHandler errors(dialogs);
            errors.setLogSink([](const QString&) {});
            QString caption;
            QStringList buttons;
            // The hook must be set before reportStart, which does not return while its box is
            // open. It copies the caption and the button texts out, since the box need not outlive
            // the call.
            test::whenModalOpens([&](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                ASSERT_NE(box, nullptr);
                caption = box->windowTitle();
                for (QAbstractButton* button : box->buttons())
                    buttons << button->text();
                test::saveScreenshot(box, QStringLiteral("start_%1_%2").arg(s(c.name), s(language.code)));
                // Accepting the box ends its wait and lets reportStart return.
                box->accept();
            });
            reportStart(tdm, outcome, dialogs, errors);
            // Both values stay empty when no box came up, so these two checks fail in that case
            // too.
            EXPECT_EQ(caption, s(c.warning ? language.warningCaption : language.errorCaption));
            EXPECT_EQ(buttons, QStringList { s("OK") });
        }
    }
    // The dialog layer's texts belong to the whole process and the last round left them in
    // Spanish; the tests that run after this one get English back.
    translateStandardTexts(s("en"));
}

} // namespace
} // namespace olm
