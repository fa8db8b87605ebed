#pragma once

// A seeded database of either engine with a few job rows, and the helpers the job-view
// tests share.
//
// Prices: hp/A4 0.20 mono 0.25 colour; hp/Letter 0.10 mono, no colour price; laser/A4 has
// none. Papel holds the shipped names (9 = A4, 1 = Letter).

#include "engines.h"
#include "job_grid_model.h"

#include <QDate>
#include <QTemporaryDir>
#include <QTime>
#include <gtest/gtest.h>
#include <memory>

namespace olm::test {

struct NewJob {
    QDate day;
    QTime time;
    QString user = QStringLiteral("ana");
    QString printer = QStringLiteral("hp");
    int paper = 9;
    QVariant color = QStringLiteral("N");
    int pages = 1;
    QVariant delivered; // NULL
    QString document = QStringLiteral("Relatorio.pdf");
};

class JobDatabase : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override;
    void TearDown() override;

    TestDatabase& database() { return *m_database; }
    QString connectionName() const { return m_database->db().connectionName(); }
    // Inserts a job row and gives its Print_Id.
    int addJob(const NewJob& job);
    // One column of a job row as stored, read back through a query of its own; an invalid
    // QVariant when the row is gone.
    QVariant stored(int printId, const QString& column);
    int jobCount();
    QString layoutFile() const { return m_layoutDir.filePath(QStringLiteral("OlmPrintServer.ini")); }

private:
    std::unique_ptr<TestDatabase> m_database;
    QTemporaryDir m_layoutDir;
};

// Waits for the model's read to end; false when it failed or never ended.
bool waitLoaded(JobGridModel& model);

std::string engineParamName(const ::testing::TestParamInfo<Engine>& info);

} // namespace olm::test
