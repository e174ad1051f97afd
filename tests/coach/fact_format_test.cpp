/*
 * Pins how numbers, percentages and stone colours become the text of coach facts. Two tables run
 * value by value through the whole-number, signed and fixed-decimal helpers, which must agree on
 * how a half is rounded, and single checks cover percentages and the colour words.
 */
#include "coach/fact_format.h"
#include "support/fact_fixtures.h"

#include <gtest/gtest.h>

using namespace kavarin;

TEST(FactFormat, WholeNumbersRoundHalvesAwayFromZero)
{
    const struct {
        double value;
        long whole;
        const char16_t* signedForm;
    } cases[] = {
        {2.5, 3, u"+3"},   {-2.5, -3, u"−3"}, {3.4, 3, u"+3"},  {-2.6, -3, u"−3"},
        {0.0, 0, u"+0"},   {0.49, 0, u"+0"},  {-0.5, -1, u"−1"}, {1.5, 2, u"+2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wholeNumber(c.value), c.whole) << c.value;
        EXPECT_EQ(signedPoints(c.value), QString::fromUtf16(c.signedForm)) << c.value;
    }
    // The sign of a signed count is U+2212, a plain number keeps the ASCII hyphen.
    EXPECT_EQ(signedPoints(-2.6).at(0).unicode(), 0x2212);
    EXPECT_EQ(wholeText(-2.5), QStringLiteral("-3"));
}

TEST(FactFormat, FixedDecimalsRoundExactHalvesAwayFromZero)
{
    // The values 62.5, 0.25, 2.25 and 0.125 are exact in binary, so they are real ties; rounding
    // to even would give 62, 0.2, 2.2 and 0.12 instead. A negative value that rounds to zero loses
    // its sign, so -0.04 reads 0.0.
    const struct {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {62.5, 0, "63"},   {0.25, 1, "0.3"},  {2.25, 1, "2.3"}, {-2.25, 1, "-2.3"}, {0.125, 2, "0.13"},
        {2.26, 1, "2.3"},  {7.0, 1, "7.0"},   {7.5, 1, "7.5"},  {-0.04, 1, "0.0"},  {-0.0, 1, "0.0"},
        {-0.4, 0, "0"},    {63.4, 0, "63"},   {0.35, 1, "0.3"},  // 0.35 is a little below its decimal
    };
    for (const auto& c : cases)
        EXPECT_EQ(fixedDecimals(c.value, c.decimals), QString::fromLatin1(c.text)) << c.value << " / " << c.decimals;
    EXPECT_EQ(wholeText(62.5), QStringLiteral("63")) << "whole numbers use the same rounding";
}

TEST(FactFormat, PercentDecimalAndColourWords)
{
    // The argument is a fraction of one: 0.125 is 12.5 percent, an exact half, and goes up to 13%.
    EXPECT_EQ(percentText(0.55), QStringLiteral("55%"));
    EXPECT_EQ(percentText(0.125), QStringLiteral("13%"));
    EXPECT_EQ(percentText(0), QStringLiteral("0%"));
    EXPECT_EQ(oneDecimal(3), QStringLiteral("3.0"));
    EXPECT_EQ(oneDecimal(2.26), QStringLiteral("2.3"));
    EXPECT_EQ(colourWord(Stone::black), QStringLiteral("黑"));
    EXPECT_EQ(colourWord(Stone::white), QStringLiteral("白"));
}
