#pragma once

// The importer: turns the records of a spool-file copy into job rows. One copy is imported in
// one transaction, remembered by the hash of its bytes, so a copy whose deletion failed after
// the commit is not imported twice. A line that does not parse is set aside in the rejects
// file with its reason and the import goes on with the next line; the job rows never wait for
// the rejects file (see rejects_file.h for what happens when it cannot be written).

#include "job_store.h"
#include "rejects_file.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>

namespace olm {

struct ImportResult {
    int imported = 0; // job rows written
    int rejected = 0; // lines set aside
    // Of the job rows written, those whose page count the collector did not take from the
    // document: from cupsd's counters, and not known at all (charged one page).
    int pagesFromSpooler = 0;
    int pagesUnknown = 0;
    bool alreadyImported = false; // the copy had been imported before; nothing written
    // Why the lines set aside are not in the rejects file yet. The copy must then be kept
    // (Importer::keepPending), not deleted: its job rows are in, its set-aside lines are not.
    std::optional<QString> rejectsNotWritten;
};

// What writing the set-aside lines of pending copies did.
struct PendingRejects {
    int written = 0; // copies whose lines went into the rejects file
    int waiting = 0; // copies still pending
    std::optional<QString> error; // why the first of those could not be written
};

// A copy that cannot be read.
class ImportFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Importer {
public:
    Importer(JobStore& store, QString rejectsFile, std::function<QDateTime()> clock = &QDateTime::currentDateTime);

    // Importacao: imports the copy at copyPath. Throws ImportFileError when it cannot be
    // read, DbError when the database refuses (nothing of the copy is then written).
    ImportResult Importacao(const QString& copyPath);

    // Keeps a copy whose set-aside lines were not written as a pending copy, named in
    // *pendingPath. False, leaving the copy in place, with the reason in *error.
    bool keepPending(const QString& copyPath, QString* pendingPath, QString* error);

    // Writes the set-aside lines of the pending copies, oldest first, and deletes each copy
    // whose lines are written; stops at the first that fails. Never throws.
    PendingRejects writePendingRejects();

private:
    JobStore& m_store;
    RejectsFile m_rejects;
    std::function<QDateTime()> m_clock;
};

} // namespace olm
