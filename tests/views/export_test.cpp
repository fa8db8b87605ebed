// The spreadsheet export of the period views: the writers on their own (encoding, fields
// a spreadsheet would take for formulas), a SYLK golden file from a filtered period view on
// both engines, and all three formats read back by gnumeric's ssconvert and by openpyxl.

#include "fake_dialogs.h"
#include "job_filter.h"
#include "job_fixture.h"
#include "period_jobs_page.h"
#include "sheet_writers.h"
#include "user_jobs_page.h"

#include <QBuffer>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <optional>

namespace olm::test {
namespace {

// A table given cell by cell.
class TableSheet : public SheetSource {
public:
    QStringList titles;
    QList<QList<SheetCell>> rows;

    int columnCount() const override { return static_cast<int>(titles.size()); }
    QString title(int column) const override { return titles[column]; }
    int width(int) const override { return 10; }
    int rowCount() const override { return static_cast<int>(rows.size()); }
    SheetCell cell(int row, int column) const override { return rows[row][column]; }
};

SheetCell text(const QString& value)
{
    SheetCell c;
    c.kind = SheetCell::Kind::Text;
    c.text = value;
    return c;
}

SheetCell number(double value, int decimals = 0)
{
    SheetCell c;
    c.kind = SheetCell::Kind::Number;
    c.number = value;
    c.decimals = decimals;
    return c;
}

QByteArray written(void (*writer)(const SheetSource&, QIODevice&), const SheetSource& sheet)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    writer(sheet, buffer);
    return buffer.data();
}

TEST(SheetWriters, Windows1252KeepsWhatItHasAndMarksTheRest)
{
    const struct {
        const char* text;
        QByteArray bytes;
    } cases[] = {
        { "Relatório ção", QByteArray("Relat\xF3rio \xE7\xE3o") },
        { "€ – “x” ™ Ÿ", QByteArray("\x80 \x96 \x93x\x94 \x99 \x9F") }, { "日本", QByteArray("??") },
        { "a😀b", QByteArray("a?b") }, // one mark for a character outside the basic plane
        { "\u0081", QByteArray("?") }, // a control code Windows-1252 leaves out
    };
    for (const auto& c : cases)
        EXPECT_EQ(toWindows1252(QString::fromUtf8(c.text)), c.bytes) << c.text;
}

TEST(SheetWriters, SylkAndCsvWriteEachCellTheirWay)
{
    TableSheet sheet;
    sheet.titles = { "Documento", "Páginas", "Custo" };
    sheet.rows = {
        { text("a;b \"c\"\r\nd"), number(3), number(0.7525, 2) },
        { text("=SUM(A1)"), SheetCell(), number(-2.5, 2) },
        { text("+1"), number(1234567), number(0, 2) },
        { text("@x"), number(0), number(0.1, 2) },
        { text("-y"), number(1), number(1, 2) },
    };
    const QByteArray sylk = written(writeSylk, sheet);
    EXPECT_TRUE(sylk.startsWith("ID;P"));
    EXPECT_TRUE(sylk.endsWith("\r\nE\r\n"));
    EXPECT_TRUE(sylk.contains("C;Y1;X2;K\"P\xE1ginas\"\r\n"));
    EXPECT_TRUE(sylk.contains("C;Y2;X1;K\"a;;b \"c\" d\"\r\n")) << sylk.toStdString();
    EXPECT_TRUE(sylk.contains("C;Y2;X3;K0.7525\r\n"));
    EXPECT_FALSE(sylk.contains("C;Y3;X2;")); // an empty cell has no record
    EXPECT_TRUE(sylk.contains("C;Y3;X3;K-2.5\r\n"));
    EXPECT_TRUE(sylk.contains("C;Y4;X2;K1234567\r\n"));
    EXPECT_TRUE(sylk.contains("C;Y5;X3;K0.1\r\n"));
    // A SYLK constant is never a formula: texts go as they are.
    EXPECT_TRUE(sylk.contains("C;Y3;X1;K\"=SUM(A1)\"\r\n"));
    for (const QByteArray& record : sylk.split('\n'))
        EXPECT_TRUE(record.isEmpty() || record.endsWith('\r')) << record.toStdString();

    const QByteArray csv = written(writeCsv, sheet);
    EXPECT_EQ(QString::fromUtf8(csv),
        QString::fromUtf8("\xEF\xBB\xBF"
                          "Documento;Páginas;Custo\r\n"
                          "\"a;b \"\"c\"\"\r\nd\";3;\"0,7525\"\r\n"
                          "'=SUM(A1);;\"-2,5\"\r\n"
                          "'+1;1234567;0\r\n"
                          "'@x;0;\"0,1\"\r\n"
                          "'-y;1;1\r\n"));
}

class Export : public JobDatabase {
protected:
    void SetUp() override
    {
        JobDatabase::SetUp();
        ASSERT_TRUE(m_folder.isValid());
        // The group's report folder, which exports go to when the account may write it.
        ASSERT_TRUE(QDir(m_folder.path()).mkdir(QStringLiteral("report")));
        const QDate day(2024, 3, 5);
        addJob({ .day = day, .time = QTime(9, 15), .document = QStringLiteral("Relatório; final \"v2\"") });
        addJob({ .day = day,
            .time = QTime(9, 30),
            .paper = 1,
            .pages = 4,
            .document = QStringLiteral("Orçamento\r\nlinha 2 – € 日本") });
        addJob({ .day = day,
            .time = QTime(10, 0),
            .user = QStringLiteral("bruno"),
            .pages = 2,
            .document = QStringLiteral("fora do filtro") });
        addJob({ .day = day,
            .time = QTime(11, 5),
            .printer = QStringLiteral("laser"),
            .color = QStringLiteral("S"),
            .pages = 3,
            .delivered = QStringLiteral("S"),
            .document = QStringLiteral("=HYPERLINK(\"http://x\")") });
        addJob({ .day = QDate(2024, 3, 6), .time = QTime(8, 0), .document = QStringLiteral("outro dia") });
    }

