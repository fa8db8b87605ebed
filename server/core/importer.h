#pragma once

// The importer: turns the records of a spool-file copy into job rows. One copy is imported in
// one transaction, remembered by the hash of its bytes, so a copy whose deletion failed after
// the commit is not imported twice. A line that does not parse is set aside in the rejects
// file with its reason and the import goes on with the next line.

#include "job_store.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <stdexcept>

namespace olm {

struct ImportResult {
    int imported = 0; // job rows written
    int rejected = 0; // lines set aside
    bool alreadyImported = false; // the copy had been imported before; nothing written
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

private:
    void setAside(const QString& batchKey, const QStringList& rejects);

    JobStore& m_store;
    QString m_rejectsFile;
    std::function<QDateTime()> m_clock;
};

} // namespace olm
