#include "period_purge.h"

#include "db_error.h"
#include "shared_folder.h"
#include "sheet_text.h"
#include "text_lookup.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace olm {

namespace {

constexpr char kSeparator = ';';

// Texts that name a file go through the language file; a missing entry still names the
// file and the reason.
QString archiveErrorText(const QString& path, const QString& reason)
{
    QString text = ReadDialogText(QStringLiteral("Limpa"), QStringLiteral("sMsgArquivoErro"));
    if (text.count(QLatin1String("%s")) != 2)
        text = QStringLiteral("%s: %s");
    return fillPattern(text, { QDir::toNativeSeparators(path), reason });
}

QByteArray value(const QVariant& v)
{
    if (v.isNull() || !v.isValid())
        return {};
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return QByteArray::number(v.toLongLong());
    case QMetaType::Double:
        // A number stays a number, a negative one too: only texts are made inert.
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest).toUtf8();
    case QMetaType::QDate:
        return v.toDate().toString(Qt::ISODate).toUtf8();
    case QMetaType::QDateTime:
        // The wall-clock time as stored: no time zone takes part.
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
    default:
        break;
    }
    // SQLite hands its dates over as the ISO text it keeps, which is the archive's shape too.
    return csvTextField(v.toString());
}

} // namespace

PeriodProblem checkPeriod(const std::optional<QDate>& from, const std::optional<QDate>& to)
{
    if (!from || !to || !from->isValid() || !to->isValid())
        return PeriodProblem::Missing;
    if (*from > *to)
        return PeriodProblem::Reversed;
    return PeriodProblem::None;
}

CsvArchive::CsvArchive(const QString& filePath)
    : m_path(filePath)
    , m_file(std::make_unique<NewSharedFile>())
{
    const QString folder = QFileInfo(filePath).absolutePath();
    if (!QDir().mkpath(folder))
        throw GeneralError(archiveErrorText(filePath, QStringLiteral("a pasta não pôde ser criada")));
    // The archive folder is the group's: the file is written without a name and named only
    // when whole, and a name that stands there already (a link) is never written through.
    std::string error;
    if (!m_file->open(std::filesystem::path(filePath.toStdU16String()), error))
        fail(QString::fromStdString(error));
    QByteArray header("\xEF\xBB\xBF");
    for (const QString& column : purgedColumns()) {
        if (header.size() > 3)
            header += kSeparator;
        header += column.toUtf8();
    }
    write(header + "\r\n");
}

CsvArchive::~CsvArchive()
{
    if (!m_committed && m_file)
        m_file->cancel();
}

void CsvArchive::write(const QByteArray& bytes)
{
    std::string error;
    if (!m_file->write(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), error))
        fail(QString::fromStdString(error));
}

void CsvArchive::fail(const QString& reason) const
{
    throw GeneralError(archiveErrorText(m_path, reason));
}

void CsvArchive::row(const QVariantList& values)
{
    QByteArray line;
    line.reserve(256);
    for (qsizetype c = 0; c < values.size(); ++c) {
        if (c > 0)
            line += kSeparator;
        line += value(values[c]);
    }
    line += "\r\n";
    write(line);
}

void CsvArchive::complete()
{
    // The data is on disk before the file gets its name.
    std::string error;
    if (!m_file->commit(error))
        fail(QString::fromStdString(error));
    m_committed = true;
}

void CsvArchive::abandon() noexcept
{
    if (m_committed) {
        QFile::remove(m_path);
        m_committed = false;
    } else if (m_file) {
        m_file->cancel();
    }
}

QString archiveFilePath(const QString& archiveFolder, const QDate& from, const QDate& to, const QDateTime& now)
{
    const QString stem = QStringLiteral("Impressao_%1_%2_%3")
                             .arg(from.toString(Qt::ISODate), to.toString(Qt::ISODate),
                                 now.toString(QStringLiteral("yyyyMMdd-HHmmss")));
    const QDir folder(archiveFolder);
    QString path = folder.filePath(stem + QStringLiteral(".csv"));
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = folder.filePath(QStringLiteral("%1-%2.csv").arg(stem).arg(n));
    return path;
}

PurgeOutcome runPurge(const QSqlDatabase& db, const PurgeRequest& request)
{
    PurgeOutcome outcome;
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<CsvArchive> archive;
    if (!request.archiveFolder.isEmpty()) {
        archive = std::make_unique<CsvArchive>(
            archiveFilePath(request.archiveFolder, request.from, request.to, QDateTime::currentDateTime()));
    }
    outcome.deleted = purgeJobs(db, request.from, request.to, archive.get());
    if (archive)
        outcome.archiveFile = archive->filePath();
    outcome.deleteMs = clock.restart();
    outcome.compactionFailed = compactJobs(db);
    outcome.compactMs = clock.elapsed();
    return outcome;
}

} // namespace olm
