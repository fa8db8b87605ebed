#pragma once

// The purge of a period, without windows: checking the period the administrator chose,
// the archive of the rows it removes, and the steps in their order (archive and delete in
// one transaction, then the compaction). The dialog and the benchmark drive it; it runs on
// whatever thread owns the connection it is given.

#include "job_purge.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <memory>
#include <optional>

namespace olm {

class NewSharedFile;

enum class PeriodProblem {
    None,
    Missing, // a picker holds no date
    Reversed, // the start lies after the end
};

PeriodProblem checkPeriod(const std::optional<QDate>& from, const std::optional<QDate>& to);

// The archive of a purge: a CSV file (UTF-8 with a byte order mark, ";" between fields, CR LF
// after each record, the column names first) that an office spreadsheet opens as it comes and
// that keeps every value as stored: dates as yyyy-MM-dd, times as yyyy-MM-dd HH:mm:ss,
// numbers bare, texts as csvTextField writes them (a text that starts like a formula, or with
// an apostrophe, gets one apostrophe in front, so that no job's name is ever computed; quoted
// when it holds a separator of any locale, a quote, a line break or outer blanks; an empty
// text as "" and NULL as nothing, so the two stay apart). The file is written under a
// temporary name and appears under its own only when complete and on disk.
class CsvArchive : public PurgedRowsSink {
public:
    // Creates the folder when needed and opens the file. Throws GeneralError naming the
    // file when either cannot be created.
    explicit CsvArchive(const QString& filePath);
    ~CsvArchive() override;

    void row(const QVariantList& values) override;
    void complete() override;
    void abandon() noexcept override;

    QString filePath() const { return m_path; }

private:
    void write(const QByteArray& bytes);
    [[noreturn]] void fail(const QString& reason) const;

    QString m_path;
    std::unique_ptr<NewSharedFile> m_file;
    bool m_committed = false;
};

// archive/Impressao_<from>_<to>_<yyyyMMdd-HHmmss>.csv below the folder given; a name taken
// already gets a number, so an archive is never overwritten.
QString archiveFilePath(const QString& archiveFolder, const QDate& from, const QDate& to, const QDateTime& now);

struct PurgeRequest {
    QDate from;
    QDate to;
    QString archiveFolder; // empty: no archive
};

struct PurgeOutcome {
    PeriodJobs deleted;
    QString archiveFile; // empty without an archive
    std::optional<QString> compactionFailed; // the engine's reason
    qint64 deleteMs = 0; // archive and deletion, up to the commit
    qint64 compactMs = 0;
};

// Archives (when asked) and deletes the period's rows, then compacts. Throws what the
// deletion or the archive throws; nothing is deleted then, and no archive is left.
PurgeOutcome runPurge(const QSqlDatabase& db, const PurgeRequest& request);

} // namespace olm
