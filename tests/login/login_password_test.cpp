// The login password at rest, on both engines: the rule for stored and typed credentials,
// what a store leaves in the row, the one-time conversion of a password kept as typed, and
// the upgrade of a database made before the hash column.

#include "connection.h"
#include "core_fixture.h"
#include "db_error.h"
#include "login_fixture.h"
#include "login_password.h"
#include "tdm.h"

#include <QProcess>
#include <QSqlQuery>
#include <QUrl>
#include <gtest/gtest.h>

namespace olm {
namespace {

using test::Engine;

QString scalarText(QSqlDatabase db, const QString& sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next())
        return QStringLiteral("<failed>");
    return q.value(0).toString();
}

class LoginPassword : public ::testing::TestWithParam<Engine> {
protected:
    LoginPassword()
        : database(GetParam())
    {
        test::useSourceLanguageFiles();
    }

    QString column(const char* name)
    {
        return scalarText(database.db(), QStringLiteral("select %1 from Configuracao").arg(QLatin1String(name)));
    }

    // A Tdm start on this database, as the program makes it.
    Tdm::Outcome start(QString* message = nullptr, QStringList* warnings = nullptr)
    {
        test::AppFolder app({ { QStringLiteral("DataBase"), database.dataBase() },
            { QStringLiteral("Language"), QStringLiteral("pt_BR") } });
        Tdm tdm(app.config());
        const Tdm::Outcome outcome = tdm.create();
        if (message)
            *message = tdm.message();
        if (warnings)
            *warnings = tdm.warnings();
        test::useSourceLanguageFiles();
        return outcome;
    }

    // Makes the settings row refuse every change, as a read-only or locked database would.
    void refuseUpdates()
    {
        if (GetParam() == Engine::SQLite) {
            test::execDirect(database,
                QStringLiteral("create trigger refuse_update before update on Configuracao begin select "
                               "raise(abort, 'read-only'); end"));
        } else {
            test::execDirect(database,
                QStringLiteral("create function refuse_update() returns trigger language plpgsql as "
                               "'begin raise exception ''read-only''; end'"));
            test::execDirect(database,
                QStringLiteral("create trigger refuse_update before update on Configuracao for each row "
                               "execute function refuse_update()"));
        }
    }

    void allowUpdates()
    {
        test::execDirect(database,
            QStringLiteral("drop trigger refuse_update")
                + (GetParam() == Engine::SQLite ? QString() : QStringLiteral(" on Configuracao")));
    }

