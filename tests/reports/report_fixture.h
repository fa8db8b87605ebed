#pragma once

// A small accounting database on either engine with the awkward jobs a report must still
// count right, an application folder holding the shipped report project and language files,
// and a PDF read back as text.
//
// Jobs of the period 05/03/2024 to 07/03/2024 (one job on each side of it is left out):
//   user  printer  paper        colour pages project  cost
//   ana   hp       A4 (9)       S      3     P-02     0.75
//   ana   hp       Letter (1)   S      4     P-02     0 (the colour price is empty)
//                  (paper 1 is renamed to kLongPaperName and more, which reports cut to 30)
//   bia   hp       A4           s      2     none     0.40 (lower-case s is mono)
//   zeca  noprice  A4           N      7     0001     0 (no price row; zeca has no user row)
//   ana   laser    A4           N      3     P-02     3,703.7034
//   bia   hp       999          N      5     none     0 (no price; a paper Papel does not know)
// 24 pages, 3,704.8534 in all; ana 10 pages / 3,704.4534, bia 7 / 0.40, zeca 7 / 0.

#include "engines.h"

#include <QDate>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace olm::test {

inline const QDate kFrom(2024, 3, 5);
inline const QDate kTo(2024, 3, 7);
// The first 30 characters of paper 1's name: as much as a report shows of it.
inline constexpr const char* kLongPaperName = "Letter 8 1/2 x 11 pol. (carta)";

class ReportDatabase {
public:
    explicit ReportDatabase(Engine engine);
    TestDatabase& database() { return *m_database; }
    QSqlDatabase& db() { return m_database->db(); }
    // One more job at 09:15:30 of the day, its document named "doc-<user>-<pages>.pdf".
    void job(QDate day, const char* user, const char* printer, int paper, const char* colour, int pages, int project);

private:
    std::unique_ptr<TestDatabase> m_database;
};

// An application folder with report/ and language/ as an installation has them; the text
// lookups read it while it lives, in the language given.
class ReportFolder {
public:
    explicit ReportFolder(const QString& language = QStringLiteral("pt_BR"));
    ~ReportFolder();
    QString path(const QString& relative) const;
    QString projectFile() const { return path(QStringLiteral("report/OlmPrintServer_report.rav")); }
    void setLanguage(const QString& language);
    void writeFile(const QString& relative, const QByteArray& bytes) const;

private:
    QTemporaryDir m_dir;
};

// Copies the shipped report project and language files into an application folder.
void installReportData(const QString& appFolder);

// pdftotext -layout of the file; fails the test (and gives "") when it cannot be read.
QString pdfText(const QString& pdfPath);
// The number of pages pdfinfo reports.
int pdfPages(const QString& pdfPath);
// The lines of a text that contain every one of the parts.
QStringList linesWith(const QString& text, const QStringList& parts);

} // namespace olm::test
