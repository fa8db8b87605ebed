// What the job history and a finished job's counters tell, without a server.

#include "cups_mapping.h"

#include <gtest/gtest.h>

namespace olm::cupsmap {
namespace {

TEST(CupsHistoryMapping, PhaseComesFromStateAndWhetherTheJobStartedPrinting)
{
    struct Case {
        int state;
        bool started;
        JobPhase phase;
    };
    const Case cases[] = {
        { ippjob::Pending, false, JobPhase::Waiting },
        { ippjob::Held, false, JobPhase::Waiting },
        { ippjob::Stopped, true, JobPhase::Waiting }, // may print again or be cancelled
        { ippjob::Processing, true, JobPhase::Printing },
        { ippjob::Completed, true, JobPhase::Printed },
        { ippjob::Canceled, true, JobPhase::Printed }, // cancelled while printing
        { ippjob::Aborted, true, JobPhase::Printed },
        { ippjob::Canceled, false, JobPhase::NeverPrinted }, // cancelled while waiting
        { ippjob::Aborted, false, JobPhase::NeverPrinted },
    };
    for (const auto& c : cases)
        EXPECT_EQ(phaseOf(c.state, c.started), c.phase) << "state " << c.state << " started " << c.started;
}

TEST(CupsHistoryMapping, QueueNameOfAJobPrinterUri)
{
    EXPECT_EQ(queueOfPrinterUri("ipp://localhost/printers/Laser_1"), "Laser_1");
    EXPECT_EQ(queueOfPrinterUri("ipp://vm:631/classes/Floor2"), "Floor2");
    EXPECT_EQ(queueOfPrinterUri("ipp://vm/printers/Sala%20Reuni%C3%A3o"), "Sala Reunião");
    EXPECT_EQ(queueOfPrinterUri("ipp://vm/printers/bad%2"), "bad%2");
    EXPECT_EQ(queueOfPrinterUri("ipp://vm/jobs/12"), "");
    EXPECT_EQ(queueOfPrinterUri(""), "");
}

TEST(CupsHistoryMapping, PageRangesCountOnlyTheSelectedPages)
{
    struct Case {
        std::uint32_t total;
        std::vector<PageRange> ranges;
        std::uint32_t pages;
    };
    const Case cases[] = {
        { 10, {}, 10 },
        { 10, { { 2, 3 } }, 2 },
        { 10, { { 1, 1 }, { 5, 7 } }, 4 },
        { 3, { { 2, 5 } }, 2 }, // past the end: ignored
        { 3, { { 4, 9 } }, 0 },
        { 10, { { 2, 5 }, { 4, 6 } }, 5 }, // overlapping ranges print each page once
        { 10, { { 6, 8 }, { 1, 2 } }, 5 },
        { 10, { { 1, 2147483647 } }, 10 },
        { 0, { { 1, 3 } }, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(selectedPages(c.total, c.ranges), c.pages) << "total " << c.total;
}

TEST(CupsHistoryMapping, PagesOfAJobWithoutItsDocumentComeFromWhatCupsdCounted)
{
    struct Case {
        int impressions, sheets, copies;
        bool duplex;
        std::uint32_t pages;
    };
    const Case cases[] = {
        { 6, 0, 2, false, 3 }, // impressions include the copies
        { 7, 0, 2, false, 4 }, // rounded up: a page printed is a page charged
        { 0, 3, 1, false, 3 },
        { 0, 3, 1, true, 6 }, // a duplex sheet carries two pages
        { 5, 9, 1, false, 5 }, // impressions win
        { 0, 0, 3, false, 0 }, // nothing counted: not known
        { -1, -1, 0, false, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(pagesFromCounters(c.impressions, c.sheets, c.copies, c.duplex), c.pages)
            << c.impressions << " impressions, " << c.sheets << " sheets";
}

} // namespace
} // namespace olm::cupsmap
