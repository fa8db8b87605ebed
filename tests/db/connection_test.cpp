// Opening the database from the DataBase setting: how a value is read, and real opens of
// SQLite files and of the private PostgreSQL server.

#include "connection.h"
#include "db_error.h"
#include "engines.h"
#include "qt_print.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using olm::DataBaseTarget;
using olm::DbEngine;
using olm::DbError;
using olm::test::sharedPostgres;

const QString kConnection = QStringLiteral("olm-connection-test");

// Drops the test's connection however the test ends.
struct ConnectionGuard {
    ~ConnectionGuard()
    {
        if (QSqlDatabase::contains(kConnection)) {
            QSqlDatabase::database(kConnection, false).close();
            QSqlDatabase::removeDatabase(kConnection);
        }
    }
};

TEST(DataBaseSetting, AnythingButAPostgresUrlIsASqliteFile)
{
    for (const char* value : { "OlmPrintServer.db", "/opt/OlmPrintServer/OlmPrintServer.db",
             "C:\\OlmPrintServer\\OlmPrintServer.db", "data/postgresql.db", "" }) {
        const DataBaseTarget target = olm::parseDataBase(QString::fromLatin1(value), QStringLiteral("pw"));
        EXPECT_EQ(target.engine, DbEngine::SQLite) << value;
        EXPECT_EQ(target.filePath, QString::fromLatin1(value));
    }
}

TEST(DataBaseSetting, PostgresUrlsAreTakenApart)
{
    struct Case {
        const char* url;
        const char* host;
        int port;
        const char* user;
        const char* password;
        const char* database;
        const char* options;
    };
#define TCP_DEFAULTS ";tcp_user_timeout=30000;keepalives=1;keepalives_idle=30;keepalives_interval=10;keepalives_count=3"
    // Every URL gets the TCP time-outs that keep a vanished network from holding a statement
    // for a quarter of an hour, unless it sets them itself.
    const Case cases[] = {
        { "postgresql://h/db?keepalives_idle=5", "h", -1, "", "fallback", "db",
            "keepalives_idle='5';connect_timeout=10;tcp_user_timeout=30000;keepalives=1;keepalives_interval=10;"
            "keepalives_count=3" },
        { "postgresql://olm:secret@db.example.com:5433/contas?sslmode=require", "db.example.com", 5433, "olm", "secret",
            "contas", "sslmode='require';connect_timeout=10" TCP_DEFAULTS },
        // No password in the URL: the separate one is used.
        { "postgresql://olm@10.0.0.5/contas", "10.0.0.5", -1, "olm", "fallback", "contas",
            "connect_timeout=10" TCP_DEFAULTS },
        { "POSTGRES://a%40b:p%3Aw%2Fd@[::1]:6000/my%20db", "::1", 6000, "a@b", "p:w/d", "my db",
            "connect_timeout=10" TCP_DEFAULTS },
        { "postgresql:///contas?host=/var/run/postgresql&connect_timeout=3", "/var/run/postgresql", -1, "", "fallback",
            "contas", "connect_timeout='3'" TCP_DEFAULTS },
        { "postgresql://h/db?port=7000&user=u&password=x&application_name=it's", "h", 7000, "u", "x", "db",
            "application_name='it\\'s';connect_timeout=10" TCP_DEFAULTS },
    };
#undef TCP_DEFAULTS
    for (const Case& c : cases) {
        const DataBaseTarget target = olm::parseDataBase(QString::fromLatin1(c.url), QStringLiteral("fallback"));
        EXPECT_EQ(target.engine, DbEngine::PostgreSQL) << c.url;
        EXPECT_EQ(target.host, QString::fromLatin1(c.host)) << c.url;
        EXPECT_EQ(target.port, c.port) << c.url;
        EXPECT_EQ(target.user, QString::fromLatin1(c.user)) << c.url;
        EXPECT_EQ(target.password, QString::fromLatin1(c.password)) << c.url;
        EXPECT_EQ(target.databaseName, QString::fromLatin1(c.database)) << c.url;
        EXPECT_EQ(target.options, QString::fromLatin1(c.options)) << c.url;
    }
}

TEST(DataBaseSetting, MalformedUrlsAreRefusedWithoutShowingThePassword)
{
    for (const char* url : { "postgresql://olm:hunter2@host:notaport/db", "postgresql://olm:hunter2@host/db/extra",
             "postgresql://olm:hunter2@host/db?port=0", "postgresql://olm:hunter2@host/db?bad-key=1",
             "postgresql://olm:hunter2@host/db?options=a;b" }) {
        try {
            olm::parseDataBase(QString::fromLatin1(url), QString());
            ADD_FAILURE() << "accepted " << url;
        } catch (const DbError& error) {
            EXPECT_TRUE(error.text().contains(QStringLiteral("inválida"))) << error.what();
            EXPECT_FALSE(error.text().contains(QStringLiteral("hunter2"))) << error.what();
        }
    }
}

