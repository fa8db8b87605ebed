#pragma once

// What the monitoring cycle writes: imported job rows (one batch per spool-file copy, in one
// transaction, remembered by the copy's hash so that a copy is never imported twice), and the
// registration of users and printers seen for the first time. Works on SQLite and on a
// PostgreSQL shared by several print servers: every registration ignores a row that another
// server created a moment earlier.

#include "full_names.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace olm {

// The values of one new row of Impressao (Print_Id is the database's, Print_Port and
// Print_Entregue stay NULL).
struct JobRow {
    QString Print_Name;
    QString Computer_Id;
    QString Usuario_Id;
    QString Print_Document;
    QString Print_Drive;
    qint32 Print_Pages = 1;
    QDate Print_Data;
    QDateTime Print_Hora;
    qint32 dmPaperSize = 0;
    qint32 Print_PaperLength = 0;
    qint32 Print_PaperWidth = 0;
    QString Print_Color;
    QString Print_Duplex;
    qint32 Projeto_Id = 1;
};

// Text cut to the width of its column, so that an over-long printer, user or document name
// does not make the database refuse the whole batch.
void fitToColumns(JobRow& row);

// Users and printers created by one registration.
struct Registration {
    QStringList users;
    QStringList printers;
};

// Prices a new printer gets: A4 and Letter at 0.20 (mono) and 0.25 (colour) per page.
inline constexpr int kNewPrinterPaperSizes[] = { 9, 1 };
inline const QString kNewPrinterMonoPrice = QStringLiteral("0.20");
inline const QString kNewPrinterColorPrice = QStringLiteral("0.25");

// How long a batch is remembered after its copy was last seen. A copy is imported and then
// deleted; only a copy whose deletion failed is seen again, and the monitoring cycle of its
// server tries it again before it makes the next copy, every period, each time renewing its
// batch. So a batch is needed only while its copy stands in a jobs folder, and the days
// cover a print server whose manager stays stopped that long with such a copy left over.
// Without this the table would grow by one row per copy for ever.
inline constexpr int kBatchMemoryDays = 62;

class JobStore {
public:
    // fullName gives the full name of a user registered for the first time (the system's
    // user database unless told otherwise); none, or an empty one, leaves the user name.
    explicit JobStore(QSqlDatabase db, FullNameLookup fullName = systemFullName);

    // The connection it writes on (a handle sharing it: reopening it reopens the store's).
    QSqlDatabase database() const { return m_db; }

    // Projeto_Id of every user row, keyed by the user name in lower case (a NULL project
    // reads as 0). Throws DbError.
    QHash<QString, int> projectsByUser() const;

    // Inserts the rows as one batch, in one transaction, together with the batch's key, and
    // forgets the batches not seen for kBatchMemoryDays. Returns false, writing no job row,
    // when a batch with that key was stored before (its time is renewed). Throws DbError
    // after rolling back.
    bool insertBatch(const QByteArray& batchKey, int lineCount, const QList<JobRow>& rows);

    // Registers every user and every printer of the job table that has no row yet: a user gets
    // the first sector (in Setor_Id order; none when there is no sector) and "S" as active; a
    // printer gets its two price rows. A new user's Usuario_Nome is its full name (cleaned,
    // cut to the column) when the lookup has one, else the user name; a user row that stood
    // before is never changed. Throws DbError.
    Registration registerNewUsersAndPrinters();

private:
    QSqlDatabase m_db;
    FullNameLookup m_fullName;
};

} // namespace olm
