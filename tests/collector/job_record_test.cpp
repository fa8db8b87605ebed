#include "job_record.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace olm;

namespace {

JobInfo2 officeJob()
{
    JobInfo2 job;
    job.JobId = 17;
    job.pPrinterName = "Laser 1";
    job.pMachineName = "\\\\PC-07";
    job.pUserName = "operador3";
    job.pDocument = "Orcamento.pdf";
    job.pNotifyName = "operador3";
    job.pDatatype = "NT EMF 1.008";
    job.pPrintProcessor = "winprint";
    job.pDriverName = "Laser 1 PCL 6";
    job.TotalPages = 4;
    job.Size = 131072;
    job.Status = jobstatus::Printing;
    DevMode dm;
    dm.dmFields = dmfield::PaperSize | dmfield::Copies;
    dm.dmPaperSize = 9;
    dm.dmPaperLength = 2970;
    dm.dmPaperWidth = 2100;
    dm.dmCopies = 1;
    dm.dmDuplex = 1;
    dm.dmColor = 1;
    job.pDevMode = dm;
    return job;
}

const LocalTime kAfternoon { 2016, 7, 24, 14, 3, 9 };

} // namespace

TEST(JobRecord, WritesNineteenFieldsEachFollowedBySeparatorAndCrLf)
{
    EXPECT_EQ(formatJobRecord(officeJob(), kAfternoon),
        "17|Laser 1|\\\\PC-07|operador3|Orcamento.pdf|operador3|NT EMF 1.008|winprint|(null)|Laser 1 PCL 6|4|131072|"
        "07/24/2016|14:03:09|9|2970|2100|N|N|\r\n");
}

TEST(JobRecord, FieldsFollowTheDeviceMode)
{
    struct Case {
        const char* what;
        std::uint32_t totalPages;
        std::int16_t copies;
        std::uint32_t copiesField;
        std::int16_t duplex;
        std::int16_t color;
        const char* pages;
        const char* duplexFlag;
        const char* colorFlag;
    };
    const Case cases[] = {
        { "copies multiply whether or not DM_COPIES is set", 3, 2, 0, 1, 1, "6", "N", "N" },
        { "copies 0 give 0 pages", 3, 0, dmfield::Copies, 1, 1, "0", "N", "N" },
        { "long-edge duplex", 1, 1, dmfield::Copies, 2, 1, "1", "S", "N" },
        { "short-edge duplex", 1, 1, dmfield::Copies, 3, 1, "1", "S", "N" },
        { "colour", 1, 1, dmfield::Copies, 1, 2, "1", "N", "S" },
        { "negative copies print nothing", 1, -1, dmfield::Copies, 1, 1, "0", "N", "N" },
        { "a product past 32 bits stays at the largest count", 4294967295u, 2, dmfield::Copies, 1, 1, "4294967295", "N",
            "N" },
        { "a big count times many copies does not wrap", 200000, 32767, dmfield::Copies, 1, 1, "4294967295", "N", "N" },
    };
    for (const auto& c : cases) {
        auto job = officeJob();
        job.TotalPages = c.totalPages;
        job.pDevMode->dmCopies = c.copies;
        job.pDevMode->dmFields = c.copiesField;
        job.pDevMode->dmDuplex = c.duplex;
        job.pDevMode->dmColor = c.color;
        const auto line = formatJobRecord(job, kAfternoon);
        EXPECT_NE(line.find(std::string("|Laser 1 PCL 6|") + c.pages + "|131072|"), std::string::npos) << c.what;
        EXPECT_TRUE(line.ends_with(std::string("|") + c.duplexFlag + "|" + c.colorFlag + "|\r\n")) << c.what << line;
    }
}

TEST(JobRecord, DateAndTimeAreZeroPadded)
{
    EXPECT_NE(formatJobRecord(officeJob(), { 2017, 1, 5, 0, 0, 0 }).find("|01/05/2017|00:00:00|"), std::string::npos);
}

