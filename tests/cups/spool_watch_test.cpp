#include "cups_spool_watch.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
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
        spool("d00007-001", "first document");
        spool("d00007-002", "second document");
        spool("c00007", "attributes");
        // cupsd deletes the files a few milliseconds later.
        for (int i = 0; i < 200 && watch.held(7) < 2; ++i)
            std::this_thread::sleep_for(1ms);
        EXPECT_EQ(watch.held(7), 2);
        std::filesystem::remove(root / "d00007-001");
        std::filesystem::remove(root / "d00007-002");
        const auto now
            = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                  .count();
        int fd = watch.take(7, 1, now);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(contents(fd), "first document");
        ::close(fd);
        EXPECT_EQ(watch.take(7, 1, now), -1); // taken: let go
        // A job made long after the file was written is another job of the same number.
        EXPECT_EQ(watch.take(7, 2, now + 3600), -1);
        EXPECT_EQ(watch.held(7), 0);
    }
    std::filesystem::remove_all(root);
}

} // namespace
} // namespace olm
