// What a member of the installation's group can plant in the group's folders (jobs/,
// database/, archive/) while the manager runs as root: a symbolic link to a root-only file,
// or a hard link to a file of the member's own elsewhere (the kernel lets a member link only
// such files). Root's import, rotation, rejects file, monitoring lock, database opening and
// purge archive must leave the target untouched, say which file they refused, and lose no
// record. The member is a numeric account made by setpriv only (uid and group 4242).

#include "connection.h"
#include "core_fixture.h"
#include "db_error.h"
#include "engines.h"
#include "monitoring_cycle.h"
#include "period_purge.h"
#include "private_postgres.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using olm::test::Engine;
using olm::test::line;
using olm::test::spoolBytes;
using olm::test::TestDatabase;
using olm::test::writeFile;

constexpr uid_t kMember = 4242;
constexpr gid_t kGroup = 4242;

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Runs a program as the member, in the installation's group only.
int asMember(const QStringList& command)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(s("setpriv"),
        QStringList { s("--reuid=%1").arg(kMember), s("--regid=%1").arg(kGroup), s("--groups=%1").arg(kGroup) }
            + command);
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit) {
        ADD_FAILURE() << "setpriv did not run: " << p.readAll().toStdString();
        return -1;
    }
    if (p.exitCode() != 0)
        ADD_FAILURE() << command.join(u' ').toStdString() << ": " << p.readAll().toStdString();
    return p.exitCode();
}

// A folder of the group as the installation makes it: root's, set-group-id, group-writable.
void shareWithGroup(const QString& folder)
{
    QDir().mkpath(folder);
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 0, kGroup), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 02770), 0);
}

struct FileState {
    QByteArray bytes;
    struct stat st { };
    bool operator==(const FileState& o) const
    {
        return bytes == o.bytes && st.st_ino == o.st.st_ino && st.st_size == o.st.st_size && st.st_mode == o.st.st_mode
            && st.st_uid == o.st.st_uid && st.st_gid == o.st.st_gid && st.st_mtim.tv_sec == o.st.st_mtim.tv_sec
            && st.st_mtim.tv_nsec == o.st.st_mtim.tv_nsec;
    }
};

// A missing file's state is all zero: it must stay missing.
FileState stateOf(const QString& path)
{
    FileState state;
    if (::lstat(QFile::encodeName(path).constData(), &state.st) != 0)
        return FileState {};
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    state.bytes = file.readAll();
    return state;
}

enum class Link { Symbolic, ToNowhere, Hard };

const char* linkName(Link kind)
{
    return kind == Link::Symbolic ? "a symbolic link" : kind == Link::ToNowhere ? "a link to nowhere" : "a hard link";
}

// The files a planted link points at: a root-only one (what a symbolic link aims at), a
// name in a root-only folder that nothing stands under yet (where a followed link would make
// root create a file), and a file of the member's own outside the installation (what the
// kernel lets a member hard-link).
class Targets {
public:
    Targets()
    {
        m_rootOnly = m_rootDir.filePath(s("segredo"));
        writeFile(m_rootOnly, "root only\n");
        ::chmod(QFile::encodeName(m_rootOnly).constData(), 0600);
        ::chown(QFile::encodeName(m_memberDir.path()).constData(), kMember, kMember);
        m_membersOwn = m_memberDir.filePath(s("proprio"));
        writeFile(m_membersOwn, "the member's own file\n");
        ::chown(QFile::encodeName(m_membersOwn).constData(), kMember, kMember);
        ::chmod(QFile::encodeName(m_membersOwn).constData(), 0600);
    }
    QString of(Link kind) const
    {
        return kind == Link::Symbolic ? m_rootOnly
            : kind == Link::ToNowhere ? m_rootDir.filePath(s("novo"))
                                      : m_membersOwn;
    }

    // The member makes name a link to the target of that kind, in place of what stood there.
    void plant(Link kind, const QString& name) const
    {
        asMember(kind == Link::Hard ? QStringList { s("ln"), s("-f"), of(kind), name }
                                    : QStringList { s("ln"), s("-sf"), of(kind), name });
        const QFileInfo planted(name);
        ASSERT_TRUE(kind == Link::Hard ? planted.exists() : planted.isSymLink()) << name.toStdString();
    }

private:
    QTemporaryDir m_rootDir;
    QTemporaryDir m_memberDir;
    QString m_rootOnly;
    QString m_membersOwn;
};

