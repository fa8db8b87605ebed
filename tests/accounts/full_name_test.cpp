// The full name a user gets when the monitoring cycle registers it, from the system's user
// database: here a private one (nss_wrapper with the passwd file of make-nss-files.sh), so
// that the lookups go through getpwnam_r and the name service switch as on a print server.

#include "account_names.h"
#include "core_fixture.h"
#include "engines.h"
#include "full_names.h"
#include "job_store.h"
#include "monitoring_cycle.h"
#include "qt_print.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <pwd.h>
#include <string>

namespace {

using namespace std::string_literals;
using olm::test::Engine;
using olm::test::line;
using olm::test::select;
using olm::test::spoolBytes;
using olm::test::TestDatabase;
using olm::test::writeFile;

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

void expectPrivateUserDatabase()
{
    ASSERT_NE(::getpwnam("fn-ana"), nullptr) << "the tests' passwd file is not served: is nss_wrapper preloaded?";
}

TEST(AccountNames, OnlyNamesOfAccountsAreLookedUp)
{
    for (const std::string& name : { "ana"s, "Ana.Souza"s, "fn-ana"s, "joao_2"s, "host$"s, "ana@corp.example"s,
             "CORP\\ana"s, "Ana Souza"s, "jo\xc3\xa3o"s, std::string(255, 'a') })
        EXPECT_TRUE(olm::isAccountNameToLookUp(name)) << name;
    for (const std::string& name : { ""s, std::string(256, 'a'), "ana\0x"s, "ana\n"s, "ana\tx"s, "\x1b[31mana"s,
             "ana\x7f"s, "ana:x"s, "ana,x"s, "ana/x"s, "ana*"s, "(uid=0)"s, "+ana"s, "-ana"s, "@ana"s, "\\ana"s, ".."s,
             " ana"s, "ana "s, "ana\xff"s, "ana\xc0\xaf"s, "ana\xc2\x85"s, "ana\xe2\x80\xaex"s, "ana\xed\xa0\x80"s })
        EXPECT_FALSE(olm::isAccountNameToLookUp(name)) << name;
}

TEST(AccountNames, TheFullNameIsTheFirstFieldOfTheGecos)
{
    ASSERT_NO_FATAL_FAILURE(expectPrivateUserDatabase());
    EXPECT_EQ(olm::accountFullName("fn-ana"), "Ana Souza");
    EXPECT_EQ(olm::accountFullName("fn-dom@corp.example"), "Conta do Dominio");
    for (const char* none : { "fn-semnome", "fn-virgulas", "fn-desconhecido" })
        EXPECT_EQ(olm::accountFullName(none), std::nullopt) << none;
    // A NUL would cut the name short into another account's: the lookup must not happen.
    EXPECT_EQ(olm::accountFullName("fn-evil"), "Evil Twin");
    EXPECT_EQ(olm::accountFullName("fn-evil\0x"s), std::nullopt);
    EXPECT_EQ(olm::systemFullName(QString::fromUtf8("fn-evil\0x", 9)), QString());
}

TEST(AccountNames, FullNamesAreReadAsTheyAreWrittenAndCleaned)
{
    ASSERT_NO_FATAL_FAILURE(expectPrivateUserDatabase());
    EXPECT_EQ(olm::systemFullName(s("fn-joao")), s("João Araújo"));
    // Older passwd files hold Latin-1.
    EXPECT_EQ(olm::systemFullName(s("fn-latin")), s("José Peña"));
    // Escape sequences and bells lose their control characters, a right-to-left override
    // goes; the blanks left are one.
    EXPECT_EQ(olm::systemFullName(s("fn-ruido")), s("Eva [31m Vermelha Trés"));
    // Cut at the column's 50 characters, an emoji kept whole.
    EXPECT_EQ(olm::systemFullName(s("fn-longo")), QString(QLatin1Char('A')) + QString(48, QLatin1Char('a')) + s("😀"));
}

class Registration : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(expectPrivateUserDatabase());
        m_database = std::make_unique<TestDatabase>(GetParam());
        // The store as the manager makes it: full names from the system's user database.
        m_store = std::make_unique<olm::JobStore>(m_database->db());
    }

    olm::CycleReport cycle(const QStringList& users)
    {
        QStringList lines;
        int job = 1;
        for (const QString& user : users)
            lines << line({ .job = QString::number(job++), .user = user });
        writeFile(m_app.config().spoolFile(), spoolBytes(lines));
        m_app.config().write(s("PID"), QString::number(QCoreApplication::applicationPid()));
        olm::MonitoringCycle cycle(m_app.config(), *m_store, m_collectors);
        return cycle.Timer1Timer();
    }

    QString nameOf(const QString& user)
    {
        const auto rows
            = select(m_database->db(), s("select Usuario_Nome from Usuario where Usuario_id = ?"), { user });
        return rows.size() == 1 ? rows[0][0].toString() : s("<%1 rows>").arg(rows.size());
    }

    olm::test::AppFolder m_app;
    olm::test::NoCollectors m_collectors;
    std::unique_ptr<TestDatabase> m_database;
    std::unique_ptr<olm::JobStore> m_store;
};

