#include "cups_mapping.h"

#include <gtest/gtest.h>

namespace olm::cupsmap {
namespace {

TEST(CupsMapping, JobStateDecidesStatusBits)
{
    struct Case {
        int state;
        std::uint32_t status;
    } cases[] = {
        { ippjob::Pending, 0 },
        { ippjob::Held, jobstatus::Paused },
        { ippjob::Processing, jobstatus::Printing },
        { ippjob::Stopped, jobstatus::Error },
        { ippjob::Canceled, jobstatus::Deleted },
        { ippjob::Aborted, jobstatus::Deleted | jobstatus::Error },
        { ippjob::Completed, jobstatus::Printed },
        { 42, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(statusFromJobState(c.state), c.status) << "job-state " << c.state;
    // Only printing and finished jobs reach the collector's threshold; a stopped job
    // waits below it until it prints again.
    EXPECT_LT(statusFromJobState(ippjob::Stopped), jobstatus::Printing);
    EXPECT_LT(statusFromJobState(ippjob::Held), jobstatus::Printing);
}

TEST(CupsMapping, MediaNamesBecomeWindowsPaperCodesAndTenthsOfMillimetres)
{
    struct Case {
        const char* media;
        std::int16_t code;
        const char* form;
        std::int16_t width, length;
    } cases[] = {
        // PWG self-describing names
        { "iso_a4_210x297mm", 9, "A4", 2100, 2970 },
        { "na_letter_8.5x11in", 1, "Letter", 2159, 2794 },
        { "na_legal_8.5x14in", 5, "Legal", 2159, 3556 },
        { "iso_a3_297x420mm", 8, "A3", 2970, 4200 },
        { "iso_a5_148x210mm", 11, "A5", 1480, 2100 },
        { "iso_a6_105x148mm", 70, "A6", 1050, 1480 },
        { "jis_b5_182x257mm", 13, "B5 (JIS)", 1820, 2570 },
        { "jis_b4_257x364mm", 12, "B4 (JIS)", 2570, 3640 },
        { "na_executive_7.25x10.5in", 7, "Executive", 1842, 2667 },
        { "na_foolscap_8.5x13in", 14, "Folio", 2159, 3302 },
        { "na_number-10_4.125x9.5in", 20, "Envelope #10", 1048, 2413 },
        { "na_number-9_3.875x8.875in", 19, "Envelope #9", 984, 2254 },
        { "iso_dl_110x220mm", 27, "Envelope DL", 1100, 2200 },
        { "iso_c5_162x229mm", 28, "Envelope C5", 1620, 2290 },
        { "iso_c6_114x162mm", 31, "Envelope C6", 1140, 1620 },
        { "iso_b5_176x250mm", 34, "Envelope B5", 1760, 2500 },
        { "na_monarch_3.875x7.5in", 37, "Envelope Monarch", 984, 1905 },
        { "jpn_hagaki_100x148mm", 43, "Japanese Postcard", 1000, 1480 },
        { "na_ledger_11x17in", 3, "Tabloid", 2794, 4318 },
        { "iso_b4_250x353mm", 42, "B4 (ISO)", 2500, 3530 }, // a sheet, not Envelope B4 (33)
        { "iso_b5_176x250mm", 34, "Envelope B5", 1760, 2500 },
        { "na_quarto_8.5x10.83in", 15, "Quarto", 2150, 2750 }, // the form's millimetres, not the inches
        { "na_super-a_8.94x14in", 57, "Super A", 2270, 3560 },
        // landscape forms carry their landscape width and length, whichever way the
        // sheet's own name has it
        { "iso_b6_125x176mm", 35, "Envelope B6", 1760, 1250 },
        { "na_fanfold-us_11x14.875in", 39, "US Std Fanfold", 3778, 2794 },
        { "na_11x15_11x15in", 46, "15x11", 3810, 2794 },
        { "jpn_oufuku_148x200mm", 69, "Japanese Double Postcard", 2000, 1480 },
        { "na_11x12_11x12in", 90, "12x11", 3048, 2794 },
        // legacy IPP names and PPD names, as lp -o media=… sends them
        { "A4", 9, "A4", 2100, 2970 },
        { "a4", 9, "A4", 2100, 2970 },
        { "Letter", 1, "Letter", 2159, 2794 },
        { "na-letter", 1, "Letter", 2159, 2794 },
        { "iso-a4", 9, "A4", 2100, 2970 },
        { "letter", 1, "Letter", 2159, 2794 },
        { "Legal", 5, "Legal", 2159, 3556 },
        { "Ledger", 4, "Ledger", 4318, 2794 },
        { "Env10", 20, "Envelope #10", 1048, 2413 },
        { "env10", 20, "Envelope #10", 1048, 2413 },
        { "A4.Transverse", 9, "A4", 2100, 2970 },
        { "Tabloid", 3, "Tabloid", 2794, 4318 },
        { "11x17", 17, "11x17", 2794, 4318 },
        { "ISOB4", 42, "B4 (ISO)", 2500, 3530 },
        { "DoublePostcardRotated", 69, "Japanese Double Postcard", 2000, 1480 },
        { "Custom.4x6in", PaperUser, "Custom.4x6in", 1016, 1524 },
        // a custom size that is really A4 is A4; any other is user-defined
        { "custom_mine_210x297mm", 9, "A4", 2100, 2970 },
        { "custom_label_100x150mm", PaperUser, "custom_label_100x150mm", 1000, 1500 },
        { "w288h432", PaperUser, "w288h432", 1016, 1524 },
        { "w595h842", 9, "A4", 2100, 2970 }, // a matched size is the form's own, not 2099
        { "w842h595", 77, "A4 Rotated", 2970, 2100 },
        { "custom_wide_297x210mm", 77, "A4 Rotated", 2970, 2100 },
        { "w792h612", 75, "Letter Rotated", 2794, 2159 },
        // sizes without a Windows code
        { "iso_a1_594x841mm", PaperUser, "iso_a1_594x841mm", 5940, 8410 },
        { "na_index-4x6_4x6in", PaperUser, "na_index-4x6_4x6in", 1016, 1524 },
    };
    for (const auto& c : cases) {
        auto paper = paperFromMedia(c.media);
        if (!paper) {
            ADD_FAILURE() << c.media << " gave no paper";
            continue;
        }
        EXPECT_EQ(paper->code, c.code) << c.media;
        EXPECT_EQ(paper->formName, c.form) << c.media;
        EXPECT_EQ(paper->widthTenths, c.width) << c.media;
        EXPECT_EQ(paper->lengthTenths, c.length) << c.media;
    }
}

TEST(CupsMapping, MediaThatNamesNoSizeIsNotAPaper)
{
    for (const char* media : { "", "tray-1", "stationery", "auto" })
        EXPECT_FALSE(paperFromMedia(media)) << media;
}

TEST(CupsMapping, MediaColDimensionsFindTheSheet)
{
    struct Case {
        int width, length; // hundredths of a millimetre, as media-col has them
        std::int16_t code;
        std::int16_t widthTenths, lengthTenths;
    } cases[] = {
        { 21000, 29700, 9, 2100, 2970 },
        { 20990, 29704, 9, 2100, 2970 }, // measured in points: still the A4 form
        { 21590, 27940, 1, 2159, 2794 },
        { 29700, 21000, 77, 2970, 2100 },
        { 27940, 21590, 75, 2794, 2159 },
        { 43180, 27940, 4, 4318, 2794 },
        { 25000, 35300, 42, 2500, 3530 },
        { 12500, 17600, 35, 1760, 1250 }, // the B6 sheet upright is still Envelope B6
        { 17600, 12500, 35, 1760, 1250 },
        { 14800, 20000, 69, 2000, 1480 },
        { 27940, 37783, 39, 3778, 2794 },
        { 12300, 45600, PaperUser, 1230, 4560 },
    };
    for (const auto& c : cases) {
        auto paper = paperFromSize(c.width, c.length);
        if (!paper) {
            ADD_FAILURE() << c.width << "x" << c.length << " gave no paper";
            continue;
        }
        EXPECT_EQ(paper->code, c.code) << c.width << "x" << c.length;
        EXPECT_EQ(paper->widthTenths, c.widthTenths) << c.width << "x" << c.length;
        EXPECT_EQ(paper->lengthTenths, c.lengthTenths) << c.width << "x" << c.length;
    }
    EXPECT_FALSE(paperFromSize(0, 29700));
}

TEST(CupsMapping, SidesColourAndOrientation)
{
    EXPECT_EQ(duplexFromSides("one-sided"), dmconst::Simplex);
    EXPECT_EQ(duplexFromSides("two-sided-long-edge"), dmconst::DuplexVertical);
    EXPECT_EQ(duplexFromSides("two-sided-short-edge"), dmconst::DuplexHorizontal);
    EXPECT_FALSE(duplexFromSides("tumble"));

    EXPECT_EQ(colorFromColorMode("color"), dmconst::Color);
    for (const char* mode : { "monochrome", "auto", "bi-level", "process-monochrome", "" })
        EXPECT_EQ(colorFromColorMode(mode), dmconst::Monochrome) << mode;

    struct Case {
        int ipp;
        std::optional<std::int16_t> dm;
    } cases[] = {
        { 3, dmconst::Portrait },
        { 4, dmconst::Landscape },
        { 5, dmconst::Landscape },
        { 6, dmconst::Portrait },
        { 7, std::nullopt },
        { 0, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(orientationFromIpp(c.ipp), c.dm) << c.ipp;
}

TEST(CupsMapping, OriginatingHostBecomesMachineName)
{
    EXPECT_EQ(machineNameFromHost("pc-07", "server"), "\\\\pc-07");
    EXPECT_EQ(machineNameFromHost("192.168.0.12", "server"), "\\\\192.168.0.12");
    for (const char* local : { "localhost", "LOCALHOST", "127.0.0.1", "::1", "" })
        EXPECT_EQ(machineNameFromHost(local, "server"), "\\\\server") << local;
    EXPECT_EQ(machineNameFromHost("localhost", ""), "\\\\localhost");
}

TEST(CupsMapping, PortIsTheDeviceUriWithoutCredentials)
{
    const struct {
        const char* uri;
        const char* port;
    } cases[] = {
        { "socket://10.0.0.5:9100", "socket://10.0.0.5:9100" },
        { "ipp://alice:secret@printhost:631/printers/Lab", "ipp://printhost:631/printers/Lab" },
        { "smb://DOMAIN%5Cbob:pa%40ss@fileserver/LaserJet", "smb://fileserver/LaserJet" },
        { "lpd://user@queuehost/raw", "lpd://queuehost/raw" },
        { "usb://HP/LaserJet?serial=X1", "usb://HP/LaserJet?serial=X1" },
        { "holdsink:/0", "holdsink:/0" },
        { "file:///dev/null", "file:///dev/null" },
        { "not a uri", "not a uri" },
        { "", "" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(portOfDeviceUri(c.uri), c.port) << c.uri;
        EXPECT_EQ(portOfDeviceUri(c.uri).find("secret"), std::string::npos) << c.uri;
    }
}

TEST(CupsMapping, ARemoteQueueNamesItsServer)
{
    constexpr int Remote = 0x2; // CUPS_PRINTER_REMOTE
    EXPECT_EQ(serverOfQueue(Remote, "ipp://printhost:631/printers/Lab"), "\\\\printhost");
    EXPECT_EQ(serverOfQueue(Remote | 0x4, "ipps://bob:pw@10.1.2.3/printers/X"), "\\\\10.1.2.3");
    EXPECT_EQ(serverOfQueue(0x4, "ipp://printhost:631/printers/Lab"), std::nullopt); // a local queue
    EXPECT_EQ(serverOfQueue(Remote, ""), std::nullopt);
    EXPECT_EQ(serverOfQueue(Remote, "file:/dev/null"), std::nullopt); // no host to name
}

TEST(CupsMapping, PrinterTypeGivesLocalOrNetworkAttributes)
{
    EXPECT_EQ(printerAttributesFromType(0x4, false), PrinterAttributeLocal);
    EXPECT_EQ(printerAttributesFromType(0x4, true), PrinterAttributeLocal | PrinterAttributeShared);
    EXPECT_EQ(printerAttributesFromType(0x2 | 0x4, true), PrinterAttributeNetwork);
}

TEST(CupsMapping, ResolutionAndTime)
{
    EXPECT_EQ(dotsPerInch(600, 3), 600);
    EXPECT_EQ(dotsPerInch(118, 4), 300); // 118 dots/cm
    std::tm tm {};
    tm.tm_year = 2017 - 1900;
    tm.tm_mon = 0;
    tm.tm_mday = 5;
    tm.tm_isdst = -1;
    std::time_t when = std::mktime(&tm);
    SystemTime st = localSystemTime(when);
    EXPECT_EQ(st.wYear, 2017);
    EXPECT_EQ(st.wMonth, 1);
    EXPECT_EQ(st.wDay, 5);
    EXPECT_EQ(st.wHour, 0);
    EXPECT_EQ(st.wMinute, 0);
}

} // namespace
} // namespace olm::cupsmap
