#include "importer.h"

#include "olm_record.h"
#include "profile.h"
#include "shared_folder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

namespace olm {

namespace {

// The copy stands in the jobs folder, which the group may write: it is read only when it is
// a file of ours (see shared_folder.h), and otherwise left where it is, with its records.
QByteArray readCopy(const QString& copyPath)
{
    SharedOpenResult opened = SharedOpenResult::Ok;
    std::string error;
    auto file = SharedFile::open(std::filesystem::path(copyPath.toStdU16String()), SharedOpen::Read, opened, error);
    std::string bytes;
    if (!file)
        throw ImportFileError(
            QStringLiteral("Não foi possível abrir %1: %2").arg(copyPath, QString::fromStdString(error)).toStdString());
    if (!file->readAll(bytes, error))
        throw ImportFileError(
            QStringLiteral("Não foi possível ler %1: %2").arg(copyPath, QString::fromStdString(error)).toStdString());
    return QByteArray::fromStdString(bytes);
}

QString batchKeyOf(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QStringList splitLines(const QByteArray& bytes)
{
    // The collector writes the spooler's texts as they come: UTF-8 here, the ANSI code page
    // on Windows. Each line is decoded on its own, so that one job name in another encoding
    // does not turn the names of every other job into mojibake. A line end is never part of
    // a multi-byte character in either encoding, so the bytes can be split first.
    QByteArrayView rest(bytes);
    if (rest.startsWith("\xEF\xBB\xBF"))
        rest = rest.sliced(3);
    QStringList lines;
    while (!rest.isEmpty()) {
        qsizetype end = 0;
        while (end < rest.size() && rest[end] != '\r' && rest[end] != '\n')
            ++end;
        lines << QString::fromStdString(decodeProfileText(std::string(rest.data(), std::size_t(end))));
        if (end < rest.size() && rest[end] == '\r' && end + 1 < rest.size() && rest[end + 1] == '\n')
            ++end;
        // A last line end does not start another line.
        rest = end < rest.size() ? rest.sliced(end + 1) : QByteArrayView();
    }
    return lines;
}

// Hands every line that parses to onRecord and returns the others with their reasons.
template <typename OnRecord> QList<RejectedLine> sortLines(const QStringList& lines, OnRecord onRecord)
{
    QList<RejectedLine> rejects;
    for (const auto& line : lines) {
        if (line.trimmed().isEmpty())
            continue; // an empty line carries no job
        QString reason;
        if (auto record = parseJobLine(line, &reason))
            onRecord(*record);
        else
            rejects << RejectedLine { reason, line };
    }
    return rejects;
}

} // namespace

Importer::Importer(JobStore& store, QString rejectsFile, std::function<QDateTime()> clock)
    : m_store(store)
    , m_rejects(std::move(rejectsFile), clock)
    , m_clock(std::move(clock))
{
}

ImportResult Importer::Importacao(const QString& copyPath)
{
    const QByteArray bytes = readCopy(copyPath);
    const QString batchKey = batchKeyOf(bytes);
    const QStringList lines = splitLines(bytes);
    const auto projects = m_store.projectsByUser();
    const QDateTime now = m_clock();

    ImportResult result;
    QList<JobRow> rows;
    int fromSpooler = 0, unknown = 0;
    const auto rejects = sortLines(lines, [&](const TOlm& record) {
        fromSpooler += record.pageSource == PageSource::SpoolerCounters;
        unknown += record.pageSource == PageSource::Unknown;
        JobRow row = jobRowFor(record, now);
        // The user row holds the name as the job row stores it, cut to its column.
        fitToColumns(row);
        row.Projeto_Id = projects.value(row.Usuario_Id.toLower(), 1);
        rows << row;
    });
    result.rejected = static_cast<int>(rejects.size());
    // A copy without a job (empty, blank or all set aside) writes nothing that could be
    // doubled, so it is not remembered either: every empty copy has the same hash.
    if (!rows.isEmpty()) {
        if (m_store.insertBatch(batchKey.toLatin1(), static_cast<int>(lines.size()), rows)) {
            result.imported = static_cast<int>(rows.size());
            result.pagesFromSpooler = fromSpooler;
            result.pagesUnknown = unknown;
        } else
            result.alreadyImported = true;
    }
    if (rejects.isEmpty())
        return result;
    // The rejects file takes the blocks in the order of their copies.
    QString error;
    if (!m_rejects.pendingCopies().isEmpty())
        result.rejectsNotWritten
            = QStringLiteral("as linhas rejeitadas de uma cópia anterior ainda não foram gravadas");
    else if (!m_rejects.append(batchKey, rejects, &error))
        result.rejectsNotWritten = error;
    return result;
}

bool Importer::keepPending(const QString& copyPath, QString* pendingPath, QString* error)
{
    return m_rejects.keepPending(copyPath, pendingPath, error);
}

PendingRejects Importer::writePendingRejects()
{
    PendingRejects outcome;
    QStringList pending = m_rejects.pendingCopies();
    while (!pending.isEmpty()) {
        const QString copy = pending.first();
        try {
            const QByteArray bytes = readCopy(copy);
            QString error;
            if (!m_rejects.append(batchKeyOf(bytes), sortLines(splitLines(bytes), [](const TOlm&) {}), &error)) {
                outcome.error = error;
                break;
            }
        } catch (const ImportFileError& e) {
            outcome.error = QString::fromStdString(e.what());
            break;
        }
        // Should the deletion fail, the next try finds the block complete and only deletes.
        if (!QFile::remove(copy) && QFile::exists(copy)) {
            outcome.error
                = QStringLiteral("as linhas rejeitadas de %1 foram gravadas, mas a cópia não pôde ser excluída")
                      .arg(QDir::toNativeSeparators(copy));
            break;
        }
        ++outcome.written;
        pending.removeFirst();
    }
    outcome.waiting = static_cast<int>(pending.size());
    return outcome;
}

} // namespace olm
