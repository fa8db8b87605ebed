// What an installation ships: `cmake --install` of the database component into a fresh
// application folder, and the PostgreSQL set-up script run against the private server.

#include "connection.h"
#include "engines.h"
#include "olm_version.h"
#include "qt_print.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kConnection = QStringLiteral("olm-install-test");

struct ConnectionGuard {
    ~ConnectionGuard()
    {
        if (QSqlDatabase::contains(kConnection)) {
            QSqlDatabase::database(kConnection, false).close();
            QSqlDatabase::removeDatabase(kConnection);
        }
    }
};

struct ProgramRun {
    int exitCode = -1;
    QString output;
};

ProgramRun runProgram(const QString& program, const QStringList& arguments, const QProcessEnvironment& env = {})
{
    QProcess process;
    if (!env.isEmpty())
        process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    ProgramRun run;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished(5000);
        run.output = QStringLiteral("did not finish: ") + process.errorString();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = QString::fromLocal8Bit(process.readAll());
    return run;
}

ProgramRun installDatabase(const QString& appFolder)
{
    return runProgram(QStringLiteral(OLM_CMAKE_COMMAND),
        { QStringLiteral("--install"), QStringLiteral(OLM_BUILD_DIR), QStringLiteral("--component"),
            QStringLiteral("database"), QStringLiteral("--prefix"), appFolder });
}

// The PostgreSQL scripts take the password from the environment, never from the URL.
QProcessEnvironment withPassword(const QString& password)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGPASSWORD"), password);
    return env;
}

// One value of the opened database.
QString scalar(const QString& dataBase, const QString& sql)
{
    ConnectionGuard guard;
    QSqlDatabase db = olm::openDatabase(dataBase, QString(), kConnection);
    QSqlQuery query(db);
    if (!query.exec(sql) || !query.next())
        return QStringLiteral("<failed: %1>").arg(query.lastError().text());
    return query.value(0).toString();
}

void execute(const QString& dataBase, const QString& sql)
{
    ConnectionGuard guard;
    QSqlDatabase db = olm::openDatabase(dataBase, QString(), kConnection);
    QSqlQuery query(db);
    ASSERT_TRUE(query.exec(sql)) << query.lastError().text().toStdString();
}

// The whole installation, as a package build stages it: DESTDIR set, under a given umask.
ProgramRun stageInstall(const QString& destDir, const QString& umask)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DESTDIR"), destDir);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("sh"),
        { QStringLiteral("-c"), QStringLiteral("umask %1 && exec \"$0\" \"$@\"").arg(umask),
            QStringLiteral(OLM_CMAKE_COMMAND), QStringLiteral("--install"), QStringLiteral(OLM_BUILD_DIR),
            QStringLiteral("--prefix"), QStringLiteral("/opt/OlmPrintServer") });
    ProgramRun run;
    if (!process.waitForFinished(300000)) {
        process.kill();
        process.waitForFinished(5000);
        run.output = QStringLiteral("did not finish");
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = QString::fromLocal8Bit(process.readAll());
    return run;
}

QStringList linesOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

