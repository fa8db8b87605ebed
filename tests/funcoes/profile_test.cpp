#include "funcoes.h"
#include "profile.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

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
