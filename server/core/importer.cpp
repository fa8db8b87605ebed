#include "importer.h"

#include "olm_record.h"
#include "profile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>

namespace olm {

namespace {

QStringList splitLines(const QString& text)
{
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\n|\r"));
    QStringList lines = text.split(lineEnd);
    // A last line end does not start another line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

Importer::Importer(JobStore& store, QString rejectsFile, std::function<QDateTime()> clock)
    : m_store(store)
    , m_rejectsFile(std::move(rejectsFile))
    , m_clock(std::move(clock))
{
}

ImportResult Importer::Importacao(const QString& copyPath)
{
    QFile file(copyPath);
    if (!file.open(QIODevice::ReadOnly))
        throw ImportFileError(
            QStringLiteral("Não foi possível abrir %1: %2").arg(copyPath, file.errorString()).toStdString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw ImportFileError(
            QStringLiteral("Não foi possível ler %1: %2").arg(copyPath, file.errorString()).toStdString());
    const QString batchKey = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());

    // The collector writes the spooler's texts as they come: UTF-8 here, the ANSI code page
    // on Windows.
    const QStringList lines = splitLines(QString::fromStdString(decodeProfileText(bytes.toStdString())));
    const auto projects = m_store.projectsByUser();
    const QDateTime now = m_clock();

    ImportResult result;
    QList<JobRow> rows;
    QStringList rejects;
    for (const auto& line : lines) {
        if (line.trimmed().isEmpty())
            continue; // an empty line carries no job
        QString reason;
        auto record = parseJobLine(line, &reason);
        if (!record) {
            rejects << reason << line;
            continue;
        }
        JobRow row = jobRowFor(*record, now);
        // The user row holds the name as the job row stores it, cut to its column.
        fitToColumns(row);
        row.Projeto_Id = projects.value(row.Usuario_Id.toLower(), 1);
        rows << row;
    }
    result.rejected = static_cast<int>(rejects.size() / 2);
    // A copy without a job (empty, blank or all set aside) writes nothing that could be
    // doubled, so it is not remembered either: every empty copy has the same hash.
    if (!rows.isEmpty()) {
        if (m_store.insertBatch(batchKey.toLatin1(), static_cast<int>(lines.size()), rows))
            result.imported = static_cast<int>(rows.size());
        else
            result.alreadyImported = true;
    }
    setAside(batchKey, rejects);
    return result;
}

void Importer::setAside(const QString& batchKey, const QStringList& rejects)
{
    if (rejects.isEmpty())
        return;
    QFile file(m_rejectsFile);
    // A copy imported before but not deleted has its rejected lines in the file already.
    if (file.open(QIODevice::ReadOnly) && file.readAll().contains(batchKey.toLatin1()))
        return;
    file.close();
    QByteArray out;
    const QString stamp = m_clock().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    for (qsizetype i = 0; i + 1 < rejects.size(); i += 2) {
        out += QStringLiteral("# %1 lote %2: %3\r\n").arg(stamp, batchKey, rejects[i]).toUtf8();
        out += rejects[i + 1].toUtf8() + "\r\n";
    }
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(out) != out.size() || !file.flush())
        throw ImportFileError(QStringLiteral("Não foi possível gravar as linhas rejeitadas em %1: %2")
                                  .arg(m_rejectsFile, file.errorString())
                                  .toStdString());
}

} // namespace olm