mode_t modeOf(const QString& path)
{
    struct stat st { };
    if (::lstat(path.toLocal8Bit().constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// config.ini and the database hold the passwords and every person's documents: nobody but
// the owner and the group reaches them right after `cmake --install`, staged or not, before
// olmprint-access.sh has run, whatever the umask; installing again over a loosened folder
// closes it again and keeps the rows.
TEST(Install, SecretsAndDataFoldersAreNeverOpenToOthers)
{
    struct Expected {
        const char* path;
        mode_t mode;
    };
    const std::initializer_list<Expected> expected { { "config.ini", 0660 }, { "database", 02770 },
        { "database/OlmPrintServer.db", 0660 }, { "jobs", 02770 }, { "archive", 02770 }, { "report", 02770 } };
    for (const char* umask : { "022", "000" }) {
        SCOPED_TRACE(umask);
        QTemporaryDir stage;
        ASSERT_TRUE(stage.isValid());
        const QString app = stage.filePath(QStringLiteral("opt/OlmPrintServer"));
        const ProgramRun first = stageInstall(stage.path(), QString::fromLatin1(umask));
        ASSERT_EQ(first.exitCode, 0) << first.output.toStdString();
        for (const Expected& e : expected)
            EXPECT_EQ(modeOf(app + u'/' + QLatin1String(e.path)), e.mode) << e.path;
        EXPECT_FALSE(QFile::exists(app + QStringLiteral("/.OlmPrintServer.db.part")));
        // Nothing at all is open to others' writes: the service runs the programs as root.
        QDirIterator all(
            app, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        EXPECT_EQ(modeOf(app) & S_IWOTH, 0u);
        while (all.hasNext()) {
            const QString entry = all.next();
            EXPECT_EQ(modeOf(entry) & S_IWOTH, 0u) << entry.toStdString();
        }

        const QString db = app + QStringLiteral("/database/OlmPrintServer.db");
        execute(db, QStringLiteral("insert into Setor (Setor_Id) values ('FIN')"));
        for (const Expected& e : expected)
            ::chmod((app + u'/' + QLatin1String(e.path)).toLocal8Bit().constData(), (e.mode & 0100) ? 0777 : 0666);
        const ProgramRun again = stageInstall(stage.path(), QString::fromLatin1(umask));
        ASSERT_EQ(again.exitCode, 0) << again.output.toStdString();
        for (const Expected& e : expected) {
            // The database itself is out of others' reach through its folder: its mode is
            // not changed by name in a folder the group writes.
            if (QLatin1String(e.path) != QLatin1String("database/OlmPrintServer.db")) {
                EXPECT_EQ(modeOf(app + u'/' + QLatin1String(e.path)), e.mode) << e.path;
            }
        }
        EXPECT_EQ(scalar(db, QStringLiteral("select count(*) from Setor where Setor_Id = 'FIN'")), QStringLiteral("1"));
    }
}

// database/ is the group's to write, and the installation runs as root: a link planted at
// the database's name is refused by name, and what it points at is left as it was.
TEST(Install, ALinkAtTheDatabaseNameIsRefusedAndItsTargetUntouched)
{
    QTemporaryDir app;
    ASSERT_TRUE(app.isValid());
    const QString victim = app.filePath(QStringLiteral("victim"));
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("root's own\n");
    }
    ASSERT_EQ(::chmod(victim.toLocal8Bit().constData(), 0600), 0);
    QDir(app.path()).mkpath(QStringLiteral("database"));
    ASSERT_TRUE(QFile::link(victim, app.filePath(QStringLiteral("database/OlmPrintServer.db"))));

    const ProgramRun run = installDatabase(app.path());
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.output.contains(QStringLiteral("database/OlmPrintServer.db is a symbolic link")))
        << run.output.toStdString();
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("root's own\n"));
    EXPECT_EQ(modeOf(victim), 0600u);
    EXPECT_TRUE(QFileInfo(app.filePath(QStringLiteral("database/OlmPrintServer.db"))).isSymLink());
}

TEST(Install, CreatesTheSeededDatabaseOnceAndKeepsItAfterwards)
{
    QTemporaryDir app;
    ASSERT_TRUE(app.isValid());
    const ProgramRun first = installDatabase(app.path());
    ASSERT_EQ(first.exitCode, 0) << first.output.toStdString();

    for (const char* file : { "data/schema/sqlite.sql", "data/schema/postgresql.sql", "data/schema/seed.sql" })
        EXPECT_TRUE(QFile::exists(app.filePath(QString::fromLatin1(file)))) << file;
    EXPECT_TRUE(QFileInfo(app.filePath(QStringLiteral("bin/create-postgres-db.sh"))).isExecutable());
    QFile seed(app.filePath(QStringLiteral("data/schema/seed.sql")));
    ASSERT_TRUE(seed.open(QIODevice::ReadOnly));
    const QByteArray seedText = seed.readAll();
    EXPECT_FALSE(seedText.contains("@PROJECT_VERSION@"));
    EXPECT_TRUE(seedText.contains("'" OLM_VERSION_TEXT "'"));

    const QString db = app.filePath(QStringLiteral("database/OlmPrintServer.db"));
    EXPECT_EQ(scalar(db, QStringLiteral("select Versao_Sistema from Configuracao")), QStringLiteral(OLM_VERSION_TEXT));
    EXPECT_EQ(scalar(db, QStringLiteral("select count(*) from Papel")), QStringLiteral("119"));

    // Installing again over a database in use keeps its rows.
    execute(db, QStringLiteral("insert into Setor (Setor_Id) values ('FIN')"));
    const ProgramRun second = installDatabase(app.path());
    ASSERT_EQ(second.exitCode, 0) << second.output.toStdString();
    EXPECT_EQ(scalar(db, QStringLiteral("select count(*) from Setor where Setor_Id = 'FIN'")), QStringLiteral("1"));
    EXPECT_FALSE(QFile::exists(db + QStringLiteral(".part")));
}

// The group whose members run the manager from their desktops: it may write config.ini,
// jobs/, archive/ and database/ (the journal is written beside the database), never the application
// folder or bin/, whose programs run as root. A member who is nobody else can then write to
// the database.
// A database made before the login password's hash column and the table of imported
// copies: installing this version over it adds both and keeps every row, the password
// kept as typed included (the program converts that at its first start).
TEST(Install, UpgradesAnEarlierDatabaseInPlace)
{
    QTemporaryDir app;
    ASSERT_TRUE(app.isValid());
    ASSERT_EQ(installDatabase(app.path()).exitCode, 0);
    EXPECT_TRUE(QFileInfo(app.filePath(QStringLiteral("bin/upgrade-db.sh"))).isExecutable());
    const QString db = app.filePath(QStringLiteral("database/OlmPrintServer.db"));
    execute(db, QStringLiteral("alter table Configuracao drop column Usuario_SenhaHash"));
    execute(db, QStringLiteral("drop table Importacao_Lote"));
    execute(db, QStringLiteral("update Configuracao set Usuario_Login = 'admin', Usuario_Senha = 'velha'"));
    execute(db, QStringLiteral("insert into Setor (Setor_Id) values ('FIN')"));

    const ProgramRun upgrade = installDatabase(app.path());
    ASSERT_EQ(upgrade.exitCode, 0) << upgrade.output.toStdString();
    EXPECT_EQ(scalar(db, QStringLiteral("select count(*) from Configuracao where Usuario_SenhaHash is null")),
        QStringLiteral("1"));
    EXPECT_EQ(scalar(db, QStringLiteral("select Usuario_Senha from Configuracao")), QStringLiteral("velha"));
    EXPECT_EQ(scalar(db, QStringLiteral("select count(*) from Setor where Setor_Id = 'FIN'")), QStringLiteral("1"));
    // The table of imported copies is there, as a new database has it, with its index.
    EXPECT_EQ(scalar(db, QStringLiteral("select count(*) from Importacao_Lote")), QStringLiteral("0"));
    EXPECT_EQ(scalar(db,
                  QStringLiteral("select count(*) from sqlite_master where type = 'index' and "
                                 "name = 'importacao_lote_data_idx'")),
        QStringLiteral("1"));
    // The column keeps its width limit.
    ConnectionGuard guard;
    QSqlDatabase open = olm::openDatabase(db, QString(), kConnection);
    QSqlQuery tooLong(open);
    EXPECT_FALSE(
        tooLong.exec(QStringLiteral("update Configuracao set Usuario_SenhaHash = '%1'").arg(QString(256, u'x'))));
}

TEST(Install, TheManagersGroupMayWriteItsFilesButNotThePrograms)
{
    QTemporaryDir app;
    ASSERT_TRUE(app.isValid());
    ASSERT_EQ(installDatabase(app.path()).exitCode, 0);
    QDir(app.path()).mkpath(QStringLiteral("jobs"));
    QDir(app.path()).mkpath(QStringLiteral("archive"));
    QFile ini(app.filePath(QStringLiteral("config.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[App]\r\nDataBase=database/OlmPrintServer.db\r\n");
    ini.close();
    const QString script = QStringLiteral(OLM_SOURCE_DIR "/scripts/olmprint-access.sh");
    const QString group = QStringLiteral("olmtest%1").arg(::getpid());

    if (::geteuid() != 0) {
        const ProgramRun run = runProgram(QStringLiteral("sh"), { script, app.path(), group });
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.output.contains(QStringLiteral("not root"))) << run.output.toStdString();
        return;
    }
    struct GroupGone {
        QString name;
        ~GroupGone() { runProgram(QStringLiteral("groupdel"), { name }); }
    } gone { group };
    for (int round = 0; round < 2; ++round) { // a second run changes nothing
        const ProgramRun run = runProgram(QStringLiteral("sh"), { script, app.path(), group });
        ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    }
    const struct group* entry = ::getgrnam(group.toLocal8Bit().constData());
    ASSERT_NE(entry, nullptr);
    const gid_t gid = entry->gr_gid;

    struct Expected {
        const char* path;
        bool groupWritable;
        bool setGroupId;
    };
    for (const Expected& e : std::initializer_list<Expected> { { "config.ini", true, false }, { "jobs", true, true },
             { "archive", true, true }, { "database", true, true }, { "database/OlmPrintServer.db", true, false },
             { ".", false, false }, { "bin", false, false }, { "bin/create-postgres-db.sh", false, false } }) {
        struct stat st { };
        ASSERT_EQ(::stat(app.filePath(QString::fromLatin1(e.path)).toLocal8Bit().constData(), &st), 0) << e.path;
        EXPECT_EQ(st.st_gid == gid, e.groupWritable) << e.path;
        EXPECT_EQ((st.st_mode & S_IWGRP) != 0 && st.st_gid == gid, e.groupWritable) << e.path;
        EXPECT_EQ((st.st_mode & S_ISGID) != 0, e.setGroupId) << e.path;
        if (e.groupWritable) {
            EXPECT_EQ(st.st_mode & S_IRWXO, 0u) << e.path << ": others may not read the password or the jobs";
        }
    }

    // nobody, with the group only, writes a row: SQLite creates its journal in database/.
    QFile::setPermissions(app.path(), QFile::permissions(app.path()) | QFile::ExeOther | QFile::ReadOther);
    const ProgramRun write = runProgram(QStringLiteral("setpriv"),
        { QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"), QStringLiteral("--groups=%1").arg(gid),
            QStringLiteral("sqlite3"), app.filePath(QStringLiteral("database/OlmPrintServer.db")),
            QStringLiteral("insert into Setor (Setor_Id) values ('GRP')") });
    EXPECT_EQ(write.exitCode, 0) << write.output.toStdString();
    EXPECT_EQ(scalar(app.filePath(QStringLiteral("database/OlmPrintServer.db")),
                  QStringLiteral("select count(*) from Setor where Setor_Id = 'GRP'")),
        QStringLiteral("1"));
}

// olmprint-access.sh runs as root at every installation, over folders the group's members
// write: a member's symbolic links (made as the member) and a hard link (made here as root,
// standing for a system without protected hard links) are named and left alone, and what
// they lead to keeps its owner group and mode; the files and folders of the installation
// still get theirs.
TEST(Install, TheGroupScriptChangesNothingThroughALinkAMemberPlanted)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the script sets nothing up otherwise";
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString app = scratch.filePath(QStringLiteral("app"));
    ASSERT_EQ(installDatabase(app).exitCode, 0);
    for (const char* folder : { "jobs", "archive", "report" })
        QDir(app).mkpath(QLatin1String(folder));
    const QString script = QStringLiteral(OLM_SOURCE_DIR "/scripts/olmprint-access.sh");
    const QString group = QStringLiteral("olmlink%1").arg(::getpid());
    struct GroupGone {
        QString name;
        ~GroupGone() { runProgram(QStringLiteral("groupdel"), { name }); }
    } gone { group };
    ASSERT_EQ(runProgram(QStringLiteral("sh"), { script, app, group }).exitCode, 0);
    const struct group* entry = ::getgrnam(group.toLocal8Bit().constData());
    ASSERT_NE(entry, nullptr);
    const gid_t gid = entry->gr_gid;
    ::chmod(scratch.path().toLocal8Bit().constData(), 0755);
    ::chmod(app.toLocal8Bit().constData(), 0755);

    // root's own file and folder, which the links point at.
    const QString victim = scratch.filePath(QStringLiteral("victim"));
    const QString victimDir = scratch.filePath(QStringLiteral("victim-dir"));
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("root's\n");
    }
    ASSERT_EQ(::chmod(victim.toLocal8Bit().constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(victimDir));
    ASSERT_EQ(::chmod(victimDir.toLocal8Bit().constData(), 0700), 0);

    const QStringList member { QStringLiteral("--reuid=4242"), QStringLiteral("--regid=%1").arg(gid),
        QStringLiteral("--groups=%1").arg(gid), QStringLiteral("ln"), QStringLiteral("-s") };
    for (const auto& [target, name] : { std::pair { victim, "jobs/spoolcap.spq" },
             std::pair { victimDir, "database/journal" }, std::pair { victim, "archive/Impressao_x.csv" } }) {
        const ProgramRun planted
            = runProgram(QStringLiteral("setpriv"), member + QStringList { target, app + u'/' + QLatin1String(name) });
        ASSERT_EQ(planted.exitCode, 0) << name << planted.output.toStdString();
    }
    ASSERT_EQ(
        ::link(victim.toLocal8Bit().constData(), (app + QStringLiteral("/report/hard")).toLocal8Bit().constData()), 0);

    const ProgramRun again = runProgram(QStringLiteral("sh"), { script, app, group });
    EXPECT_EQ(again.exitCode, 0) << again.output.toStdString();
    for (const char* name : { "jobs/spoolcap.spq", "database/journal", "archive/Impressao_x.csv", "report/hard" })
        EXPECT_TRUE(again.output.contains(app + u'/' + QLatin1String(name))) << name << again.output.toStdString();
    for (const auto& [path, mode] : { std::pair { victim, 0600u }, std::pair { victimDir, 0700u } }) {
        struct stat st { };
        ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode) << path.toStdString();
        EXPECT_EQ(st.st_gid, 0u) << path.toStdString();
    }
    struct stat db { };
    ASSERT_EQ(::stat((app + QStringLiteral("/database/OlmPrintServer.db")).toLocal8Bit().constData(), &db), 0);
    EXPECT_EQ(db.st_gid, gid);
    EXPECT_EQ(db.st_mode & 07777, 0660u);
    EXPECT_EQ(modeOf(app + QStringLiteral("/database")), 02770u);
}