TEST(DataBaseSetting, DisplayedFormHidesPasswords)
{
    EXPECT_EQ(olm::displayDataBase(QStringLiteral("postgresql://olm:hunter2@h:5432/db?sslmode=require")),
        QStringLiteral("postgresql://olm:***@h:5432/db?sslmode=require"));
    EXPECT_EQ(olm::displayDataBase(QStringLiteral("postgresql://h/db?user=u&password=hunter2&sslmode=require")),
        QStringLiteral("postgresql://h/db?user=u&password=***&sslmode=require"));
    EXPECT_EQ(olm::displayDataBase(QStringLiteral("postgresql://olm@h/db")), QStringLiteral("postgresql://olm@h/db"));
    EXPECT_EQ(olm::displayDataBase(QStringLiteral("/x/OlmPrintServer.db")), QStringLiteral("/x/OlmPrintServer.db"));
}

TEST(OpenSqlite, AMissingFileIsAnErrorAndIsNotCreated)
{
    ConnectionGuard guard;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("missing.db"));
    try {
        olm::openDatabase(path, QString(), kConnection);
        FAIL() << "opened a missing file";
    } catch (const DbError& error) {
        EXPECT_TRUE(error.text().contains(path)) << error.what();
    }
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(QSqlDatabase::contains(kConnection));
}

TEST(OpenSqlite, AFileThatIsNoDatabaseFailsAtOpen)
{
    ConnectionGuard guard;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("[App]\r\nDataBase=OlmPrintServer.db\r\n").repeated(100));
    file.close();
    EXPECT_THROW(olm::openDatabase(path, QString(), kConnection), DbError);
    EXPECT_FALSE(QSqlDatabase::contains(kConnection));
}

TEST(OpenSqlite, ASeededFileOpensAndReplacesAConnectionOfTheSameName)
{
    ConnectionGuard guard;
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("a.db"));
    const QString second = dir.filePath(QStringLiteral("b.db"));
    olm::test::createSqliteDatabase(first);
    olm::test::createSqliteDatabase(second);
    {
        QSqlDatabase db = olm::openDatabase(first, QStringLiteral("ignored"), kConnection);
        EXPECT_EQ(olm::engineOf(db), DbEngine::SQLite);
        QSqlQuery insert(db);
        ASSERT_TRUE(insert.exec(QStringLiteral("insert into Setor (Setor_Id) values ('only in a')")));
    }
    QSqlDatabase db = olm::openDatabase(second, QString(), kConnection);
    EXPECT_EQ(db.databaseName(), second);
    QSqlQuery query(db);
    ASSERT_TRUE(query.exec(QStringLiteral("select count(*) from Setor where Setor_Id = 'only in a'")));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toInt(), 0);
}

TEST(OpenPostgres, OpensWithThePasswordInTheUrlOrGivenApart)
{
    ConnectionGuard guard;
    auto& server = sharedPostgres();
    server.createDatabase(QStringLiteral("open_test"));
    for (const auto& [url, password] : { std::pair { server.url(QStringLiteral("open_test")), QString() },
             std::pair { server.urlWithoutPassword(QStringLiteral("open_test")), server.password() } }) {
        QSqlDatabase db = olm::openDatabase(url, password, kConnection);
        EXPECT_EQ(olm::engineOf(db), DbEngine::PostgreSQL);
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(QStringLiteral("select Versao_Sistema from Configuracao")));
        ASSERT_TRUE(query.next());
        EXPECT_FALSE(query.value(0).toString().isEmpty());
    }
}

TEST(OpenPostgres, FailuresNameTheDatabaseButNeverThePassword)
{
    ConnectionGuard guard;
    auto& server = sharedPostgres();
    const QString wrong = QStringLiteral("Wr0ngPassw0rd");
    const QString withWrongPassword
        = QStringLiteral("postgresql://olm:%1@127.0.0.1:%2/postgres").arg(wrong).arg(server.port());
    const QString missingDatabase = server.url(QStringLiteral("no_such_db"));
    const QString deadPort = QStringLiteral("postgresql://olm:%1@127.0.0.1:1/postgres?connect_timeout=2").arg(wrong);
    for (const auto& [url, password] : { std::pair { withWrongPassword, QString() },
             std::pair { server.urlWithoutPassword(QStringLiteral("postgres")), wrong },
             std::pair { missingDatabase, QString() }, std::pair { deadPort, QString() } }) {
        try {
            olm::openDatabase(url, password, kConnection);
            ADD_FAILURE() << "opened " << url.toStdString();
        } catch (const DbError& error) {
            EXPECT_TRUE(error.text().contains(QStringLiteral("127.0.0.1"))) << error.what();
            EXPECT_FALSE(error.text().contains(wrong)) << error.what();
            EXPECT_FALSE(error.text().contains(server.password())) << error.what();
            EXPECT_TRUE(error.sqlError().isValid()) << error.what();
        }
        EXPECT_FALSE(QSqlDatabase::contains(kConnection));
    }
}

} // namespace