// The format has no escape and the importer assigns fields by position and sets aside a
// line with a control character: no text value may carry a separator, a line end or any
// other control character.
TEST(JobRecord, TextValuesCarryNoSeparatorAndNoControlCharacter)
{
    const struct {
        const char* what;
        std::string text;
        std::string written;
    } cases[] = {
        { "separator and line ends", "a|b\r\nc", "a/b  c" },
        { "NUL", std::string("a\0b", 3), "a b" },
        { "C0 controls and DEL", "\x01x\x1b\x7f", " x  " },
        { "tab", "\tdoc", " doc" },
        { "a C1 control in UTF-8",
            "a\xc2\x85"
            "b",
            "a b" },
        { "UTF-8 letters stay", "Relat\xc3\xb3rio", "Relat\xc3\xb3rio" },
        { "Windows-1252 letters stay", "Relat\xf3rio \x96 mar\xe7o", "Relat\xf3rio \x96 mar\xe7o" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto job = officeJob();
        job.pDocument = c.text;
        job.pDriverName = c.text + "!";
        const auto line = formatJobRecord(job, kAfternoon);
        EXPECT_NE(line.find("|operador3|" + c.written + "|operador3|"), std::string::npos) << line;
        EXPECT_NE(line.find("|(null)|" + c.written + "!|"), std::string::npos) << line;
        EXPECT_EQ(std::count(line.begin(), line.end(), '|'), 19);
        // Nothing below a blank but the CR LF that ends the line.
        const auto controls = std::count_if(line.begin(), line.end(), [](char ch) {
            const auto b = static_cast<unsigned char>(ch);
            return b < 0x20 || b == 0x7f;
        });
        EXPECT_EQ(controls, 2);
        EXPECT_TRUE(line.ends_with("|\r\n"));
    }
    auto job = officeJob();
    job.pUserName = std::nullopt;
    EXPECT_NE(formatJobRecord(job, kAfternoon).find("|\\\\PC-07|(null)|"), std::string::npos);
}

TEST(JobRecord, JobWithoutDeviceModeCountsOneCopyAndNoPaper)
{
    auto job = officeJob();
    job.pDevMode = std::nullopt;
    EXPECT_TRUE(
        formatJobRecord(job, kAfternoon).ends_with("|Laser 1 PCL 6|4|131072|07/24/2016|14:03:09|0|0|0|N|N|\r\n"));
}

TEST(JobDump, ShowsDeviceModeAndJobFields)
{
    auto job = officeJob();
    job.TotalPages = 3;
    job.pDevMode->dmCopies = 2;
    job.pDevMode->dmFields = dmfield::Copies | dmfield::YResolution;
    job.pDevMode->dmYResolution = 600;
    job.pDevMode->dmOrientation = dmconst::Landscape;
    job.pDevMode->dmDuplex = 2;
    job.pDevMode->dmColor = 2;
    job.pDevMode->dmFormName = "A4";
    const auto dump = formatJobDump(2, job, kAfternoon);
    EXPECT_TRUE(dump.starts_with("\n\nPRINTER # 2  IS PRINTING ************\n"
                                 "DUMP THE INFO FROM THE CURRENT JOB - devmode\n"
                                 "Y-Resolution:  600 dpi\n"
                                 "Orientation:Landscape\n"
                                 "Num of Copies: 2\n"
                                 "Duplex Mode ON \n"
                                 "Color Image\n"
                                 "\nJOB INFO-4 dump      **************\n"
                                 "Form Name       : A4\n"))
        << dump;
    EXPECT_NE(dump.find("Parameters      : (null)\n"), std::string::npos);
    EXPECT_NE(dump.find("TotalPages      : 6\n"), std::string::npos);
    EXPECT_TRUE(
        dump.ends_with("Date            : 07/24/2016                           \nTime            : 14:03:09\n"));

    // The dump multiplies by the copies only when DM_COPIES says they are set.
    job.pDevMode->dmFields = 0;
    EXPECT_NE(formatJobDump(2, job, kAfternoon).find("TotalPages      : 3\n"), std::string::npos);
}
