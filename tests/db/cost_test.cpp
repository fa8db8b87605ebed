// The cost rule and the value conversions it stands on, as plain logic: values shaped the
// way each engine hands them over (SQLite floats and integers, PostgreSQL NUMERIC text).

#include "cost.h"
#include "sql_script.h"
#include "sql_values.h"

#include <QDate>
#include <QDateTime>
#include <QVariant>
#include <gtest/gtest.h>

namespace {

using olm::jobCost;
using olm::summaryCost;

const QVariant kNull;

QVariant text(const char* value)
{
    return QString::fromLatin1(value);
}

struct JobCase {
    const char* what;
    QVariant color;
    QVariant pages;
    QVariant mono;
    QVariant colour;
    double expected;
};

TEST(CostRule, JobLevelRowsFollowTheColourFlagAndCountMissingValuesAsZero)
{
    const JobCase cases[] = {
        { "colour page at the colour price", text("S"), 3, 0.20, 0.25, 0.75 },
        { "mono page at the mono price", text("N"), 3, 0.20, 0.25, 0.60 },
        { "colour with an empty colour price costs nothing, mono price or not", text("S"), 3, 0.20, kNull, 0.0 },
        { "lower-case s is monochrome", text("s"), 3, 0.20, 0.25, 0.60 },
        { "a flag with blanks is not S", text(" S"), 3, 0.20, 0.25, 0.60 },
        { "empty flag is monochrome", text(""), 2, 0.20, 0.25, 0.40 },
        { "NULL flag is monochrome", kNull, 2, 0.20, 0.25, 0.40 },
        { "no price row", text("N"), 3, kNull, kNull, 0.0 },
        { "NULL pages", text("N"), kNull, 0.20, 0.25, 0.0 },
        { "PostgreSQL NUMERIC text", text("S"), 4, text("0.2000"), text("0.2500"), 1.0 },
        { "SQLite integer price", text("N"), 7, qlonglong(2), qlonglong(3), 14.0 },
        { "SQLite page count as a 64-bit integer", text("N"), qlonglong(5), 0.1, 0.2, 0.5 },
        // Naive 3 * 0.1 gives 0.30000000000000004: the rule works from the exact decimal.
        { "exact from the decimal price", text("N"), 3, 0.1, kNull, 0.3 },
        { "four decimals kept", text("N"), 3, text("0.0333"), kNull, 0.0999 },
    };
    for (const JobCase& c : cases)
        EXPECT_EQ(jobCost(c.color, c.pages, c.mono, c.colour), c.expected) << c.what;
}

TEST(CostRule, SummaryRowsTakeTheSumTheFlagSelectsWithoutMultiplying)
{
    EXPECT_EQ(summaryCost(text("S"), 1.5, 2.25), 2.25);
    EXPECT_EQ(summaryCost(text("N"), 1.5, 2.25), 1.5);
    EXPECT_EQ(summaryCost(text("s"), 1.5, 2.25), 1.5);
    EXPECT_EQ(summaryCost(kNull, 1.5, 2.25), 1.5);
    // A colour group whose jobs had no colour price.
    EXPECT_EQ(summaryCost(text("S"), 1.5, kNull), 0.0);
    EXPECT_EQ(summaryCost(text("N"), kNull, kNull), 0.0);
    // A SQLite float sum a hair off the exact amount, and PostgreSQL's exact text.
    EXPECT_EQ(summaryCost(text("N"), 0.1 + 0.2, kNull), 0.3);
    EXPECT_EQ(summaryCost(text("S"), kNull, text("12.3400")), 12.34);
}

TEST(MoneyValues, ReadExactlyToTheTenThousandthFromEitherEngine)
{
    struct Case {
        QVariant value;
        std::optional<qint64> units;
    };
    const Case cases[] = {
        { text("0.2000"), 2000 },
        { text("-1.5"), -15000 },
        { text("12"), 120000 },
        { text(".25"), 2500 },
        { text("0.12345"), 1235 },
        { text("123456789012.3456"), 1234567890123456 },
        { 0.2, 2000 },
        { 0.1 + 0.2, 3000 },
        { 1234567.8901, 12345678901 },
        { qlonglong(3), 30000 },
        { 7, 70000 },
        { kNull, std::nullopt },
        { QVariant(QMetaType::fromType<double>()), std::nullopt },
        { text("abc"), std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(olm::moneyUnits(c.value), c.units) << c.value.toString().toStdString();
}

TEST(DateValues, ReadTheSameFromIsoTextAndFromTypedValues)
{
    const QDate day(2024, 3, 5);
    const QDateTime moment(day, QTime(23, 59, 58));
    EXPECT_EQ(olm::dateFromSql(text("2024-03-05")), day);
    EXPECT_EQ(olm::dateFromSql(day), day);
    EXPECT_FALSE(olm::dateFromSql(kNull).isValid());
    EXPECT_FALSE(olm::dateFromSql(text("03/05/2024")).isValid());
    EXPECT_EQ(olm::dateTimeFromSql(text("2024-03-05 23:59:58")), moment);
    EXPECT_EQ(olm::dateTimeFromSql(moment), moment);
    EXPECT_FALSE(olm::dateTimeFromSql(kNull).isValid());
    // Digits in the right places that name no day or time.
    EXPECT_FALSE(olm::dateFromSql(text("2024-02-30")).isValid());
    EXPECT_FALSE(olm::dateTimeFromSql(text("2024-03-05 25:00:00")).isValid());
    EXPECT_FALSE(olm::dateTimeFromSql(text("2024-02-30 10:00:00")).isValid());

    EXPECT_EQ(olm::sqlDate(day), QVariant(text("2024-03-05")));
    EXPECT_EQ(olm::sqlDateTime(moment), QVariant(text("2024-03-05 23:59:58")));
    EXPECT_TRUE(olm::sqlDate(QDate()).isNull());
}

TEST(SqlScript, SplitsOnSemicolonsOutsideStringsAndComments)
{
    const QString script = QStringLiteral("-- a comment; with a semicolon\n"
                                          "CREATE TABLE t (a VARCHAR(5)); -- trailing; comment\n"
                                          "INSERT INTO t VALUES ('x;y'), ('it''s; fine');\n"
                                          "\n;  ;\n"
                                          "INSERT INTO t VALUES ('--not a comment')");
    const QStringList statements = olm::splitSqlScript(script);
    ASSERT_EQ(statements.size(), 3);
    EXPECT_EQ(statements[0], QStringLiteral("CREATE TABLE t (a VARCHAR(5))"));
    EXPECT_EQ(statements[1], QStringLiteral("INSERT INTO t VALUES ('x;y'), ('it''s; fine')"));
    EXPECT_EQ(statements[2], QStringLiteral("INSERT INTO t VALUES ('--not a comment')"));
}

} // namespace
