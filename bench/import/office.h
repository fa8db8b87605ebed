#pragma once

// A made-up office for the import benchmark: about fifty users and ten printers, a few
// sectors and projects, price rows, and the print jobs they produce - as spool-file lines
// for the importer, or generated inside the database to fill the job table fast.
//
// Who prints where is fixed by a table of 1000 slots (user, computer, printer): busy users
// hold more slots, and a user mostly prints on the printer of their own sector. Both the
// spool lines and the generated rows pick slots, so both show the same mix.

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <random>

namespace olm::bench {

struct OfficePrinter {
    QString name;
    QString driver;
    bool colour;
};

struct OfficeUser {
    QString name;
    QString computer; // without the leading backslashes
    int sector; // index into sectors()
    int project; // Projeto_Id
};

struct Slot {
    int user;
    int printer;
};

// Jobs per working day in the generated job table; the day's view shows this many rows.
inline constexpr int kJobsPerDay = 3000;
// The day of the first generated job row.
inline const QDate kFirstDay { 2024, 1, 1 };

class Office {
public:
    // userCount: 50 for the import benchmark; the views' benchmarks take an office of 300.
    explicit Office(int userCount = 50);

    const QList<OfficeUser>& users() const { return m_users; }
    const QList<OfficePrinter>& printers() const { return m_printers; }
    static QStringList sectors();
    // The user who prints most.
    const OfficeUser& busiestUser() const { return m_users.first(); }

    // Sectors, projects, users with their sector and project, printers and their price
    // rows, as an administrator would have completed them. Throws std::runtime_error.
    void writeMasterData(QSqlDatabase& db) const;

    // One spool-file line (with its CR LF) as the collector writes it; the generator makes
    // the sequence repeatable.
    QByteArray spoolLine(std::mt19937& random, int jobId, const QDateTime& seenAt) const;

    // Appends `count` job rows to Impressao in one statement, kJobsPerDay per day from
    // kFirstDay on, office hours 08:00 to 18:00, rows in time order. Throws
    // std::runtime_error.
    void fillJobs(QSqlDatabase& db, int count) const;
    // The same, laid out so that the last kJobsPerDay rows fall on lastDay (today, for a
    // database that the window's views of the day and of the last month read); the first
    // day holds the remainder.
    void fillJobsUntil(QSqlDatabase& db, int count, const QDate& lastDay) const;

    // The day a generated job row number (from 0) falls on.
    static QDate dayOfRow(int row) { return kFirstDay.addDays(row / kJobsPerDay); }

private:
    void writeSlots(QSqlDatabase& db) const;
    // Rows firstRow .. firstRow + count - 1 of a table that starts on firstDay.
    void fillRows(QSqlDatabase& db, const QDate& firstDay, qint64 firstRow, int count) const;

    QList<OfficeUser> m_users;
    QList<OfficePrinter> m_printers;
    QList<Slot> m_slots; // 1000
};

// Runs one statement with bound values; throws std::runtime_error with the engine's reason.
void execute(QSqlDatabase& db, const QString& sql, const QVariantList& values = {});

} // namespace olm::bench
