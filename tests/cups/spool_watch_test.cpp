#include "cups_spool_watch.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace olm {
namespace {

using namespace std::chrono_literals;

TEST(SpoolWatch, OnlyDocumentFileNamesAreTaken)
{
    struct Case {
        const char* name;
        std::optional<std::pair<std::uint32_t, int>> document;
    } cases[] = {
        { "d00012-001", std::pair { 12u, 1 } },
        { "d123456-002", std::pair { 123456u, 2 } },
        { "c00012", std::nullopt }, // the job's attributes
        { "d00012-001.tmp", std::nullopt },
        { "d0001-001", std::nullopt },
        { "d00000-001", std::nullopt },
        { "d99999999999-001", std::nullopt },
        { "dabcde-001", std::nullopt },
        { "d00012-", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CupsSpoolWatch::documentOfName(c.name), c.document) << c.name;
}

TEST(SpoolWatch, RequestRootComesFromTheFilesConfiguration)
{
    EXPECT_EQ(CupsSpoolWatch::requestRootIn(""), "/var/spool/cups");
    EXPECT_EQ(CupsSpoolWatch::requestRootIn("# RequestRoot /nope\nServerRoot /etc/cups\nrequestroot /srv/spool\n"),
        "/srv/spool");
}

std::string contents(int fd)
{
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

// A document renamed into the folder, then deleted as the job ends: still read.
TEST(SpoolWatch, ADocumentDeletedAtOnceIsStillRead)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the spool folder's files are root's";
    char pattern[] = "/tmp/olm-spool-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path root = pattern;
    std::filesystem::create_directory(root / "tmp");
    {
        CupsSpoolWatch watch(root);
        ASSERT_TRUE(watch.active());
        auto spool = [&](const std::string& name, const std::string& text) {
            std::ofstream(root / "tmp" / name) << text;
            std::filesystem::rename(root / "tmp" / name, root / name);
        };
        // The job is made before its documents land.
        const auto made
            = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                  .count();
        spool("d00007-001", "first document");
        spool("d00007-002", "second document");
        spool("c00007", "attributes");
        // cupsd deletes the files a few milliseconds later.
        for (int i = 0; i < 200 && watch.held(7) < 2; ++i)
            std::this_thread::sleep_for(1ms);
        EXPECT_EQ(watch.held(7), 2);
        std::filesystem::remove(root / "d00007-001");
        std::filesystem::remove(root / "d00007-002");
        int fd = watch.take(7, 1, made);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(contents(fd), "first document");
        ::close(fd);
        EXPECT_EQ(watch.take(7, 1, made), -1); // taken: let go
        // A job made long after the file was written is another job of the same number.
        EXPECT_EQ(watch.take(7, 2, made + 3600), -1);
        EXPECT_EQ(watch.held(7), 0);
    }
    std::filesystem::remove_all(root);
}

// cupsd that lost its newest jobs in a crash hands their ids out again: a document held
// under an id is the new job's only when it landed after that job was made.
TEST(SpoolWatch, ADocumentOfAnEarlierJobOfTheSameIdIsNotTaken)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the spool folder's files are root's";
    char pattern[] = "/tmp/olm-spool-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path root = pattern;
    {
        CupsSpoolWatch watch(root);
        ASSERT_TRUE(watch.active());
        auto seconds = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
        // Spools the document of job id and tells the second it landed in.
        auto spool = [&](std::uint32_t id) {
            char name[32];
            std::snprintf(name, sizeof name, "d%05u-001", id);
            for (;;) {
                const auto before = seconds();
                std::ofstream(root / name) << "document";
                for (int i = 0; i < 200 && watch.held(id) < 1; ++i)
                    std::this_thread::sleep_for(1ms);
                if (seconds() == before)
                    return before;
                // Across a second: not known which one it landed in; again.
                const int fd = watch.take(id, 1, 0);
                if (fd >= 0)
                    ::close(fd);
                std::filesystem::remove(root / name);
            }
        };
        struct Case {
            std::int64_t madeAfterLanding; // the job was made this many seconds after its file landed
            bool strict; // the id was another job's before
            bool taken;
        };
        const Case cases[] = {
            { 0, false, true }, // made and landed in one second
            { -1, false, true }, // made the second before
            { 1, false, false }, // the file landed before the job was made: an earlier job's
            { 0, true, false }, // the id was reused: the same second proves nothing
            { -1, true, true }, // landed in a later second than the job was made
        };
        std::uint32_t id = 20;
        for (const auto& c : cases) {
            const auto landed = spool(++id);
            const int fd = watch.take(id, 1, landed + c.madeAfterLanding, c.strict);
            EXPECT_EQ(fd >= 0, c.taken) << "made " << c.madeAfterLanding << " s after, strict " << c.strict;
            if (fd >= 0)
                ::close(fd);
        }
    }
    std::filesystem::remove_all(root);
}

} // namespace
} // namespace olm
