#include "report_fixture.h"

#include "language_context.h"
#include "sql_values.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace olm::test {

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

void copyFile(const QString& from, const QString& to)
{
    QDir().mkpath(QFileInfo(to).absolutePath());
    QFile::remove(to);
    if (!QFile::copy(from, to))
        throw std::runtime_error("cannot copy " + from.toStdString());
}

QString run(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << process.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

ReportDatabase::ReportDatabase(Engine engine)
    : m_database(std::make_unique<TestDatabase>(engine))
{
    TestDatabase& d = *m_database;
    d.exec(s("insert into Setor (Setor_Id) values ('FIN')"));
    d.exec(s("insert into Projeto (Projeto_Codigo, Projeto_Nome) values ('P-02', 'Obra Centro')"));
    const QString user = s("insert into Usuario (Usuario_id, Usuario_Nome, Setor_id, Projeto_Id, Usuario_Ativo) "
                           "values (?, ?, ?, ?, 'S')");
    d.exec(user, { s("ana"), s("Ana Lima"), s("FIN"), 2 });
    d.exec(user, { s("bia"), s("Bia Souza"), s("ADM"), 0 });
    const QString price
        = s("insert into CustoImpressao (Print_Name, dmPaperSize, Custo_Mono, Custo_Color) values (?, ?, ?, ?)");
    d.exec(price, { s("hp"), 9, s("0.20"), s("0.25") });
    d.exec(price, { s("hp"), 1, s("0.10"), QVariant() });
    d.exec(price, { s("laser"), 9, s("1234.5678"), s("2000") });
    // A paper name longer than the 30 characters a report shows.
    d.exec(s("update Papel set PaperName = ? where dmPaperSize = 1"), { QString(kLongPaperName) + s(" bandeja 2") });

    job(QDate(2024, 3, 4), "ana", "hp", 9, "N", 5, 2);
    job(QDate(2024, 3, 5), "ana", "hp", 9, "S", 3, 2);
    job(QDate(2024, 3, 5), "ana", "hp", 1, "S", 4, 2);
    job(QDate(2024, 3, 6), "bia", "hp", 9, "s", 2, 0);
    job(QDate(2024, 3, 6), "zeca", "noprice", 9, "N", 7, 1);
    job(QDate(2024, 3, 7), "ana", "laser", 9, "N", 3, 2);
    job(QDate(2024, 3, 7), "bia", "hp", 999, "N", 5, 0);
    job(QDate(2024, 3, 8), "ana", "hp", 9, "S", 1, 2);
}

void ReportDatabase::job(
    QDate day, const char* user, const char* printer, int paper, const char* colour, int pages, int project)
{
    m_database->exec(s("insert into Impressao (Print_Name, Print_Drive, Print_Data, Print_Hora, Usuario_Id, "
                       "Print_Pages, Print_Document, Computer_Id, dmPaperSize, Print_Color, Print_Duplex, "
                       "Print_PaperLength, Print_PaperWidth, Projeto_Id) "
                       "values (?, 'driver', ?, ?, ?, ?, ?, 'pc1', ?, ?, 'N', 2970, 2100, ?)"),
        { s(printer), sqlDate(day), sqlDateTime(QDateTime(day, QTime(9, 15, 30))), s(user), pages,
            QStringLiteral("doc-%1-%2.pdf").arg(s(user)).arg(pages), paper, s(colour), project });
}

ReportFolder::ReportFolder(const QString& language)
{
    const QString source = QStringLiteral(OLM_SOURCE_DIR "/data/");
    copyFile(source + QStringLiteral("report/OlmPrintServer_report.rav"), projectFile());
    for (const QString& lang : { QStringLiteral("pt_BR"), QStringLiteral("en"), QStringLiteral("es") }) {
        for (const QString& file : { QStringLiteral("Report_%1.lpu"), QStringLiteral("Default_%1.lpu") }) {
            const QString name = file.arg(lang);
            copyFile(source + QStringLiteral("language/") + name, path(QStringLiteral("language/") + name));
        }
    }
    i18n::setAppFolder(m_dir.path());
    setLanguage(language);
}

ReportFolder::~ReportFolder()
{
    i18n::setAppFolder(QString());
    i18n::setLanguage(QString());
}

QString ReportFolder::path(const QString& relative) const
{
    return QDir(m_dir.path()).filePath(relative);
}

void ReportFolder::setLanguage(const QString& language)
{
    i18n::setLanguage(language);
}

void ReportFolder::writeFile(const QString& relative, const QByteArray& bytes) const
{
    QDir().mkpath(QFileInfo(path(relative)).absolutePath());
    QFile file(path(relative));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + relative.toStdString());
}

void installReportData(const QString& appFolder)
{
    const QString source = QStringLiteral(OLM_SOURCE_DIR "/data/");
    QStringList files { QStringLiteral("report/OlmPrintServer_report.rav") };
    for (const QString& lang : { QStringLiteral("pt_BR"), QStringLiteral("en"), QStringLiteral("es") })
        files << QStringLiteral("language/Default_%1.lpu").arg(lang)
              << QStringLiteral("language/Report_%1.lpu").arg(lang)
              << QStringLiteral("language/%1/frmPeriodo.lpu").arg(lang);
    for (const QString& file : files)
        copyFile(source + file, QDir(appFolder).filePath(file));
}

QString pdfText(const QString& pdfPath)
{
    return run(QStringLiteral("pdftotext"), { QStringLiteral("-layout"), pdfPath, QStringLiteral("-") });
}

int pdfPages(const QString& pdfPath)
{
    const QString info = run(QStringLiteral("pdfinfo"), { pdfPath });
    const auto match = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

QStringList linesWith(const QString& text, const QStringList& parts)
{
    QStringList found;
    for (const QString& line : text.split(u'\n')) {
        bool all = true;
        for (const QString& part : parts)
            all = all && line.contains(part);
        if (all)
            found << line;
    }
    return found;
}

} // namespace olm::test
