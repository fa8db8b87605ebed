// The data module's start: config.ini, the database named there, the version check and the
// jobs folder.

#include "connection.h"
#include "core_fixture.h"
#include "engines.h"
#include "funcoes.h"
#include "qt_print.h"
#include "tdm.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <gtest/gtest.h>

namespace olm {

// Readable outcomes in failure messages. A switch without a default: an outcome added later
// without a name here is a compiler warning, and a value outside the enum prints as a number.
void PrintTo(Tdm::Outcome outcome, std::ostream* out)
{
    switch (outcome) {
    case Tdm::Outcome::Ready:
        *out << "Ready";
        return;
    case Tdm::Outcome::NoConfig:
        *out << "NoConfig";
        return;
    case Tdm::Outcome::DatabaseFailed:
        *out << "DatabaseFailed";
        return;
    case Tdm::Outcome::VersionMismatch:
        *out << "VersionMismatch";
        return;
    case Tdm::Outcome::SchemaOutdated:
        *out << "SchemaOutdated";
        return;
    }
    *out << "Outcome(" << static_cast<int>(outcome) << ')';
}

} // namespace olm

namespace {

using olm::Tdm;
using olm::test::AppFolder;
using olm::test::Engine;
using olm::test::TestDatabase;

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

std::pair<QString, QString> key(const char* name, const QString& value)
{
    return { s(name), value };
}

TEST(Tdm, WithoutConfigIniNothingStarts)
{
    QTemporaryDir dir;
    Tdm tdm(olm::AppConfig::forFolder(dir.path()));
    EXPECT_EQ(tdm.create(), Tdm::Outcome::NoConfig);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(s("jobs"))));
}

class TdmVersion : public ::testing::TestWithParam<Engine> { };