    QString appFolder() const { return m_folder.path() + u'/'; }
    QString reportFolder() const { return appFolder() + QStringLiteral("report/"); }

    // The period view of 5 March with the user filter "ana", its second row current.
    std::unique_ptr<PeriodJobsPage> periodPage(FakeDialogs& dialogs)
    {
        auto page = std::make_unique<PeriodJobsPage>(connectionName(), dialogs, nullptr, layoutFile());
        page->setExportFolder(appFolder(), [this](const QString& path) { opened << path; });
        page->findChild<QDateEdit*>(QStringLiteral("wwdatai"))->setDate(QDate(2024, 3, 5));
        page->findChild<QDateEdit*>(QStringLiteral("wwdataf"))->setDate(QDate(2024, 3, 5));
        page->refresh();
        EXPECT_TRUE(waitLoaded(*page->model()));
        FilterCriterion user;
        user.column = page->model()->columnOf(QStringLiteral("Usuario_Id"));
        user.value = QStringLiteral("ana");
        user.match = MatchType::Exact;
        QString error;
        const auto filter = JobFilter::compile(*page->model(), { user }, &error);
        EXPECT_TRUE(filter) << error.toStdString();
        page->model()->setFilter(*filter);
        page->setCurrentRow(1);
        return page;
    }