TEST_P(Registration, ANewUserGetsItsFullNameAndAnExistingOneKeepsWhatWasTyped)
{
    // Typed by an administrator: a name of their own, and one left as the user name.
    m_database->exec(s("insert into Usuario (Usuario_id, Usuario_Nome, Usuario_Ativo) values (?, ?, 'S')"),
        { s("fn-digitado"), s("Digitado pelo Administrador") });
    m_database->exec(s("insert into Usuario (Usuario_id, Usuario_Nome, Usuario_Ativo) values (?, ?, 'S')"),
        { s("fn-igual"), s("fn-igual") });

    const auto report = cycle({ s("fn-ana"), s("fn-semnome"), s("fn-virgulas"), s("fn-ruido"), s("fn-longo"),
        s("fn-desconhecido"), s("fn-digitado"), s("fn-igual"), s("fn-ana"), s("fn-evil*") });
    ASSERT_FALSE(report.error) << report.error->text.toStdString();
    EXPECT_EQ(report.registered.users.size(), 7) << report.registered.users.join(s(", ")).toStdString();

    const QList<std::pair<const char*, QString>> expected {
        { "fn-ana", s("Ana Souza") },
        // No full name, or none known: the user name, as before.
        { "fn-semnome", s("fn-semnome") },
        { "fn-virgulas", s("fn-virgulas") },
        { "fn-desconhecido", s("fn-desconhecido") },
        // Not a name to look up (an LDAP wildcard): the user name.
        { "fn-evil*", s("fn-evil*") },
        { "fn-ruido", s("Eva [31m Vermelha Trés") },
        { "fn-longo", QString(QLatin1Char('A')) + QString(48, QLatin1Char('a')) + s("😀") },
        { "fn-digitado", s("Digitado pelo Administrador") },
        { "fn-igual", s("fn-igual") },
    };
    for (const auto& [user, name] : expected)
        EXPECT_EQ(nameOf(s(user)), name) << user;

    // An administrator's edit of a registered user stays through the next cycles.
    m_database->exec(s("update Usuario set Usuario_Nome = ? where Usuario_id = ?"), { s("Ana S."), s("fn-ana") });
    ASSERT_FALSE(cycle({ s("fn-ana"), s("fn-joao") }).error);
    EXPECT_EQ(nameOf(s("fn-ana")), s("Ana S."));
    EXPECT_EQ(nameOf(s("fn-joao")), s("João Araújo"));
}

INSTANTIATE_TEST_SUITE_P(Engines, Registration, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
    [](const auto& info) { return olm::test::engineName(info.param); });

} // namespace
