// Job record lines as the importer reads them: fields by position, the conversions that
// reject a line, and the job-row values derived from a record.

#include "core_fixture.h"
#include "olm_record.h"
#include "qt_print.h"

#include <gtest/gtest.h>

namespace {

using olm::test::Job;
using olm::test::line;

// Decodes the literal as UTF-8, which accented text such as "Não Definido" needs. It stops at the
// first NUL, so the cases that need a NUL inside a field build it with QChar(0) instead.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// A fixed import moment that differs from the date and time written in the record, so a row dated
// from the record instead of the import would fail the comparison.
const QDateTime kImportedAt(QDate(2024, 3, 5), QTime(0, 0, 7));

// The line is spelled out here instead of coming from line(), so the field positions are pinned to
// literal text: 19 fields, each closed by a separator. Most neighbouring values differ, so reading
// one position off shows up in the checks.
TEST(JobRecord, TheCollectorsLineBecomesItsJobRow)
{
    QString error;
    const auto record = olm::parseJobLine(
        s("17|Laser 1|\\\\PC-07|operador3|Orcamento.pdf|operador3|NT EMF 1.008|winprint|(null)|Laser 1 PCL 6|4|131072|"
          "07/24/2016|14:03:09|9|2970|2100|N|S|"),
        &error);
    // An ASSERT, because everything after it dereferences the record.
    ASSERT_TRUE(record) << error.toStdString();
    EXPECT_EQ(record->pJob, 17);
    EXPECT_EQ(record->pNotify, s("operador3"));
    EXPECT_EQ(record->pDataType, s("NT EMF 1.008"));
    EXPECT_EQ(record->pPrintProcessor, s("winprint"));
    EXPECT_EQ(record->pParameters, s("(null)"));
    EXPECT_EQ(record->pSize, 131072.0);

    const olm::JobRow row = olm::jobRowFor(*record, kImportedAt);
    EXPECT_EQ(row.Print_Name, s("Laser 1"));
    // Field 3 arrives as two backslashes and PC-07; the row keeps what follows the first two
    // characters.
    EXPECT_EQ(row.Computer_Id, s("PC-07"));
    EXPECT_EQ(row.Usuario_Id, s("operador3"));
    EXPECT_EQ(row.Print_Document, s("Orcamento.pdf"));
    EXPECT_EQ(row.Print_Drive, s("Laser 1 PCL 6"));
    EXPECT_EQ(row.Print_Pages, 4);
    // The collector's date and time (fields 13 and 14) are not read: the import dates the job.
    EXPECT_EQ(row.Print_Data, kImportedAt.date());
    // Print_Hora carries the full date and time, while Print_Data carries only the date.
    EXPECT_EQ(row.Print_Hora, kImportedAt);
    EXPECT_EQ(row.dmPaperSize, 9);
    EXPECT_EQ(row.Print_PaperLength, 2970);
    EXPECT_EQ(row.Print_PaperWidth, 2100);
    EXPECT_EQ(row.Print_Duplex, s("N"));
    EXPECT_EQ(row.Print_Color, s("S"));
}

// Each case changes one thing in an otherwise valid line and states either the field that must
// reject it or the row values that must result.
TEST(JobRecord, FieldsAreReadByPositionAndConverted)
{
    const QString full = line({});
    struct Case {
        const char* what;
        QString line;
        int failingField; // 0: the line parses
        // The defaults from here on are what the unmodified line gives. Cases are initialised by
        // position, so one that changes a later value has to repeat those before it.
        qint32 pages = 4;
        QString computer = s("PC-07");
        QString document = s("Orcamento.pdf");
        QString duplex = s("N");
        QString color = s("N");
    };
    // Some expectations follow from counting. "(null)" without its first two characters is "ull)".
    // Dropping the last four characters removes "N|N|", fields 18 and 19. Cutting before "|4|"
    // leaves ten fields, so field 11 is the first missing. A separator inside the document moves
    // later fields one place right, so field 11 receives the driver's text. The job id 4294967295
    // fits 32 unsigned bits but exceeds the signed limit, 2147483647.
    const Case cases[] = {
        { "pages 0 count as one", line({ .pages = s("0") }), 0, 1 },
        { "a machine of (null) loses its first two characters", line({ .machine = s("(null)") }), 0, 4, s("ull)") },
        { "a machine of two characters or fewer is empty", line({ .machine = s("\\") }), 0, 4, s("") },
        { "a blank document is not defined", line({ .document = s("    ") }), 0, 4, s("PC-07"), s("Não Definido") },
        { "blanks around the document go", line({ .document = s("  Relatório final ") }), 0, 4, s("PC-07"),
            s("Relatório final") },
        { "the fields 18 and 19 missing read as empty", full.left(full.size() - 4), 0, 4, s("PC-07"),
            s("Orcamento.pdf"), s(""), s("") },
        { "text after the last separator is ignored", full + s("S|S"), 0 },
        { "a job id that is not a number", line({ .job = s("x17") }), 1 },
        { "a job id beyond 32 bits", line({ .job = s("4294967295") }), 1 },
        { "a line cut short", full.left(full.indexOf(s("|4|"))), 11 },
        { "a separator inside the document shifts the numbers", line({ .document = s("Contrato|v2.pdf") }), 11 },
        { "a paper size that is not a number", line({ .paper = s("A4") }), 15 },
        { "an empty line", s(""), 1 },
        // What the collector never writes: no spooler reports such a job.
        { "an empty printer", line({ .printer = s("") }), 2 },
        { "a blank printer", line({ .printer = s("   ") }), 2 },
        { "an empty user", line({ .user = s("") }), 4 },
        { "a NUL in the printer", line({ .printer = QString(QChar(0)) }), 2 },
        { "a NUL inside the user", line({ .user = s("ana") + QChar(0) + s("x") }), 4 },
        { "a tab around the document", line({ .document = s("\t Relatório") }), 5 },
        { "an escape in the machine", line({ .machine = s("\\\\PC\x1b-07") }), 3 },
        { "DEL in the driver", line({ .driver = s("Laser\x7f") }), 10 },
        { "a C1 control in the duplex flag", line({ .duplex = QString(QChar(0x85)) }), 18 },
        { "a control in a field the importer does not store",
            line({}).replace(s("|07/24/2016|"), s("|07/24\x01/2016|")), 13 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString error;
        const auto record = olm::parseJobLine(c.line, &error);
        if (c.failingField != 0) {
            EXPECT_FALSE(record);
            // The blank after the number matters: without it, an expected field 1 would also match
            // an error about field 11 or 15.
            EXPECT_TRUE(error.startsWith(QStringLiteral("field %1 ").arg(c.failingField))) << error.toStdString();
            continue;
        }
        // A failure here ends the whole test, so the cases after it do not run.
        ASSERT_TRUE(record) << error.toStdString();
        const olm::JobRow row = olm::jobRowFor(*record, kImportedAt);
        EXPECT_EQ(row.Print_Pages, c.pages);
        EXPECT_EQ(row.Computer_Id, c.computer);
        EXPECT_EQ(row.Print_Document, c.document);
        // QString treats a null and an empty string as equal, so these comparisons cannot tell
        // them apart; the isNull check below does.
        EXPECT_EQ(row.Print_Duplex, c.duplex);
        EXPECT_EQ(row.Print_Color, c.color);
        // An empty text is stored as the empty text, not as a missing value.
        EXPECT_FALSE(row.Computer_Id.isNull() || row.Print_Duplex.isNull() || row.Print_Color.isNull());
    }
}

// A count of 0 stays 0 when the document itself was counted, but becomes 1 when the source is
// unknown or unrecognised. Counts above 2147483647 are lowered to that value, not rejected.
TEST(JobRecord, PagesAreChargedByTheirSourceAndAHugeCountIsRecordedAtTheColumnsLargest)
{
    struct Case {
        const char* what;
        const char* parameters;
        // Kept as text so that a case can hold a number too large for any integer type used here.
        const char* pages;
        qint32 charged;
        olm::PageSource source;
    };
    // The source is recognised only when the whole parameter text matches: "olm-pages=document,x"
    // falls to Other, and its 0 pages are therefore charged as 1.
    const Case cases[] = {
        { "a document counted at 0 pages printed nothing", "olm-pages=document", "0", 0, olm::PageSource::Document },
        { "a document's count as it is", "olm-pages=document", "12", 12, olm::PageSource::Document },
        { "cupsd's counters", "olm-pages=cupsd", "3", 3, olm::PageSource::SpoolerCounters },
        { "an unknown count is charged one page", "olm-pages=unknown", "0", 1, olm::PageSource::Unknown },
        { "a Windows record's 0 is charged one page", "(null)", "0", 1, olm::PageSource::Other },
        { "print processor parameters say nothing of the source", "olm-pages=document,x", "0", 1,
            olm::PageSource::Other },
        { "the column's largest", "olm-pages=document", "2147483647", 2147483647, olm::PageSource::Document },
        { "one more than the column holds", "(null)", "2147483648", 2147483647, olm::PageSource::Other },
        { "pages times copies at the collector's saturation", "olm-pages=document", "4294967295", 2147483647,
            olm::PageSource::Document },
        { "beyond 64 bits", "olm-pages=cupsd", "99999999999999999999999999", 2147483647,
            olm::PageSource::SpoolerCounters },
        { "leading zeros", "(null)", "0007", 7, olm::PageSource::Other },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString error;
        const auto record = olm::parseJobLine(line({ .parameters = s(c.parameters), .pages = s(c.pages) }), &error);
        ASSERT_TRUE(record) << error.toStdString();
        // The source is already settled by parsing; the charged count is checked on the job row.
        EXPECT_EQ(record->pageSource, c.source);
        EXPECT_EQ(olm::jobRowFor(*record, kImportedAt).Print_Pages, c.charged);
    }
    // A count is digits only: the collector writes it unsigned.
    for (const char* pages : { "-1", "+4", " 4", "4 ", "4.0", "0x10", "" }) {
        SCOPED_TRACE(pages);
        QString error;
        // Unlike an oversized count, which is accepted and capped, text with a sign, blank, point
        // or letter, or no text at all, rejects the line. Blanks are not trimmed here as they are
        // around a document name.
        EXPECT_FALSE(olm::parseJobLine(line({ .pages = s(pages) }), &error));
        EXPECT_TRUE(error.startsWith(QStringLiteral("field 11 "))) << error.toStdString();
    }
}

} // namespace
