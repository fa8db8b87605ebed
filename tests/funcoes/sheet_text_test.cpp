// The one rule for texts in files a spreadsheet opens: what is made inert, what is quoted,
// and that taking the mark away gives the text back.

#include "sheet_text.h"

#include <gtest/gtest.h>

using namespace olm;

TEST(SheetText, TextsAreMadeInertAndQuotedWhereAReaderWouldSplitThem)
{
    const struct {
        const char* text;
        const char* field;
    } cases[] = {
        { "Relatório", "Relatório" },
        { "=2+3", "'=2+3" },
        { "=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"" },
        { "+1", "'+1" },
        { "-1+1", "'-1+1" },
        { "@SUM(A1)", "'@SUM(A1)" },
        { "\t=1", "\"'\t=1\"" },
        { "\r=1", "\"'\r=1\"" },
        { "'já marcado", "''já marcado" }, // one apostrophe more, so that one off is the text
        { "a;b", "\"a;b\"" },
        { "a,b", "\"a,b\"" },
        { "a\tb", "\"a\tb\"" },
        { "a|b", "\"a|b\"" },
        { "\"q\"", "\"\"\"q\"\"\"" },
        { "linha1\r\nlinha2", "\"linha1\r\nlinha2\"" },
        { " margem ", "\" margem \"" },
        { "", "\"\"" },
        { "a=b-c", "a=b-c" }, // only the first character counts
        { "1-2", "1-2" },
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(csvTextField(text), QByteArray(c.field)) << c.text;
        const QString inert = inertSheetText(text);
        EXPECT_EQ(inert.startsWith(u'\'') ? inert.mid(1) : inert, text) << c.text;
        EXPECT_FALSE(startsLikeFormula(inert)) << c.text;
    }
}
