// Moving the spool file aside: whatever happens, every record stays in exactly one of the
// spool file and its copy.

#include "core_fixture.h"
#include "qt_print.h"
#include "spool_rotation.h"
#include "spoolfile.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

using olm::RotationResult;
using olm::test::readFile;
using olm::test::writeFile;

class SpoolRotation : public ::testing::Test {
protected:
    olm::test::AppFolder m_app;
    const QString m_spool = m_app.config().spoolFile();
    const QString m_copy = m_app.config().spoolCopy();
    const QByteArray m_records = olm::test::spoolBytes({ olm::test::line({}), olm::test::line({ .job = "18" }) });

    RotationResult rotate(QString* error = nullptr) { return olm::rotateSpoolFile(m_spool, m_copy, error); }
};

TEST_F(SpoolRotation, MovesEveryRecordToTheCopy)
{
    writeFile(m_spool, m_records);
    EXPECT_EQ(rotate(), RotationResult::Rotated);
    EXPECT_FALSE(QFile::exists(m_spool));
    EXPECT_EQ(readFile(m_copy), m_records);
}

TEST_F(SpoolRotation, WithoutASpoolFileThereIsNothingToDo)
{
    EXPECT_EQ(rotate(), RotationResult::NoSpoolFile);
    EXPECT_FALSE(QFile::exists(m_copy));
}

TEST_F(SpoolRotation, AFileTheCollectorHoldsIsLeftForTheNextCycle)
{
    writeFile(m_spool, m_records);
    olm::SpoolOpenError error = olm::SpoolOpenError::None;
    auto held = olm::ExclusiveFile::openForAppend(m_spool.toStdU16String(), error);
    ASSERT_TRUE(held);
    EXPECT_EQ(rotate(), RotationResult::Busy);
    EXPECT_EQ(readFile(m_spool), m_records);
    EXPECT_FALSE(QFile::exists(m_copy));

    held.reset();
    EXPECT_EQ(rotate(), RotationResult::Rotated);
}

TEST_F(SpoolRotation, ALeftoverCopyIsNeverOverwritten)
{
    writeFile(m_spool, m_records);
    const QByteArray leftover = olm::test::spoolBytes({ olm::test::line({ .job = "5" }) });
    writeFile(m_copy, leftover);
    QString error;
    EXPECT_EQ(rotate(&error), RotationResult::Failed);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readFile(m_spool), m_records);
    EXPECT_EQ(readFile(m_copy), leftover);
}

TEST_F(SpoolRotation, ACopyThatCannotBeWrittenKeepsTheSpoolFile)
{
    writeFile(m_spool, m_records);
    const QString nowhere = m_app.path(QStringLiteral("missing/spoolcapnew.spq"));
    QString error;
    EXPECT_EQ(olm::rotateSpoolFile(m_spool, nowhere, &error), RotationResult::Failed);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readFile(m_spool), m_records);
    EXPECT_FALSE(QFile::exists(nowhere));
}

} // namespace