// The package keeps the data folders and config.ini outside the application folder and links
// them in: olmprint-access.sh follows such a link only when it is root's and names something
// in a folder only root writes. A link into a folder the group writes (where a member could
// swap what it names) and a link that is not root's are named and left alone.
TEST(Install, TheGroupScriptFollowsOnlyRootsLinksIntoRootsFolders)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the script sets nothing up otherwise";
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    ::chmod(scratch.path().toLocal8Bit().constData(), 0755);
    const QString app = scratch.filePath(QStringLiteral("app"));
    const QString data = scratch.filePath(QStringLiteral("data")); // root's, 0755
    const QString shared = scratch.filePath(QStringLiteral("shared")); // others may write here
    const QString etc = scratch.filePath(QStringLiteral("etc"));
    for (const QString& folder : { app, data, shared, etc })
        ASSERT_TRUE(QDir().mkpath(folder));
    ::chmod(shared.toLocal8Bit().constData(), 0777);
    for (const char* folder : { "jobs", "database", "report" })
        ASSERT_TRUE(QDir(data).mkpath(QLatin1String(folder)));
    ASSERT_TRUE(QDir(shared).mkpath(QStringLiteral("archive")));
    {
        QFile ini(etc + QStringLiteral("/config.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[App]\r\n");
    }
    ::chmod((etc + QStringLiteral("/config.ini")).toLocal8Bit().constData(), 0644);
    auto link = [](const QString& target, const QString& name) {
        return ::symlink(target.toLocal8Bit().constData(), name.toLocal8Bit().constData());
    };
    for (const char* folder : { "jobs", "database" })
        ASSERT_EQ(link(data + u'/' + QLatin1String(folder), app + u'/' + QLatin1String(folder)), 0);
    ASSERT_EQ(link(shared + QStringLiteral("/archive"), app + QStringLiteral("/archive")), 0);
    // Not root's: left alone although its target would be acceptable.
    ASSERT_EQ(link(data + QStringLiteral("/report"), app + QStringLiteral("/report")), 0);
    ASSERT_EQ(::lchown((app + QStringLiteral("/report")).toLocal8Bit().constData(), 4242, 4242), 0);
    ASSERT_EQ(link(etc + QStringLiteral("/config.ini"), app + QStringLiteral("/config.ini")), 0);

    const QString script = QStringLiteral(OLM_SOURCE_DIR "/scripts/olmprint-access.sh");
    const QString group = QStringLiteral("olmpkg%1").arg(::getpid());
    struct GroupGone {
        QString name;
        ~GroupGone() { runProgram(QStringLiteral("groupdel"), { name }); }
    } gone { group };
    const ProgramRun run = runProgram(QStringLiteral("sh"), { script, app, group });
    EXPECT_NE(run.exitCode, 0) << run.output.toStdString();
    const struct group* entry = ::getgrnam(group.toLocal8Bit().constData());
    ASSERT_NE(entry, nullptr);
    const gid_t gid = entry->gr_gid;
    auto gidOf = [](const QString& path) {
        struct stat st { };
        return ::stat(path.toLocal8Bit().constData(), &st) == 0 ? st.st_gid : static_cast<gid_t>(-1);
    };

    for (const char* folder : { "jobs", "database" }) {
        const QString target = data + u'/' + QLatin1String(folder);
        EXPECT_EQ(modeOf(target), 02770u) << folder;
        EXPECT_EQ(gidOf(target), gid) << folder;
    }
    EXPECT_EQ(modeOf(etc + QStringLiteral("/config.ini")), 0660u);
    EXPECT_EQ(gidOf(etc + QStringLiteral("/config.ini")), gid);
    for (const QString& untouched : { shared + QStringLiteral("/archive"), data + QStringLiteral("/report") }) {
        EXPECT_EQ(gidOf(untouched), 0u) << untouched.toStdString();
        EXPECT_EQ(modeOf(untouched) & 02020, 0u) << untouched.toStdString();
    }
    EXPECT_TRUE(run.output.contains(app + QStringLiteral("/archive links to"))) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(app + QStringLiteral("/report is a link that is not root's")))
        << run.output.toStdString();
}