TEST_P(TdmVersion, OnlyADatabaseOfTheProgramsVersionIsAccepted)
{
    ASSERT_EQ(olm::FileVersionText(), s("5.0.0.2"));
    TestDatabase database(GetParam());
    AppFolder app({ key("DataBase", database.dataBase()) });
    // The message names the stored version without the blanks around it.
    const struct {
        const char* stored;
        bool accepted;
        const char* shown;
    } cases[] = { { " 5.0.0.2  ", true, "" }, { "5.0.0.20", false, "5.0.0.20" }, { "5.0.0.1", false, "5.0.0.1" },
        { "  5.0.0.1 ", false, "5.0.0.1" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        database.exec(s("update Configuracao set Versao_Sistema = ?"), { s(c.stored) });
        Tdm tdm(app.config());
        if (c.accepted) {
            EXPECT_EQ(tdm.create(), Tdm::Outcome::Ready) << tdm.message().toStdString();
            EXPECT_TRUE(tdm.warnings().isEmpty());
        } else {
            EXPECT_EQ(tdm.create(), Tdm::Outcome::VersionMismatch);
            EXPECT_EQ(tdm.message(),
                s("A versão do sistema é diferente do banco de dados! Banco: ") + QString::fromLatin1(c.shown));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, TdmVersion, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
    [](const auto& info) { return olm::test::engineName(info.param); });

TEST(Tdm, ARelativeDataBaseLivesInTheApplicationFolder)
{
    AppFolder app({ key("DataBase", s("dados/OlmPrintServer.db")), key("Language", s("en")) });
    QDir().mkpath(app.path(s("dados")));
    olm::test::createSqliteDatabase(app.path(s("dados/OlmPrintServer.db")));
    QDir().rmdir(app.config().jobsFolder());
    ASSERT_NE(QDir::currentPath() + QLatin1Char('/'), app.config().appFolder);

    Tdm tdm(app.config());
    ASSERT_EQ(tdm.create(), Tdm::Outcome::Ready) << tdm.message().toStdString();
    EXPECT_EQ(QFileInfo(tdm.database().databaseName()).canonicalFilePath(),
        QFileInfo(app.path(s("dados/OlmPrintServer.db"))).canonicalFilePath());
    EXPECT_EQ(tdm.databaseVersion(), s("5.0.0.2"));
    // The jobs folder is created when missing.
    EXPECT_TRUE(QFileInfo(app.config().jobsFolder()).isDir());
}

TEST(Tdm, ADatabaseThatDoesNotOpenIsReportedWithoutItsPassword)
{
    auto& server = olm::test::sharedPostgres();
    server.createDatabase(s("tdm_closed"));
    const QString secret = s("Wr0ngSecret");
    QString inUrl = server.urlWithoutPassword(s("tdm_closed"));
    inUrl.replace(s("://olm@"), s("://olm:%1@").arg(secret));
    const QList<QList<std::pair<QString, QString>>> settings {
        { key("DataBase", inUrl) },
        { key("DataBase", server.urlWithoutPassword(s("tdm_closed"))), key("DataBasePassword", secret) },
        { key("DataBase", s("nao-existe.db")), key("DataBasePassword", secret) },
    };
    for (const auto& keys : settings) {
        SCOPED_TRACE(keys[0].second.toStdString());
        AppFolder app(keys);
        Tdm tdm(app.config());
        EXPECT_EQ(tdm.create(), Tdm::Outcome::DatabaseFailed);
        EXPECT_FALSE(tdm.message().isEmpty());
        EXPECT_FALSE(tdm.message().contains(secret)) << tdm.message().toStdString();
        // The error itself goes to the error dialog, as a database error with the engine's own.
        ASSERT_TRUE(tdm.failure().has_value());
        EXPECT_EQ(tdm.failure()->kind, olm::ErrorKind::DatabaseError);
        EXPECT_EQ(tdm.failure()->text, tdm.message());
    }
}

// The program has no built-in database password: the shipped config.ini carries the
// installation's one, and a database protected with it opens.
TEST(Tdm, TheShippedConfigCarriesTheInstallationPassword)
{
    const QString shipped = olm::ReadIniValue(s(OLM_SOURCE_DIR "/data/config.ini"), s("App"), s("DataBasePassword"));
    EXPECT_EQ(shipped, s("5318640253"));
    auto& server = olm::test::sharedPostgres();
    TestDatabase database(Engine::PostgreSQL);
    olm::test::execute(database.db(), s("create role olm_padrao login password '%1'").arg(shipped));
    olm::test::execute(database.db(), s("grant select on all tables in schema public to olm_padrao"));
    QString url = server.urlWithoutPassword(database.db().databaseName());
    url.replace(s("://olm@"), s("://olm_padrao@"));
    {
        AppFolder app({ key("DataBase", url), key("DataBasePassword", shipped) });
        Tdm tdm(app.config());
        EXPECT_EQ(tdm.create(), Tdm::Outcome::Ready) << tdm.message().toStdString();
    }
    AppFolder app({ key("DataBase", url), key("DataBasePassword", QString()) });
    Tdm tdm(app.config());
    EXPECT_EQ(tdm.create(), Tdm::Outcome::DatabaseFailed);
}

TEST(Tdm, AJobsFolderThatCannotBeCreatedIsAWarning)
{
    AppFolder app({ key("DataBase", s("OlmPrintServer.db")) });
    olm::test::createSqliteDatabase(app.path(s("OlmPrintServer.db")));
    // A file where the folder should be.
    QDir().rmdir(app.config().jobsFolder());
    olm::test::writeFile(app.config().jobsFolder(), "x");

    Tdm tdm(app.config());
    EXPECT_EQ(tdm.create(), Tdm::Outcome::Ready) << tdm.message().toStdString();
    EXPECT_EQ(tdm.warnings(),
        QStringList { s("Diretório não pode ser criado: ") + QDir::toNativeSeparators(app.config().jobsFolder())
            + s(". Consulte o Administrador da rede pois seu usuário não tem permissão para criar esta pasta.") });
}

// Runs the upgrade step on the database; PostgreSQL's password goes in the environment, as
// the script refuses one in the URL.
void runUpgradeStep(TestDatabase& database)
{
    QUrl target(database.dataBase());
    const QString secret = target.password();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!secret.isEmpty()) {
        env.insert(s("PGPASSWORD"), secret);
        target.setPassword(QString());
    }
    QProcess upgrade;
    upgrade.setProcessChannelMode(QProcess::MergedChannels);
    upgrade.setProcessEnvironment(env);
    upgrade.start(s("sh"),
        { s(OLM_SOURCE_DIR "/scripts/upgrade-db.sh"), secret.isEmpty() ? database.dataBase() : target.toString() });
    ASSERT_TRUE(upgrade.waitForFinished(60000));
    ASSERT_EQ(upgrade.exitCode(), 0) << upgrade.readAll().toStdString();
}

// A database of an earlier installation that lacks a table or a column of this version: the
// start names each one and the upgrade step, and once the step has run the program starts and
// imports.
class TdmSchema : public ::testing::TestWithParam<Engine> { };

TEST_P(TdmSchema, AMissingTableOrColumnIsNamedWithTheUpgradeStep)
{
    TestDatabase database(GetParam());
    AppFolder app({ key("DataBase", database.dataBase()), key("Language", s("en")) });
    olm::test::copyShippedLanguages(app.path(s("language")));
    olm::test::execute(database.db(), s("drop table Importacao_Lote"));
    olm::test::execute(database.db(), s("alter table Projeto drop column Projeto_Cliente"));
    {
        Tdm tdm(app.config());
        ASSERT_EQ(tdm.create(), Tdm::Outcome::SchemaOutdated);
        const QString step = s("bin/upgrade-db.sh ") + olm::displayDataBase(database.dataBase());
        EXPECT_EQ(tdm.message(),
            s("The database belongs to an earlier version: it lacks Projeto.Projeto_Cliente, Importacao_Lote, which "
              "this version uses. The program never alters a table; upgrade the database once, as the owner of "
              "the tables, with: ")
                + step);
    }
    // The step creates the table; the column is the installation's own to give back.
    runUpgradeStep(database);
    {
        Tdm tdm(app.config());
        ASSERT_EQ(tdm.create(), Tdm::Outcome::SchemaOutdated);
        EXPECT_FALSE(tdm.message().contains(s("Importacao_Lote"))) << tdm.message().toStdString();
    }
    olm::test::execute(database.db(), s("alter table Projeto add column Projeto_Cliente varchar(50)"));
    Tdm tdm(app.config());
    ASSERT_EQ(tdm.create(), Tdm::Outcome::Ready) << tdm.message().toStdString();
    olm::JobRow job;
    job.Print_Name = s("Laser 1");
    job.Usuario_Id = s("ana");
    job.Print_Data = QDate::currentDate();
    job.Print_Hora = QDateTime::currentDateTime();
    EXPECT_TRUE(tdm.store().insertBatch("0123abcd", 1, { job }));
    EXPECT_FALSE(tdm.store().insertBatch("0123abcd", 1, { job }));
}

INSTANTIATE_TEST_SUITE_P(Engines, TdmSchema, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
    [](const auto& info) { return olm::test::engineName(info.param); });

} // namespace