class FakeCollectors : public olm::CollectorControl {
public:
    int count() override { return 1; }
    bool killAll() override { return true; }
    bool start() override { return true; }
};

class PlantedLinks : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override
    {
        // The member reaches jobs/ through the application folder, as in an installation.
        ::chmod(QFile::encodeName(m_app.path(QString())).constData(), 0755);
        shareWithGroup(m_app.config().jobsFolder());
        m_database = std::make_unique<TestDatabase>(GetParam());
        m_store = std::make_unique<olm::JobStore>(m_database->db());
        m_app.config().write(s("PID"), QString::number(QCoreApplication::applicationPid()));
        m_cycle = std::make_unique<olm::MonitoringCycle>(
            m_app.config(), *m_store, m_collectors, olm::MonitoringCycle::Hooks {});
    }

    QStringList imported()
    {
        QStringList out;
        for (const auto& row :
            olm::test::select(m_database->db(), s("select Print_Document from Impressao order by Print_Id")))
            out << row[0].toString();
        return out;
    }

    olm::test::AppFolder m_app;
    std::unique_ptr<TestDatabase> m_database;
    std::unique_ptr<olm::JobStore> m_store;
    FakeCollectors m_collectors;
    std::unique_ptr<olm::MonitoringCycle> m_cycle;
};

QString told(const olm::CycleReport& report)
{
    return (report.error ? report.error->text + u'\n' : QString()) + report.summary();
}