TEST(Install, PostgresScriptCreatesAndSeedsADatabaseAndNeverLoadsOverOne)
{
    QTemporaryDir app;
    ASSERT_TRUE(app.isValid());
    const ProgramRun install = installDatabase(app.path());
    ASSERT_EQ(install.exitCode, 0) << install.output.toStdString();
    const QString script = app.filePath(QStringLiteral("bin/create-postgres-db.sh"));

    auto& server = olm::test::sharedPostgres();
    const QString url = server.url(QStringLiteral("scripted"));
    const QProcessEnvironment env = withPassword(server.password());
    const ProgramRun created = runProgram(script, { server.urlWithoutPassword(QStringLiteral("scripted")) }, env);
    ASSERT_EQ(created.exitCode, 0) << created.output.toStdString();
    EXPECT_FALSE(created.output.contains(server.password())) << created.output.toStdString();
    EXPECT_EQ(scalar(url, QStringLiteral("select Versao_Sistema from Configuracao")), QStringLiteral(OLM_VERSION_TEXT));
    EXPECT_EQ(scalar(url, QStringLiteral("select count(*) from Papel")), QStringLiteral("119"));
    EXPECT_EQ(
        scalar(url, QStringLiteral("select Projeto_Nome from Projeto where Projeto_Id = 1")), QStringLiteral("Padrão"));

    execute(url, QStringLiteral("insert into Setor (Setor_Id) values ('FIN')"));
    const ProgramRun again = runProgram(script, { server.urlWithoutPassword(QStringLiteral("scripted")) }, env);
    EXPECT_NE(again.exitCode, 0) << again.output.toStdString();
    EXPECT_EQ(scalar(url, QStringLiteral("select count(*) from Setor")), QStringLiteral("2"));
    EXPECT_EQ(scalar(url, QStringLiteral("select count(*) from Configuracao")), QStringLiteral("1"));

    // From a source tree the seed has no version yet: the script asks for it.
    const QString sourceScript = QStringLiteral(OLM_SOURCE_DIR "/scripts/create-postgres-db.sh");
    const QString other = server.url(QStringLiteral("from_source"));
    const QString otherShown = server.urlWithoutPassword(QStringLiteral("from_source"));
    const ProgramRun withoutVersion = runProgram(sourceScript, { otherShown }, env);
    EXPECT_NE(withoutVersion.exitCode, 0);
    EXPECT_TRUE(withoutVersion.output.contains(QStringLiteral("--version"))) << withoutVersion.output.toStdString();
    const ProgramRun withVersion
        = runProgram(sourceScript, { QStringLiteral("--version"), QStringLiteral("9.9.9.9"), otherShown }, env);
    ASSERT_EQ(withVersion.exitCode, 0) << withVersion.output.toStdString();
    EXPECT_EQ(scalar(other, QStringLiteral("select Versao_Sistema from Configuracao")), QStringLiteral("9.9.9.9"));
}

