#include "funcoes.h"
#include "profile.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace olm;
namespace fs = std::filesystem;

namespace {

struct IniFile : ::testing::Test {
    fs::path dir;
    fs::path file;
    IniFile()
    {
        std::string pattern = (fs::temp_directory_path() / "olm-ini-XXXXXX").string();
        dir = ::mkdtemp(pattern.data());
        file = dir / "config.ini";
    }
    ~IniFile() override { fs::remove_all(dir); }
    void write(const std::string& bytes)
    {
        std::ofstream out(file, std::ios::binary);
        out << bytes;
    }
    std::string content()
    {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    QString path() const { return QString::fromStdString(file.string()); }
};

} // namespace

TEST_F(IniFile, ReadsWithProfileSemantics)
{
    write("; settings\r\n"
          "[Other]\r\nDataBase=wrong\r\n"
          "[ App ]\r\n"
          "  DataBase  =  olm.db  \r\n"
          "Quoted=\"  spaced  \"\r\n"
          "Single='x'\r\n"
          "HalfQuoted=\"x\r\n"
          "Empty=\r\n"
          "Equals=a=b\r\n"
          "Language=pt_BR\n"
          "[app]\r\nDataBase=second\r\nLater=in-the-second-section\r\n");
    struct Case {
        const char* section;
        const char* key;
        std::string expected;
    };
    const Case cases[] = {
        { "App", "DataBase", "olm.db" }, // blanks trimmed
        { "APP", "database", "olm.db" }, // case-insensitive
        { "App", "Quoted", "  spaced  " }, // one pair of quotes stripped
        { "App", "Single", "x" }, { "App", "HalfQuoted", "\"x" }, { "App", "Empty", "" }, { "App", "Equals", "a=b" },
        { "App", "Language", "pt_BR" }, // LF-only line end
        { "App", "Missing", "" }, { "Nope", "DataBase", "" },
        { "App", "Later", "" }, // only the first of two sections of one name is read
    };
    for (const auto& c : cases)
        EXPECT_EQ(readProfileString(file, c.section, c.key), c.expected) << c.section << "/" << c.key;
    EXPECT_EQ(readProfileString(dir / "absent.ini", "App", "DataBase"), "");
}

TEST_F(IniFile, LongValuesAreCut)
{
    write("[App]\r\nLong=" + std::string(3000, 'x') + "\r\n");
    EXPECT_EQ(readProfileString(file, "App", "Long").size(), kProfileValueMax);
}

TEST_F(IniFile, Windows1252FilesAreDecoded)
{
    write("[App]\r\nNome=Jos\xE9 \x80\r\n");
    EXPECT_EQ(readProfileString(file, "App", "Nome"), "José €");
    write("\xEF\xBB\xBF[App]\r\nNome=José\r\n");
    EXPECT_EQ(readProfileString(file, "App", "Nome"), "José");
}

TEST_F(IniFile, WritesCreateReplaceAndKeepTheRest)
{
    EXPECT_TRUE(WriteIniValue(path(), "App", "PID", "123"));
    EXPECT_EQ(content(), "[App]\r\nPID=123\r\n");

    write("; keep me\r\n[App]\r\nDataBase=olm.db\r\npid=1\r\n\r\n[Other]\r\nX=1\r\n");
    EXPECT_TRUE(WriteIniValue(path(), "app", "PID", "42"));
    EXPECT_TRUE(WriteIniValue(path(), "App", "Service", "start"));
    EXPECT_TRUE(WriteIniValue(path(), "Other", "Y", "2"));
    EXPECT_TRUE(WriteIniValue(path(), "New", "Z", "3"));
    EXPECT_EQ(content(),
        "; keep "
        "me\r\n[App]\r\nDataBase=olm.db\r\npid=42\r\nService=start\r\n\r\n[Other]\r\nX=1\r\nY=2\r\n[New]\r\nZ=3\r\n");

    // An empty value keeps the key; reading it gives the empty text like a missing key.
    EXPECT_TRUE(WriteIniValue(path(), "App", "PID", ""));
    EXPECT_NE(content().find("pid=\r\n"), std::string::npos);
    EXPECT_EQ(ReadIniValue(path(), "App", "PID"), QString());

    // A line break in a value cannot create another key.
    EXPECT_TRUE(WriteIniValue(path(), "App", "Language", "en\r\nPID=666"));
    EXPECT_EQ(ReadIniValue(path(), "App", "PID"), QString());
}

TEST_F(IniFile, WritesGoToTheFirstOfTwoSectionsOfOneName)
{
    write("[App]\r\nA=1\r\n[Other]\r\nX=1\r\n[app]\r\nB=2\r\n");
    EXPECT_TRUE(writeProfileString(file, "App", "B", "3"));
    EXPECT_EQ(content(), "[App]\r\nA=1\r\nB=3\r\n[Other]\r\nX=1\r\n[app]\r\nB=2\r\n");
    EXPECT_EQ(readProfileString(file, "App", "B"), "3");
}

TEST_F(IniFile, WriteIntoMissingFolderFails)
{
    EXPECT_FALSE(WriteIniValue(QString::fromStdString((dir / "no" / "config.ini").string()), "App", "PID", "1"));
}

namespace {

// A child process that calls writeOne(0) … writeOne(count - 1) as the given user (-1: as
// this one). Exits 0 when every write succeeded.
pid_t spawnWriter(const std::function<bool(int)>& writeOne, int count, uid_t uid = static_cast<uid_t>(-1))
{
    pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    if (uid != static_cast<uid_t>(-1) && (::setgid(uid) != 0 || ::setuid(uid) != 0))
        ::_exit(2);
    bool ok = true;
    for (int i = 0; i < count; ++i)
        ok = writeOne(i) && ok;
    ::_exit(ok ? 0 : 1);
}

// Writes prefix0=value0, prefix1=value1… into [App].
std::function<bool(int)> keysNamed(const fs::path& file, const std::string& prefix)
{
    return
        [=](int i) { return writeProfileString(file, "App", prefix + std::to_string(i), "value" + std::to_string(i)); };
}

// Waits for the writers while calling look after each glance; returns how many failed.
template <typename Look> int whileWriting(std::vector<pid_t> writers, Look look)
{
    int failed = 0;
    while (!writers.empty()) {
        look();
        for (auto it = writers.begin(); it != writers.end();) {
            int status = 0;
            if (::waitpid(*it, &status, WNOHANG) == *it) {
                failed += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
                it = writers.erase(it);
            } else {
                ++it;
            }
        }
    }
    return failed;
}

std::string filler()
{
    std::string text = "[App]\r\nMarker=kept\r\n[Notes]\r\n";
    for (int i = 0; i < 300; ++i)
        text += "; a comment line that makes the file long enough to be caught half-written\r\n";
    return text + "[Tail]\r\nBig=start\r\n";
}

} // namespace

TEST_F(IniFile, WriteKeepsTheModeAndWritesThroughALink)
{
    write("[App]\r\nDataBasePassword=secret\r\n");
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    EXPECT_TRUE(writeProfileString(file, "App", "PID", "123"));
    struct stat st { };
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(readProfileString(file, "App", "PID"), "123");

    // A relative link to the file in another folder stays a link, and the file gets the value.
    fs::create_directory(dir / "real");
    fs::rename(file, dir / "real" / "config.ini");
    fs::create_symlink(fs::path("real") / "config.ini", file);
    EXPECT_TRUE(writeProfileString(file, "App", "PID", "456"));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file)));
    EXPECT_EQ(readProfileString(dir / "real" / "config.ini", "App", "PID"), "456");
    EXPECT_EQ(readProfileString(dir / "real" / "config.ini", "App", "DataBasePassword"), "secret");
    ASSERT_EQ(::stat((dir / "real" / "config.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // Nothing is left beside the file.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir / "real"))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string> { "config.ini" });
}

TEST_F(IniFile, WriteKeepsTheOwner)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving the file to another user needs root";
    const uid_t nobody = 65534;
    write(filler());
    ASSERT_EQ(::chown(file.c_str(), nobody, nobody), 0);
    EXPECT_TRUE(writeProfileString(file, "App", "PID", "1"));
    struct stat st { };
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, nobody);
    EXPECT_EQ(st.st_gid, nobody);

    // A writer that may write the file but cannot give a new one its owner rewrites it in
    // place; a reader meanwhile still never sees it half-written.
    ASSERT_EQ(::chown(file.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    const ino_t inode = st.st_ino;
    // Values of changing length at the end of the file: a reader that saw the file while
    // it was being rewritten would find a value of mixed letters or lengths.
    auto big = [](int i) { return std::string(i % 2 ? 2000 : 10, static_cast<char>('a' + i % 26)); };
    auto writeBig = [&](int i) { return writeProfileString(file, "Tail", "Big", big(i)); };
    std::string misread;
    int failed = whileWriting({ spawnWriter(writeBig, 100, nobody) }, [&] {
        std::string value = readProfileString(file, "Tail", "Big");
        bool whole = value == "start"
            || ((value.size() == 10 || value.size() == 2000) && value.find_first_not_of(value[0]) == std::string::npos);
        if (misread.empty() && (!whole || readProfileString(file, "App", "Marker") != "kept"))
            misread = "Big of " + std::to_string(value.size()) + " characters";
    });
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(misread, "");
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, inode);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    EXPECT_EQ(readProfileString(file, "Tail", "Big"), big(99));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string> { "config.ini" });
}

