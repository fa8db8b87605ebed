#pragma once

// The rejects file (jobs/spoolcap.rejected): the lines of spool-file copies that could not be
// imported, each after a comment line with its reason, for an administrator to read and correct.
//
// The lines of one copy form one block, opened and closed by a comment line that names the
// copy by its batch key:
//
//     # início do lote <key> (2024-03-05 14:03:09, 2 linhas)
//     # field 11 (pages) is not a number: "quatro"
//     10|Laser 1|...
//     ...
//     # fim do lote <key>
//
// A block counts as written only with its closing line, so a block cut short (a full disk, a
// crash in the middle of the write) is written again, and a copy imported twice (its deletion
// failed) adds no second block. A write that fails is taken back before it is reported.
//
// A block that cannot be written is not lost: the copy it comes from waits beside the file as
// a pending copy (spoolcap.rejected.pending-000001.spq, ...), whose block a later cycle writes.
// Blocks are written in the order of their copies: while a copy is pending, later blocks wait
// behind it. Used from one thread at a time.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace olm {

// One line set aside and why.
struct RejectedLine {
    QString reason;
    QString line;
};

class RejectsFile {
public:
    RejectsFile(QString path, std::function<QDateTime()> clock);

    const QString& path() const { return m_path; }

    // Appends the block of one copy unless the file holds that block complete. Returns false,
    // with the reason in *error, when it cannot be written; the file is then as it was.
    bool append(const QString& batchKey, const QList<RejectedLine>& lines, QString* error);

    // The pending copies, oldest first.
    QStringList pendingCopies() const;
    // Moves a copy whose block could not be written to the next pending name, returned in
    // *pendingPath. Returns false, leaving the copy where it is, with the reason in *error.
    bool keepPending(const QString& copyPath, QString* pendingPath, QString* error);

private:
    QString m_path;
    std::function<QDateTime()> m_clock;
};

} // namespace olm