// Configuracao holds the SMTP password: once the script has run, only the tables' owner
// reads it, though the database's default privileges hand the other tables to everyone.
TEST(Install, OnPostgresOnlyTheProgramsRoleReadsTheSettings)
{
    auto& server = olm::test::sharedPostgres();
    const QString url = server.createDatabase(QStringLiteral("guarded"), false);
    execute(url,
        QStringLiteral("DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'leitor') THEN "
                       "CREATE ROLE leitor LOGIN PASSWORD 'leitor-senha'; END IF; END $$"));
    execute(url, QStringLiteral("ALTER DEFAULT PRIVILEGES GRANT SELECT ON TABLES TO PUBLIC"));
    execute(url, QStringLiteral("ALTER DEFAULT PRIVILEGES GRANT SELECT, UPDATE ON TABLES TO leitor"));

    const QString script = QStringLiteral(OLM_SOURCE_DIR "/scripts/create-postgres-db.sh");
    const QString shown = server.urlWithoutPassword(QStringLiteral("guarded"));
    const QProcessEnvironment env = withPassword(server.password());
    const ProgramRun created
        = runProgram(script, { QStringLiteral("--version"), QStringLiteral("9.9.9.9"), shown }, env);
    ASSERT_EQ(created.exitCode, 0) << created.output.toStdString();
    execute(url, QStringLiteral("update Configuracao set SMTP_Senha = 'Segr3do'"));

    const QString reader = QStringLiteral("postgresql://leitor:leitor-senha@127.0.0.1:%1/guarded").arg(server.port());
    EXPECT_EQ(scalar(reader, QStringLiteral("select count(*) from Papel")), QStringLiteral("119"))
        << "the default privileges were in force";
    const QString denied = scalar(reader, QStringLiteral("select SMTP_Senha from Configuracao"));
    EXPECT_TRUE(denied.startsWith(QStringLiteral("<failed:"))) << denied.toStdString();
    EXPECT_EQ(scalar(url, QStringLiteral("select SMTP_Senha from Configuracao")), QStringLiteral("Segr3do"));

    // A database made before: the upgrade takes what PUBLIC was given.
    execute(url, QStringLiteral("GRANT SELECT ON Configuracao TO PUBLIC"));
    EXPECT_EQ(scalar(reader, QStringLiteral("select SMTP_Senha from Configuracao")), QStringLiteral("Segr3do"));
    const ProgramRun upgraded
        = runProgram(QStringLiteral("sh"), { QStringLiteral(OLM_SOURCE_DIR "/scripts/upgrade-db.sh"), shown }, env);
    ASSERT_EQ(upgraded.exitCode, 0) << upgraded.output.toStdString();
    EXPECT_TRUE(
        scalar(reader, QStringLiteral("select SMTP_Senha from Configuracao")).startsWith(QStringLiteral("<failed:")));
}

