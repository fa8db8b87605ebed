#include "spoolfile.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace olm;
namespace fs = std::filesystem;

namespace {

struct SpoolFileTest : ::testing::Test {
    fs::path dir;
    fs::path file;
    SpoolFileTest()
    {
        std::string pattern = (fs::temp_directory_path() / "olm-spool-XXXXXX").string();
        dir = ::mkdtemp(pattern.data());
        file = dir / "spoolcap.spq";
    }
    ~SpoolFileTest() override { fs::remove_all(dir); }
    std::string content()
    {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

} // namespace

TEST_F(SpoolFileTest, RecordsAreAppended)
{
    EXPECT_EQ(appendRecord(file, "a|\r\n"), SpoolOpenError::None);
    EXPECT_EQ(appendRecord(file, "b|\r\n"), SpoolOpenError::None);
    EXPECT_EQ(content(), "a|\r\nb|\r\n");
    EXPECT_EQ(appendRecord(dir / "missing" / "spoolcap.spq", "x"), SpoolOpenError::Failed);
}

TEST_F(SpoolFileTest, AnotherProcessHoldingTheFileMakesTheAppendWaitThenFail)
{
    ASSERT_EQ(appendRecord(file, "a|\r\n"), SpoolOpenError::None);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    if (child == 0) {
        SpoolOpenError e;
        auto held = ExclusiveFile::openExisting(file, e);
        char c = held ? '1' : '0';
        [[maybe_unused]] auto n = ::write(ready[1], &c, 1);
        ::usleep(400 * 1000);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, '1');
    EXPECT_EQ(appendRecord(file, "b|\r\n", std::chrono::milliseconds(0)), SpoolOpenError::Busy);
    // Retried long enough, the append goes through once the other side lets go.
    EXPECT_EQ(appendRecord(file, "c|\r\n", std::chrono::milliseconds(5000)), SpoolOpenError::None);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(content(), "a|\r\nc|\r\n");
}

TEST_F(SpoolFileTest, RecordsWrittenWhileTheManagerMovesTheFileGoToANewFile)
{
    ASSERT_EQ(appendRecord(file, "a|\r\n"), SpoolOpenError::None);
    const auto copy = dir / "spoolcapnew.spq";
    SpoolOpenError e;
    auto manager = ExclusiveFile::openExisting(file, e);
    ASSERT_TRUE(manager);
    // A collector writing meanwhile waits for the file...
    pid_t collector = ::fork();
    if (collector == 0)
        ::_exit(appendRecord(file, "b|\r\n", std::chrono::milliseconds(5000)) == SpoolOpenError::None ? 0 : 1);
    ::usleep(100 * 1000);
    ASSERT_TRUE(manager->renameWhileHeld(copy));
    manager.reset();
    int status = 0;
    ASSERT_EQ(::waitpid(collector, &status, 0), collector);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // ...and writes into a new spool file, never into the moved one.
    std::ifstream moved(copy, std::ios::binary);
    std::ostringstream movedText;
    movedText << moved.rdbuf();
    EXPECT_EQ(movedText.str(), "a|\r\n");
    EXPECT_EQ(content(), "b|\r\n");

    // The move never replaces a copy that is still there.
    auto again = ExclusiveFile::openExisting(file, e);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->renameWhileHeld(copy));
}