    QStringList opened;

private:
    QTemporaryDir m_folder;
};

QByteArray readAll(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

TEST_P(Export, PeriodViewWritesTheSylkFileOfTheFilteredRowsAndOpensIt)
{
    FakeDialogs dialogs;
    auto page = periodPage(dialogs);
    ASSERT_EQ(page->model()->rowCount(), 3);
    page->SpeedButton6Click();
    const QString path = reportFolder() + QStringLiteral("OlmPrintServer_Periodo.xls");
    EXPECT_EQ(opened, QStringList { path });
    // The user is told where it went.
    ASSERT_EQ(dialogs.prompts.size(), 1);
    EXPECT_EQ(dialogs.prompts[0].kind, DialogKind::Information);
    EXPECT_TRUE(dialogs.prompts[0].text.contains(path)) << dialogs.prompts[0].text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(appFolder() + QStringLiteral("OlmPrintServer_Periodo.xls")));
    EXPECT_EQ(page->currentRow(), 1);

    const QByteArray golden = QStringLiteral(OLM_TEST_DATA_DIR "/period_jobs.slk").toUtf8();
    if (qEnvironmentVariableIsSet("OLM_WRITE_GOLDEN")) {
        QFile out(QString::fromUtf8(golden));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(readAll(path));
    }
    EXPECT_EQ(readAll(path), readAll(QString::fromUtf8(golden)));
}

TEST_P(Export, ExportFollowsTheGridsColumnOrderAndTitles)
{
    FakeDialogs dialogs;
    auto page = periodPage(dialogs);
    auto* grid = page->findChild<QTableView*>(QStringLiteral("wwDBGrid2"));
    ASSERT_TRUE(grid);
    // Custo moved to the front, Documento retitled.
    QHeaderView* header = grid->horizontalHeader();
    header->moveSection(header->visualIndex(page->model()->columnOf(QStringLiteral("calc_Custo"))), 0);
    page->model()->setDisplayLabel(QStringLiteral("Print_Document"), QStringLiteral("Arquivo"));
    page->exportAs(SheetFormat::Csv);
    const QByteArray bytes = readAll(reportFolder() + QStringLiteral("OlmPrintServer_Periodo.csv"));
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    const QString csv = QString::fromUtf8(bytes.mid(3));
    EXPECT_TRUE(csv.startsWith(QStringLiteral("Custo;Data;Hora;Arquivo;Usuário;Páginas;"))) << csv.toStdString();
    // The job of 4 Letter pages at 0.10: its cost leads its line.
    EXPECT_TRUE(
        csv.contains(QStringLiteral("\r\n\"0,4\";05/03/2024;09:30:00;\"Orçamento\r\nlinha 2 – € 日本\";ana;4;")))
        << csv.toStdString();
}

TEST_P(Export, UserViewWritesBelowReportAndNamesAFileItCannotWrite)
{
    FakeDialogs dialogs;
    UserJobsPage page(connectionName(), dialogs, nullptr, layoutFile());
    page.setExportFolder(appFolder(), [this](const QString& path) { opened << path; });
    const QString path = reportFolder() + QStringLiteral("OlmPrintServer_Report.xls");
    EXPECT_EQ(page.exportPath(SheetFormat::Sylk), path);
    EXPECT_EQ(page.exportPath(SheetFormat::Xlsx), reportFolder() + QStringLiteral("OlmPrintServer_Report.xlsx"));

    // A folder where the file should be: the error names the file, nothing is opened, and
    // nothing of the attempt stays behind.
    for (SheetFormat format : { SheetFormat::Sylk, SheetFormat::Csv, SheetFormat::Xlsx }) {
        ASSERT_TRUE(QDir().mkpath(page.exportPath(format)));
        dialogs.prompts.clear();
        page.exportAs(format);
        ASSERT_EQ(dialogs.prompts.size(), 1);
        EXPECT_EQ(dialogs.prompts[0].kind, DialogKind::Error);
        EXPECT_TRUE(dialogs.prompts[0].text.contains(page.exportPath(format))) << dialogs.prompts[0].text.toStdString();
        ASSERT_TRUE(QDir(page.exportPath(format)).removeRecursively());
    }
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(QDir(reportFolder()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

    // An empty view: the titles alone.
    dialogs.prompts.clear();
    page.SpeedButton4Click();
    EXPECT_EQ(opened, QStringList { path });
    const QByteArray sylk = readAll(path);
    EXPECT_TRUE(sylk.contains("C;Y1;X14;K\"Projeto\"\r\n"));
    EXPECT_FALSE(sylk.contains("C;Y2;"));
    ASSERT_EQ(dialogs.prompts.size(), 1);
    EXPECT_EQ(dialogs.prompts[0].kind, DialogKind::Information);
}

// Another member of the group plants links at the names the exports use: the export
// replaces the name, and what the links point at keeps its content.
TEST_P(Export, LinksPlantedAtTheFileNamesAreReplacedNeverFollowed)
{
    FakeDialogs dialogs;
    auto page = periodPage(dialogs);
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    int n = 0;
    for (SheetFormat format : { SheetFormat::Sylk, SheetFormat::Csv, SheetFormat::Xlsx }) {
        for (bool hard : { false, true }) {
            SCOPED_TRACE(page->exportPath(format).toStdString() + (hard ? " (hard link)" : " (symbolic link)"));
            const QString victim = elsewhere.filePath(QStringLiteral("victim%1").arg(++n));
            {
                QFile file(victim);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write("do not touch\n");
            }
            const QString name = page->exportPath(format);
            QFile::remove(name);
            std::error_code linked;
            if (hard)
                std::filesystem::create_hard_link(victim.toStdString(), name.toStdString(), linked);
            else
                std::filesystem::create_symlink(victim.toStdString(), name.toStdString(), linked);
            ASSERT_FALSE(linked) << linked.message();
            dialogs.prompts.clear();
            page->exportAs(format);
            ASSERT_EQ(dialogs.prompts.size(), 1);
            EXPECT_EQ(dialogs.prompts[0].kind, DialogKind::Information) << dialogs.prompts[0].text.toStdString();
            EXPECT_EQ(readAll(victim), "do not touch\n");
            const QFileInfo written(name);
            EXPECT_FALSE(written.isSymLink());
            EXPECT_TRUE(written.isFile());
            EXPECT_GT(written.size(), 100);
            // The export is the user's own file.
            EXPECT_EQ(
                written.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                QFile::Permissions());
        }
    }
    EXPECT_EQ(QDir(reportFolder()).entryList(QDir::Files | QDir::Hidden).size(), 3)
        << "no temporary file stays beside the exports";
}

// Cells of a file read back by the helper script: through ssconvert, or openpyxl alone.
QJsonArray readBack(const QString& path, bool viaSsconvert)
{
    QStringList args { QStringLiteral(OLM_READ_SHEET), path };
    if (viaSsconvert)
        args << QStringLiteral("--ssconvert") << QStringLiteral(OLM_SSCONVERT);
    QProcess reader;
    reader.start(QStringLiteral(OLM_PYTHON), args);
    EXPECT_TRUE(reader.waitForFinished(60000));
    EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(reader.readAllStandardOutput(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return doc.array();
}

TEST_P(Export, EveryFormatReadsBackInSpreadsheetPrograms)
{
    FakeDialogs dialogs;
    auto page = periodPage(dialogs);
    for (SheetFormat format : { SheetFormat::Sylk, SheetFormat::Csv, SheetFormat::Xlsx })
        page->exportAs(format);
    ASSERT_EQ(dialogs.prompts.size(), 3);
    for (const auto& prompt : dialogs.prompts)
        EXPECT_EQ(prompt.kind, DialogKind::Information) << prompt.text.toStdString();
    ASSERT_EQ(opened.size(), 3);

    struct Reading {
        QString file;
        bool viaSsconvert;
    };
    const QList<Reading> readings {
        { page->exportPath(SheetFormat::Sylk), true },
        { page->exportPath(SheetFormat::Csv), true },
        { page->exportPath(SheetFormat::Xlsx), true },
        { page->exportPath(SheetFormat::Xlsx), false },
    };
    for (const Reading& r : readings) {
        SCOPED_TRACE(r.file.toStdString() + (r.viaSsconvert ? " via ssconvert" : " by openpyxl"));
        const QJsonArray rows = readBack(r.file, r.viaSsconvert);
        ASSERT_EQ(rows.size(), 4); // titles and the three rows of "ana"
        const QJsonArray titles = rows[0].toArray();
        ASSERT_EQ(titles.size(), 14);
        EXPECT_EQ(titles[0].toString(), "Data");
        EXPECT_EQ(titles[3].toString(), "Usuário");
        EXPECT_EQ(titles[6].toString(), "Custo");
        // Newest first: the 11:05 job, then 09:30, then 09:15.
        const QJsonArray first = rows[3].toArray();
        EXPECT_EQ(first[2].toString(), "Relatório; final \"v2\"");
        EXPECT_EQ(first[3].toString(), "ana");
        EXPECT_EQ(first[4].toDouble(), 1); // pages, a number
        EXPECT_DOUBLE_EQ(first[6].toDouble(), 0.2); // cost, a number
        const QJsonArray second = rows[2].toArray();
        EXPECT_DOUBLE_EQ(second[6].toDouble(), 0.4);
        const QString document = second[2].toString();
        EXPECT_TRUE(document.startsWith(QStringLiteral("Orçamento"))) << document.toStdString();
        const QJsonArray third = rows[1].toArray();
        // The formula-like name stays a text in every format.
        EXPECT_EQ(third[2].toString(), "=HYPERLINK(\"http://x\")");
        EXPECT_DOUBLE_EQ(third[6].toDouble(), 0); // no price row for "laser": 0 (calc_Custo)
        EXPECT_EQ(third[12].toDouble(), page->model()->printIdAt(0));
        if (r.file.endsWith(QLatin1String(".xlsx"))) {
            // Real dates and times.
            EXPECT_EQ(first[0].toObject().value("date").toString(), "2024-03-05");
            EXPECT_EQ(first[1].toObject().value("time").toString(), "09:15:00");
            // A line break is the spreadsheet's own, LF.
            EXPECT_EQ(document, QStringLiteral("Orçamento\nlinha 2 – € 日本"));
        } else if (r.file.endsWith(QLatin1String(".xls"))) {
            EXPECT_EQ(first[0].toString(), "05/03/2024");
            EXPECT_EQ(first[1].toString(), "09:15:00");
            // Windows-1252 keeps the accents; a line break is a blank; what it lacks is "?".
            EXPECT_TRUE(document.startsWith(QStringLiteral("Orçamento linha 2 "))) << document.toStdString();
            EXPECT_TRUE(document.endsWith(QStringLiteral(" ??"))) << document.toStdString();
        } else {
            EXPECT_EQ(document, QStringLiteral("Orçamento\nlinha 2 – € 日本"));
        }
    }
}

// Names a printing user chose, each through every format and back through a spreadsheet
// program: each one reads back as the text it was, none is computed.
TEST_P(Export, HostileDocumentNamesStayTextInEveryFormat)
{
    const QDate day(2024, 3, 7);
    const QStringList hostile { QStringLiteral("=2+3"), QStringLiteral("=HYPERLINK(\"http://x\",\"y\")"),
        QStringLiteral("+1"), QStringLiteral("-1+1"), QStringLiteral("@SUM(A1)"), QStringLiteral("\t=1"),
        QStringLiteral("\r=1"), QStringLiteral("a;b"), QStringLiteral("a,b"), QStringLiteral("\"q\""),
        QStringLiteral("a|b"), QStringLiteral("'marcado") };
    for (int i = 0; i < hostile.size(); ++i)
        addJob({ .day = day, .time = QTime(8, i), .document = hostile[i] });

    FakeDialogs dialogs;
    PeriodJobsPage page(connectionName(), dialogs, nullptr, layoutFile());
    page.setExportFolder(appFolder(), [this](const QString& path) { opened << path; });
    page.findChild<QDateEdit*>(QStringLiteral("wwdatai"))->setDate(day);
    page.findChild<QDateEdit*>(QStringLiteral("wwdataf"))->setDate(day);
    page.refresh();
    ASSERT_TRUE(waitLoaded(*page.model()));
    ASSERT_EQ(page.model()->rowCount(), hostile.size());

    for (SheetFormat format : { SheetFormat::Sylk, SheetFormat::Csv, SheetFormat::Xlsx }) {
        page.exportAs(format);
        const QString file = page.exportPath(format);
        for (bool viaSsconvert : { true, false }) {
            if (!viaSsconvert && format != SheetFormat::Xlsx)
                continue;
            SCOPED_TRACE(file.toStdString() + (viaSsconvert ? " via ssconvert" : " by openpyxl"));
            const QJsonArray rows = readBack(file, viaSsconvert);
            ASSERT_EQ(rows.size(), hostile.size() + 1);
            const int column = static_cast<int>(rows[0].toArray().toVariantList().indexOf(QStringLiteral("Documento")));
            ASSERT_GE(column, 0);
            QStringList read;
            for (qsizetype r = 1; r < rows.size(); ++r) {
                const QJsonValue cell = rows[r].toArray()[column];
                EXPECT_TRUE(cell.isString()) << "computed: " << QJsonDocument(rows[r].toArray()).toJson().toStdString();
                read << cell.toString();
            }
            QStringList expected;
            for (QString name : hostile) {
                // SYLK has no line breaks in a cell (a blank instead); XLSX keeps LF alone.
                if (format == SheetFormat::Sylk)
                    name.replace(u'\r', u' ');
                else if (format == SheetFormat::Xlsx)
                    name.replace(u'\r', u'\n');
                expected << name;
            }
            if (format == SheetFormat::Csv) {
                // The spreadsheet reads a lone CR inside a field as a line break.
                for (QString& name : read)
                    name.replace(u'\n', u'\r');
            }
            read.sort();
            expected.sort();
            EXPECT_EQ(read, expected);
        }
    }
}

// What the export buttons and the chart save did under another account.
struct AccountRun {
    QString what, path;
    QStringList opened;
    QList<std::pair<int, QString>> told;
};

QList<AccountRun> runAsAccount(const QString& appFolder, int uid, std::optional<int> group, const QString& home)
{
    QStringList args { QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(group.value_or(uid)) };
    args << (group ? QStringLiteral("--groups=%1").arg(*group) : QStringLiteral("--clear-groups"));
    args << QStringLiteral("--") << QStringLiteral(OLM_EXPORT_CHILD) << appFolder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    for (const char* name : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME" })
        env.remove(QString::fromLatin1(name));
    // Its own, inside the home, so that nothing of the run stays in the shared /tmp.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QStringLiteral(OLM_SETPRIV), args);
    EXPECT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    QList<AccountRun> runs;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        AccountRun run { o.value("what").toString(), o.value("path").toString(), {}, {} };
        for (const QJsonValue& v : o.value("opened").toArray())
            run.opened << v.toString();
        for (const QJsonValue& v : o.value("told").toArray())
            run.told << std::pair { v.toObject().value("kind").toInt(), v.toObject().value("text").toString() };
        runs << run;
    }
    EXPECT_EQ(runs.size(), 5);
    return runs;
}

// The files a desktop user asks for go where that user may write: the group's report folder
// for a member of the group, the user's own documents for anyone else; never the
// application folder, which is root's. The user is told where each went.
TEST(ExportPlace, FilesGoWhereTheAccountMayWriteAndTheUserIsTold)
{
    constexpr int kGroup = 4242;
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QString app = base.filePath(QStringLiteral("app"));
    const QString report = app + QStringLiteral("/report");
    ASSERT_TRUE(QDir().mkpath(report));
    const auto mode = [](const QString& path, const char* octal) {
        ASSERT_EQ(QProcess::execute(QStringLiteral("chmod"), { QString::fromLatin1(octal), path }), 0);
    };
    mode(base.path(), "0755");
    mode(app, "0755");
    // As the installation leaves it: the group's, set-gid, nothing for others.
    ASSERT_EQ(QProcess::execute(QStringLiteral("chown"), { QStringLiteral("root:%1").arg(kGroup), report }), 0);
    mode(report, "2770");

    struct Account {
        const char* name;
        int uid;
        std::optional<int> group;
        bool writesReport;
    } const accounts[] = {
        { "member", 4242, kGroup, true },
        { "outsider", 4343, std::nullopt, false },
    };
    for (const Account& account : accounts) {
        SCOPED_TRACE(account.name);
        const QString home = base.filePath(QString::fromLatin1(account.name));
        ASSERT_TRUE(QDir().mkpath(home));
        ASSERT_EQ(QProcess::execute(QStringLiteral("chown"), { QString::number(account.uid), home }), 0);
        mode(home, "0700");
        const QString folder = account.writesReport ? report + u'/' : home + QStringLiteral("/Documents/");
        for (const AccountRun& run : runAsAccount(app + u'/', account.uid, account.group, home)) {
            SCOPED_TRACE(run.what.toStdString());
            EXPECT_TRUE(run.path.startsWith(folder)) << run.path.toStdString();
            EXPECT_EQ(run.opened, QStringList { run.path });
            ASSERT_EQ(run.told.size(), 1);
            EXPECT_EQ(run.told[0].first, static_cast<int>(DialogKind::Information)) << run.told[0].second.toStdString();
            EXPECT_TRUE(run.told[0].second.contains(run.path)) << run.told[0].second.toStdString();
            const QFileInfo file(run.path);
            EXPECT_TRUE(file.isFile());
            EXPECT_EQ(file.ownerId(), static_cast<uint>(account.uid));
        }
    }
    // Nothing in the application folder itself, and the outsider's files not in the group's.
    EXPECT_EQ(QDir(app).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { QStringLiteral("report") });
    for (const QFileInfo& file : QDir(report).entryInfoList(QDir::Files | QDir::Hidden))
        EXPECT_EQ(file.ownerId(), 4242u) << file.fileName().toStdString();
    EXPECT_EQ(QDir(report).entryList(QDir::Files | QDir::Hidden).size(), 5);
}

INSTANTIATE_TEST_SUITE_P(Engines, Export, ::testing::Values(Engine::SQLite, Engine::PostgreSQL), engineParamName);

} // namespace
} // namespace olm::test