// Every user of the machine reads the command lines of its processes: a URL with a password
// is refused before anything runs, and with PGPASSWORD the password reaches no command line
// of anything the scripts start (a psql in front of the real one writes its arguments down).
TEST(Install, PostgresScriptsNeverPutThePasswordOnACommandLine)
{
    auto& server = olm::test::sharedPostgres();
    const QString realPsql = QStandardPaths::findExecutable(QStringLiteral("psql"));
    ASSERT_FALSE(realPsql.isEmpty()) << "psql is not installed (Debian package postgresql-client)";
    QTemporaryDir spy;
    ASSERT_TRUE(spy.isValid());
    const QString argvLog = spy.filePath(QStringLiteral("argv.log"));
    {
        QFile wrapper(spy.filePath(QStringLiteral("psql")));
        ASSERT_TRUE(wrapper.open(QIODevice::WriteOnly));
        wrapper.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" >> '%1'\nexec '%2' \"$@\"\n")
                          .arg(argvLog, realPsql)
                          .toUtf8());
        wrapper.close();
        wrapper.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QProcessEnvironment spied = QProcessEnvironment::systemEnvironment();
    spied.insert(QStringLiteral("PATH"), spy.path() + u':' + spied.value(QStringLiteral("PATH")));
    spied.remove(QStringLiteral("PGPASSWORD"));
    const QString create = QStringLiteral(OLM_SOURCE_DIR "/scripts/create-postgres-db.sh");
    const QString upgrade = QStringLiteral(OLM_SOURCE_DIR "/scripts/upgrade-db.sh");
    const QStringList version { QStringLiteral("--version"), QStringLiteral("9.9.9.9") };
    const QString secret = server.password();
    const QString plain = server.urlWithoutPassword(QStringLiteral("argv_guard"));

    for (const QString& url : { server.url(QStringLiteral("argv_guard")), plain + QStringLiteral("?password=") + secret,
             plain + QStringLiteral("?sslmode=disable&password=") + secret }) {
        for (const QStringList& command :
            { QStringList { create } + version + QStringList { url }, { upgrade, url } }) {
            SCOPED_TRACE(command.join(u' ').toStdString());
            const ProgramRun refused = runProgram(QStringLiteral("sh"), command, spied);
            EXPECT_EQ(refused.exitCode, 2) << refused.output.toStdString();
            EXPECT_TRUE(refused.output.contains(QStringLiteral("PGPASSWORD"))) << refused.output.toStdString();
            EXPECT_TRUE(refused.output.contains(QStringLiteral(".pgpass"))) << refused.output.toStdString();
        }
    }
    EXPECT_FALSE(QFile::exists(argvLog)) << "psql ran for a refused URL";

    QProcessEnvironment withSecret = spied;
    withSecret.insert(QStringLiteral("PGPASSWORD"), secret);
    const ProgramRun created
        = runProgram(QStringLiteral("sh"), QStringList { create } + version + QStringList { plain }, withSecret);
    ASSERT_EQ(created.exitCode, 0) << created.output.toStdString();
    const ProgramRun upgraded = runProgram(QStringLiteral("sh"), { upgrade, plain }, withSecret);
    ASSERT_EQ(upgraded.exitCode, 0) << upgraded.output.toStdString();
    EXPECT_EQ(
        scalar(server.url(QStringLiteral("argv_guard")), QStringLiteral("select Versao_Sistema from Configuracao")),
        QStringLiteral("9.9.9.9"));

    const QStringList argv = linesOf(argvLog);
    EXPECT_GE(argv.count(spy.filePath(QStringLiteral("psql"))), 3) << argv.join(u'\n').toStdString();
    for (const QString& arg : argv)
        EXPECT_FALSE(arg.contains(secret)) << arg.toStdString();

    // Without the password nothing is asked for (no terminal) and psql says what it missed.
    const ProgramRun without = runProgram(QStringLiteral("sh"), { upgrade, plain }, spied);
    EXPECT_NE(without.exitCode, 0);
    EXPECT_TRUE(without.output.contains(QStringLiteral("password"))) << without.output.toStdString();
}

} // namespace