TEST_F(IniFile, ConcurrentWritersLoseNothingAndReadersNeverSeeAPartialFile)
{
    write(filler());
    constexpr int Keys = 150;
    int glances = 0;
    std::optional<std::string> misread;
    int failed = whileWriting(
        { spawnWriter(keysNamed(file, "First"), Keys), spawnWriter(keysNamed(file, "Second"), Keys) }, [&] {
            ++glances;
            // A plain read, as any other program reads the file, and one through the profile.
            std::string text = content();
            bool whole = text.find("Marker=kept\r\n") != std::string::npos
                && text.find("[Notes]\r\n") != std::string::npos && text.size() >= 2
                && text.compare(text.size() - 2, 2, "\r\n") == 0;
            if (!misread && (!whole || readProfileString(file, "App", "Marker") != "kept"))
                misread = std::to_string(text.size()) + " bytes ending \""
                    + text.substr(text.size() - std::min<std::size_t>(text.size(), 20)) + "\"";
        });
    EXPECT_EQ(failed, 0);
    EXPECT_GT(glances, 0);
    EXPECT_EQ(misread, std::nullopt);
    for (int i = 0; i < Keys; ++i) {
        EXPECT_EQ(readProfileString(file, "App", "First" + std::to_string(i)), "value" + std::to_string(i));
        EXPECT_EQ(readProfileString(file, "App", "Second" + std::to_string(i)), "value" + std::to_string(i));
    }
}