    test::TestDatabase database;
};

struct CredentialCase {
    const char* what;
    const char* storedLogin;
    const char* storedClear; // Usuario_Senha
    const char* storedPassword; // hashed into Usuario_SenhaHash; nullptr: no hash
    const char* typedLogin;
    const char* typedPassword;
    bool accepted;
};

const CredentialCase kCredentials[] = {
    { "name in other letter case", "admin", "", "Segredo1", "ADMIN", "Segredo1", true },
    { "name stored in capitals", "Admin", "", "Segredo1", "admin", "Segredo1", true },
    { "password in other letter case", "admin", "", "Segredo1", "admin", "segredo1", false },
    { "empty password against a hash", "admin", "", "Segredo1", "admin", "", false },
    { "another name", "admin", "", "Segredo1", "operador", "Segredo1", false },
    { "password with blanks kept exact", "admin", "", " Segredo1", "admin", "Segredo1", false },
    { "accents and symbols", "joão", "", "Sênha€ 2", "JOÃO", "Sênha€ 2", true },
    { "seed row, both empty", "", "", nullptr, "", "", true },
    { "seed row, a name typed", "", "", nullptr, "admin", "", false },
    { "seed row, a password typed", "", "", nullptr, "", "x", false },
    { "not converted yet: the typed copy", "admin", "velha", nullptr, "ADMIN", "velha", true },
    { "not converted yet: letter case counts", "admin", "velha", nullptr, "admin", "VELHA", false },
    { "hash and a stale copy: the hash wins", "admin", "velha", "nova", "admin", "velha", false },
    { "hash and a stale copy: the hash's password", "admin", "velha", "nova", "admin", "nova", true },
};

TEST_P(LoginPassword, StoredAndTypedCredentials)
{
    for (const CredentialCase& c : kCredentials) {
        const QString hash = c.storedPassword ? hashLoginPassword(QString::fromUtf8(c.storedPassword)) : QString();
        test::setLoginRow(database, QString::fromUtf8(c.storedLogin), QString::fromUtf8(c.storedClear), hash);
        const LoginRow row = readLoginRow(database.db());
        EXPECT_EQ(loginMatches(row, QString::fromUtf8(c.typedLogin), QString::fromUtf8(c.typedPassword)), c.accepted)
            << c.what;
    }
}

// A hash carries its own cost: one stored before the cost was raised still verifies.
TEST(LoginHash, AHashOfAnEarlierCostStillVerifies)
{
    const QString earlier = QStringLiteral(
        "$argon2id$v=19$m=65536,t=2,p=1$tmT+PX2qut2YFYxHIgJjIQ$b1KP3R1a/VMb35542B0DZYEjxWAtqCobWiEqOGfcOdU");
    EXPECT_TRUE(verifyLoginPassword(earlier, QStringLiteral("Segredo1")));
    EXPECT_FALSE(verifyLoginPassword(earlier, QStringLiteral("segredo1")));
    const QString now = hashLoginPassword(QStringLiteral("Segredo1"));
    EXPECT_NE(now.section(u'$', 3, 3), earlier.section(u'$', 3, 3)) << "stored at today's cost";
    EXPECT_TRUE(verifyLoginPassword(now, QStringLiteral("Segredo1")));
}

TEST_P(LoginPassword, AMalformedHashMatchesNothing)
{
    for (const char* broken : { "$argon2id$v=19$m=65536,t=3,p=1$broken", "Segredo1", "$" }) {
        test::setLoginRow(database, QStringLiteral("admin"), QString(), QString::fromLatin1(broken));
        const LoginRow row = readLoginRow(database.db());
        EXPECT_FALSE(loginMatches(row, QStringLiteral("admin"), QString::fromLatin1(broken))) << broken;
        EXPECT_FALSE(loginMatches(row, QStringLiteral("admin"), QString())) << broken;
    }
}

TEST_P(LoginPassword, AStoreKeepsNoClearPasswordAndSaltsEveryHash)
{
    test::setLoginRow(database, QStringLiteral("admin"), QStringLiteral("velha"), QString());
    ASSERT_EQ(
        storeLoginPassword(database.db(), QStringLiteral("gerente"), QStringLiteral("Segredo1")), RowWrite::Written);
    EXPECT_EQ(column("Usuario_Senha"), QString());
    EXPECT_EQ(column("Usuario_Login"), QStringLiteral("gerente"));
    const QString first = column("Usuario_SenhaHash");
    EXPECT_TRUE(first.startsWith(QStringLiteral("$argon2id$"))) << first.toStdString();
    EXPECT_FALSE(first.contains(QStringLiteral("Segredo1")));

    ASSERT_EQ(
        storeLoginPassword(database.db(), QStringLiteral("gerente"), QStringLiteral("Segredo1")), RowWrite::Written);
    const QString second = column("Usuario_SenhaHash");
    EXPECT_NE(first, second) << "the same password twice gives two hashes";
    EXPECT_TRUE(verifyLoginPassword(first, QStringLiteral("Segredo1")));
    EXPECT_TRUE(verifyLoginPassword(second, QStringLiteral("Segredo1")));

    // An empty field means "unchanged": the name changes, the password stays.
    ASSERT_EQ(storeLoginPassword(database.db(), QStringLiteral("chefe"), QString()), RowWrite::Written);
    EXPECT_EQ(column("Usuario_SenhaHash"), second);
    EXPECT_TRUE(loginMatches(readLoginRow(database.db()), QStringLiteral("CHEFE"), QStringLiteral("Segredo1")));

    // The longest password a person might type still fits the column.
    const QString longPassword = QString(200, u'ç');
    ASSERT_EQ(storeLoginPassword(database.db(), QStringLiteral("chefe"), longPassword), RowWrite::Written);
    EXPECT_TRUE(loginMatches(readLoginRow(database.db()), QStringLiteral("chefe"), longPassword));

    database.exec(QStringLiteral("delete from Configuracao"));
    EXPECT_EQ(storeLoginPassword(database.db(), QStringLiteral("chefe"), QStringLiteral("x")), RowWrite::RowNotFound);
    EXPECT_THROW(readLoginRow(database.db()), DbError);
}

TEST_P(LoginPassword, TheFirstStartConvertsAPasswordKeptAsTypedAndAFailedWriteIsRetried)
{
    test::setLoginRow(database, QStringLiteral("admin"), QStringLiteral("velha"), QString());
    refuseUpdates();
    QStringList warnings;
    ASSERT_EQ(start(nullptr, &warnings), Tdm::Outcome::Ready) << "a failed conversion does not stop the start";
    EXPECT_EQ(warnings.size(), 1);
    EXPECT_FALSE(warnings.value(0).contains(QStringLiteral("velha"))) << warnings.value(0).toStdString();
    EXPECT_EQ(column("Usuario_Senha"), QStringLiteral("velha"));
    EXPECT_TRUE(loginMatches(readLoginRow(database.db()), QStringLiteral("admin"), QStringLiteral("velha")))
        << "the known password still works";

    allowUpdates();
    ASSERT_EQ(start(nullptr, &warnings), Tdm::Outcome::Ready);
    EXPECT_TRUE(warnings.isEmpty());
    EXPECT_EQ(column("Usuario_Senha"), QString());
    const QString hash = column("Usuario_SenhaHash");
    EXPECT_TRUE(verifyLoginPassword(hash, QStringLiteral("velha")));
    EXPECT_TRUE(loginMatches(readLoginRow(database.db()), QStringLiteral("ADMIN"), QStringLiteral("velha")));

    // Nothing left to convert: the next start leaves the hash alone.
    ASSERT_EQ(start(), Tdm::Outcome::Ready);
    EXPECT_EQ(column("Usuario_SenhaHash"), hash);
}

TEST_P(LoginPassword, ADatabaseWithoutTheHashColumnIsRefusedUntilTheUpgradeStepRan)
{
    test::execDirect(database, QStringLiteral("alter table Configuracao drop column Usuario_SenhaHash"));
    database.exec(
        QStringLiteral("update Configuracao set Usuario_Login = 'admin', Usuario_Senha = 'velha', Ativar_Login = 'S'"));
    const QString secret = QUrl(database.dataBase()).password(); // PostgreSQL's, empty for SQLite

    QString message;
    ASSERT_EQ(start(&message), Tdm::Outcome::SchemaOutdated);
    EXPECT_TRUE(message.contains(QStringLiteral("bin/upgrade-db.sh ") + displayDataBase(database.dataBase())))
        << message.toStdString();
    if (!secret.isEmpty()) {
        EXPECT_FALSE(message.contains(secret)) << "the database password stays out of the message";
    }
    EXPECT_EQ(column("Usuario_Senha"), QStringLiteral("velha")) << "the program alters nothing";

    // Run twice: a second run finds the column and changes nothing.
    for (int run = 0; run < 2; ++run) {
        // PostgreSQL's password goes in the environment: the script refuses it in the URL.
        QProcess upgrade;
        upgrade.setProcessChannelMode(QProcess::MergedChannels);
        QUrl target(database.dataBase());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!secret.isEmpty()) {
            env.insert(QStringLiteral("PGPASSWORD"), secret);
            target.setPassword(QString());
        }
        upgrade.setProcessEnvironment(env);
        upgrade.start(QStringLiteral("sh"),
            { QStringLiteral(OLM_SOURCE_DIR "/scripts/upgrade-db.sh"),
                secret.isEmpty() ? database.dataBase() : target.toString() });
        ASSERT_TRUE(upgrade.waitForFinished(60000));
        const QString output = QString::fromLocal8Bit(upgrade.readAll());
        ASSERT_EQ(upgrade.exitCode(), 0) << output.toStdString();
        if (!secret.isEmpty()) {
            EXPECT_FALSE(output.contains(secret)) << output.toStdString();
        }
    }

    ASSERT_EQ(start(), Tdm::Outcome::Ready);
    EXPECT_EQ(column("Usuario_Senha"), QString());
    EXPECT_TRUE(loginMatches(readLoginRow(database.db()), QStringLiteral("admin"), QStringLiteral("velha")));
}

INSTANTIATE_TEST_SUITE_P(Engines, LoginPassword, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
    [](const auto& info) { return test::engineName(info.param); });

} // namespace
} // namespace olm