TEST_P(PlantedLinks, RootNeverFollowsALinkInTheJobsFolderAndKeepsEveryRecord)
{
    const Targets targets;
    const auto& config = m_app.config();
    const QString pending = config.rejectsFile() + s(".pending-000001.spq");
    const struct {
        QString name;
        bool refusalTold; // the monitoring lock is only logged: the claim goes on without it
    } names[] = {
        { config.spoolFile(), true },
        { config.spoolCopy(), true },
        { config.rejectsFile(), true },
        { pending, true },
        { config.ownerLockFile(), false },
    };
    int job = 0;
    QStringList expected;
    for (const auto kind : { Link::Symbolic, Link::ToNowhere, Link::Hard }) {
        for (const auto& planted : names) {
            SCOPED_TRACE(std::string(linkName(kind)) + " at " + planted.name.toStdString());
            const FileState before = stateOf(targets.of(kind));
            targets.plant(kind, planted.name);

            // One job to import and one line to set aside, written where the collector writes
            // (unless the spool file's own name is the link).
            ++job;
            const QString good = s("aceita-%1").arg(job);
            const QString bad = line({ .job = s("x%1").arg(job), .document = s("rejeitada-%1").arg(job) });
            const QByteArray records = spoolBytes({ line({ .job = QString::number(job), .document = good }), bad });
            if (planted.name != config.spoolFile())
                writeFile(config.spoolFile(), records);
            const auto report = m_cycle->Timer1Timer();
            EXPECT_EQ(stateOf(targets.of(kind)), before) << "the target was touched";
            if (planted.refusalTold) {
                EXPECT_TRUE(told(report).contains(QDir::toNativeSeparators(planted.name)))
                    << told(report).toStdString();
            }
            if (planted.name == config.spoolCopy()) {
                EXPECT_EQ(olm::test::readFile(config.spoolFile()), records) << "the records stay where they were";
            }

            // The link gone, the next cycles import the job once and write its set-aside line.
            ASSERT_EQ(asMember({ s("rm"), planted.name }), 0);
            if (planted.name == config.spoolFile())
                writeFile(config.spoolFile(), records);
            expected << good;
            for (int again = 0; again < 2; ++again) {
                const auto next = m_cycle->Timer1Timer();
                EXPECT_FALSE(next.error) << next.error->text.toStdString();
            }
            EXPECT_EQ(imported(), expected);
            EXPECT_EQ(QString::fromUtf8(olm::test::readFile(config.rejectsFile())).count(bad), 1);
            EXPECT_FALSE(QFile::exists(pending));
            EXPECT_EQ(stateOf(targets.of(kind)), before);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, PlantedLinks, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
    [](const auto& info) { return olm::test::engineName(info.param); });

// The database folder: the SQLite file and the journals SQLite keeps beside it.
TEST(PlantedLinksInTheDatabaseFolder, TheDatabaseIsNotOpenedThroughALinkAtAnyOfItsNames)
{
    const Targets targets;
    QTemporaryDir app;
    ::chmod(QFile::encodeName(app.path()).constData(), 0755);
    const QString folder = app.filePath(s("database"));
    shareWithGroup(folder);
    const QString file = folder + s("/OlmPrintServer.db");
    olm::test::createSqliteDatabase(file);
    // A root-only database elsewhere, for a link at the database's own name.
    QTemporaryDir elsewhere;
    const QString rootsDatabase = elsewhere.filePath(s("outro.db"));
    olm::test::createSqliteDatabase(rootsDatabase);

    for (const auto kind : { Link::Symbolic, Link::Hard }) {
        for (const char* suffix : { "", "-journal", "-wal", "-shm" }) {
            const QString name = file + s(suffix);
            SCOPED_TRACE(std::string(linkName(kind)) + " at " + name.toStdString());
            QString target = targets.of(kind);
            if (!*suffix) {
                QFile::rename(file, file + s(".kept"));
                if (kind == Link::Symbolic)
                    target = rootsDatabase;
            }
            const FileState before = stateOf(target);
            if (kind == Link::Symbolic && !*suffix)
                asMember({ s("ln"), s("-s"), target, name });
            else
                targets.plant(kind, name);

            QString error;
            try {
                auto db = olm::openDatabase(name.left(file.size()), QString(), s("planted"));
                db.exec(s("insert into Setor (Setor_Id) values ('X')"));
            } catch (const olm::DbError& e) {
                error = QString::fromStdString(e.what());
            }
            QSqlDatabase::removeDatabase(s("planted"));
            EXPECT_TRUE(error.contains(name)) << error.toStdString();
            EXPECT_EQ(stateOf(target), before) << "the target was touched";

            ASSERT_EQ(asMember({ s("rm"), name }), 0);
            if (!*suffix)
                QFile::rename(file + s(".kept"), file);
        }
    }
    // With the links gone the database opens and takes a row.
    {
        auto db = olm::openDatabase(file, QString(), s("planted"));
        EXPECT_FALSE(db.exec(s("insert into Setor (Setor_Id) values ('X')")).lastError().isValid());
    }
    QSqlDatabase::removeDatabase(s("planted"));
}

// The purge archive: its file name is predictable, so a member may plant a link there first.
TEST(PlantedLinksInTheArchiveFolder, APurgeArchiveIsNeverWrittenThroughALink)
{
    const Targets targets;
    QTemporaryDir app;
    ::chmod(QFile::encodeName(app.path()).constData(), 0755);
    const QString folder = app.filePath(s("archive"));
    shareWithGroup(folder);
    const QString name = folder + s("/Impressao_2026-01-01_2026-01-31_20270101-000000.csv");
    for (const auto kind : { Link::Symbolic, Link::Hard }) {
        SCOPED_TRACE(linkName(kind));
        const FileState before = stateOf(targets.of(kind));
        targets.plant(kind, name);
        QString error;
        try {
            olm::CsvArchive archive(name);
            archive.row({ s("=cmd"), 1 });
            archive.complete();
        } catch (const std::exception& e) {
            error = QString::fromStdString(e.what());
        }
        EXPECT_TRUE(error.contains(QDir::toNativeSeparators(name))) << error.toStdString();
        EXPECT_EQ(stateOf(targets.of(kind)), before) << "the target was touched";
        ASSERT_EQ(asMember({ s("rm"), name }), 0);
    }
    // Without a link the archive is written, and only whole.
    {
        olm::CsvArchive archive(name);
        archive.row({ s("a"), 1 });
        archive.complete();
    }
    EXPECT_TRUE(QFileInfo(name).isFile());
    EXPECT_FALSE(QFileInfo(name).isSymLink());
    EXPECT_EQ(QFileInfo(name).groupId(), kGroup);
}

} // namespace
