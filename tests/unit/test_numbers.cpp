// The number rules: half-to-even rounding clamped to 32 bits, integer division, the leading
// number of a text, and the twips conversions at 15 and 12 twips per pixel.

#include "platform/numbers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

namespace {

using kv::intDiv;
using kv::leadingNumber;
using kv::pixelsToTwips;
using kv::roundHalfEven;
using kv::twipsToPixels;

// These limits and the literals beside them in the tables are exact, because a double has 53 bits
// of precision and holds every 32-bit integer, and at this size still the halves between them.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Ties are told apart by parity: 2.5 and 1.5 both give 2. Near the limits the tie rule and the
// clamp meet: 2147483647.5 would tie to 2147483648, which no longer fits, so the result is kMax,
// while -2147483648.5 ties to the even -2147483648, which is kMin itself. NaN compares false with
// both limits and has no integer value, so it needs a row of its own.
TEST(RoundHalfEven, HalvesGoToTheEvenNeighbourAndEverythingElseToTheNearest)
{
    struct Case {
        const char* name;
        double value;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"zero and a half goes down to 0", 0.5, 0},
        {"one and a half goes up to 2", 1.5, 2},
        {"two and a half goes down to 2", 2.5, 2},
        {"12.5 is 12", 12.5, 12},
        {"13.5 is 14", 13.5, 14},
        {"just below a half goes down", 2.4999999, 2},
        {"just above a half goes up", 2.5000001, 3},
        {"a negative half goes to 0", -0.5, 0},
        {"minus one and a half is -2", -1.5, -2},
        {"minus two and a half is -2", -2.5, -2},
        {"a negative value goes to the nearest", -7.6, -8},
        {"whole values stay", -120.0, -120},
        {"the largest 32-bit value stays", 2147483647.0, kMax},
        {"a half above the largest value clamps", 2147483647.5, kMax},
        {"a half below the largest value goes to even", 2147483646.5, 2147483646},
        {"the smallest 32-bit value stays", -2147483648.0, kMin},
        {"a half below the smallest value clamps", -2147483648.5, kMin},
        {"1e30 clamps to the largest value", 1e30, kMax},
        {"-1e30 clamps to the smallest value", -1e30, kMin},
        {"2^40 clamps to the largest value", 1099511627776.0, kMax},
        {"infinity clamps to the largest value", kInf, kMax},
        {"minus infinity clamps to the smallest value", -kInf, kMin},
        {"NaN reads as 0", std::numeric_limits<double>::quiet_NaN(), 0},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the trace puts
    // the row's name into the message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(roundHalfEven(c.value), c.expected);
    }
}

TEST(IntDiv, BothSidesAreRoundedToEvenThenTheQuotientTruncatesTowardZero)
{
    struct Case {
        const char* name;
        double numerator, denominator;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"29 / 15 truncates to 1", 29, 15, 1},
        {"30 / 15 is exactly 2", 30, 15, 2},
        {"-7 / 15 truncates up to 0, not down to -1", -7, 15, 0},
        {"-29 / 15 truncates to -1", -29, 15, -1},
        {"22.5 becomes 22 before dividing", 22.5, 15, 1},
        {"23.5 becomes 24 before dividing", 23.5, 15, 1},
        {"29.5 becomes 30 before dividing", 29.5, 15, 2},
        {"a denominator of 2.5 becomes 2", 7, 2.5, 3},
        {"a denominator of 3.5 becomes 4", 7, 3.5, 1},
        {"a negative denominator", 100, -7, -14},
        {"both negative", -100, -7, 14},
        {"a denominator that rounds to 0 gives 0", 5, 0.4, 0},
        {"a quotient beyond 32 bits clamps", -2147483648.0, -1, kMax},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(intDiv(c.numerator, c.denominator), c.expected);
    }
}

// The text is read as far as it forms a decimal number, and a half-written exponent is dropped
// rather than spoiling what precedes it: "4e-" is 4. The rows for "0x10", "nan" and "inf" keep the
// rule narrower than the C library's strtod, which accepts all three.
TEST(LeadingNumber, ATextReadsAsItsLeadingDecimalNumberAndAsZeroWithoutOne)
{
    struct Case {
        const char* name;
        std::string_view text;
        double expected;
    };
    const Case cases[] = {
        {"digits followed by letters", "7abc", 7},
        {"blanks on both sides", " 42 ", 42},
        {"tabs and line ends before the number", "\t\r\n8", 8},
        {"a fraction", "12.5", 12.5},
        {"a negative number", "-5", -5},
        {"an explicit plus sign", "+3", 3},
        {"a fraction without a leading digit", ".5", 0.5},
        {"a negative fraction without a leading digit", "-.5", -0.5},
        {"a number ending in its point", "3.", 3},
        {"an exponent", "1e30", 1e30},
        {"a signed exponent", "-3.5e+2x", -350},
        {"a negative exponent", "1E-2", 0.01},
        {"an exponent without digits is left out", "1e", 1},
        {"an exponent sign without digits is left out", "4e-", 4},
        {"a power written with a caret stops at the caret", "2^40", 2},
        {"a second point ends the number", "1.2.3", 1.2},
        {"2^40 written out", "1099511627776", 1099511627776.0},
        {"letters only", "x", 0},
        {"the empty text", "", 0},
        {"blanks only", "   ", 0},
        {"a sign only", "-", 0},
        {"a point only", ".", 0},
        {"two signs", "+-3", 0},
        {"hexadecimal is not decimal", "0x10", 0},
        {"a sign separated from its digits", "- 5", 0},
        {"NaN is no number", "nan", 0},
        {"infinity is no number", "inf", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // EXPECT_DOUBLE_EQ tolerates four units in the last place, enough for decimal fractions
        // such as 1.2 and 0.01 that have no exact binary form.
        EXPECT_DOUBLE_EQ(leadingNumber(c.text), c.expected);
    }
}

// Several rows differ from what leadingNumber gives for the same text: it stops at the blank in
// "12 .5" and reads 12, and it reads "- 5" as 0. Leaving blanks out does not skip letters, so "a
// 1" becomes "a1" and is still 0.
TEST(NumberIgnoringBlanks, BlanksAnywhereInTheTextAreLeftOutBeforeTheNumberIsRead)
{
    struct Case {
        const char* name;
        std::string_view text;
        double expected;
    };
    const Case cases[] = {
        {"blanks between the digits join them", " 1 2 ", 12},
        {"a best score written with blanks", "9 9 9 9", 9999},
        {"a tab and a line end inside", "1\t2\r\n3", 123},
        {"a sign separated from its digits", "- 5", -5},
        {"a fraction with a blank before its point", "12 .5", 12.5},
        {"letters still end the number", "4 2x7", 42},
        {"blanks only", " \t ", 0},
        {"no number at all", "a 1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(kv::numberIgnoringBlanks(c.text), c.expected);
    }
}

// Overflow ends at the largest finite double with the sign kept, not at infinity. 1e-400 lies
// below the smallest subnormal, about 4.9e-324, and becomes 0.
TEST(LeadingNumber, ANumberBeyondDoubleRangeStaysFinite)
{
    const std::string hugeDigits(600, '9');
    EXPECT_EQ(leadingNumber(hugeDigits), std::numeric_limits<double>::max());
    EXPECT_EQ(leadingNumber("1e400"), std::numeric_limits<double>::max());
    EXPECT_EQ(leadingNumber("-1e400"), -std::numeric_limits<double>::max());
    EXPECT_EQ(leadingNumber("1e-400"), 0.0);
}

// Qt sets the C library's locale from the environment when the application starts, so a player
// with a German desktop runs the game under a locale whose decimal separator is a comma.
TEST(LeadingNumber, ThePointIsTheDecimalSeparatorWhateverTheLocale)
{
    // A null name only asks for the current setting. The text is copied because a later setlocale
    // call may overwrite the storage behind the returned pointer.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    const char* commaLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8",
                                  "ru_RU.UTF-8", "de_DE",      "fr_FR"};
    const char* chosen = nullptr;
    // Locale names differ between systems. A successful call already switches the locale, so the
    // loop stops at the first one; a failed call returns null and changes nothing.
    for (const char* name : commaLocales)
        if (std::setlocale(LC_NUMERIC, name)) {
            chosen = name;
            break;
        }
    // Nothing needs restoring here, since no call above succeeded.
    if (!chosen)
        GTEST_SKIP() << "no locale with a comma as decimal separator is installed "
                        "(generate one, e.g. localedef -i de_DE -f UTF-8 de_DE.UTF-8)";
    SCOPED_TRACE(chosen);
    // The locale belongs to the whole process, so the three results are taken first, the old
    // setting is put back, and only then are they checked. A reader that followed the comma locale
    // would give 13 for "13.5" and 13.5 for "13,5".
    const double fraction = leadingNumber("13.5");
    const double exponent = leadingNumber("2.5e1");
    const double comma = leadingNumber("13,5");
    std::setlocale(LC_NUMERIC, previous.c_str());
    EXPECT_DOUBLE_EQ(fraction, 13.5);
    EXPECT_DOUBLE_EQ(exponent, 25.0);
    EXPECT_DOUBLE_EQ(comma, 13.0);
}

// The factor rows depend on rounding before the division: 28 / 14.5 is 1.93 and would give 1, but
// 28 / 14 is 2; 31 / 15.5 is exactly 2, but 31 / 16 gives 1. Negative values show truncation: -20
// / 15 is -1.33 and gives -1, where rounding down would give -2.
TEST(TwipsToPixels, TheValueAndTheFactorAreRoundedThenDividedTowardZero)
{
    struct Case {
        const char* name;
        double twips, factor;
        std::int32_t pixels;
    };
    const Case cases[] = {
        {"29 twips at 15 are 1 pixel", 29, 15, 1},
        {"30 twips at 15 are 2 pixels", 30, 15, 2},
        {"-7 twips at 15 are 0 pixels", -7, 15, 0},
        {"-20 twips at 15 are -1 pixel", -20, 15, -1},
        {"22.5 twips at 15 become 22 first, 1 pixel", 22.5, 15, 1},
        {"the screen width at 15", 19200, 15, 1280},
        {"11 twips at 12 are 0 pixels", 11, 12, 0},
        {"12 twips at 12 are 1 pixel", 12, 12, 1},
        {"23 twips at 12 are 1 pixel", 23, 12, 1},
        {"-13 twips at 12 are -1 pixel", -13, 12, -1},
        {"a factor of 14.5 is used as 14", 28, 14.5, 2},
        {"a factor of 15.5 is used as 16", 31, 15.5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(twipsToPixels(c.twips, c.factor), c.pixels);
    }
}

// Only the product is rounded, not the pixels beforehand: 1.5 x 15 = 22.5 gives 22, whereas 2 x 15
// would be 30. The fractions are sums of powers of two, so the products are exact and the ties are
// real ones.
TEST(PixelsToTwips, TheProductIsRoundedHalfToEven)
{
    struct Case {
        const char* name;
        double pixels, factor;
        std::int32_t twips;
    };
    const Case cases[] = {
        {"8 pixels at 15 are 120 twips", 8, 15, 120},
        {"2.5 pixels at 15 are 37.5, so 38", 2.5, 15, 38},
        {"0.5 pixels at 15 are 7.5, so 8", 0.5, 15, 8},
        {"1.5 pixels at 15 are 22.5, so 22", 1.5, 15, 22},
        {"-8 pixels at 15 are -120 twips", -8, 15, -120},
        {"-0.5 pixels at 15 are -7.5, so -8", -0.5, 15, -8},
        {"8 pixels at 12 are 96 twips", 8, 12, 96},
        {"2.5 pixels at 12 are 30 twips", 2.5, 12, 30},
        {"0.125 pixels at 12 are 1.5, so 2", 0.125, 12, 2},
        {"0.375 pixels at 12 are 4.5, so 4", 0.375, 12, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pixelsToTwips(c.pixels, c.factor), c.twips);
    }
}

// The four checks together leave one possible result per value: a multiple of the factor, no
// farther from zero, less than one factor away and on the same side. At 15, 29 must become 15, as
// 0 would be 29 away and 30 lies farther out.
TEST(TwipsRoundTrip, TwipsThroughPixelsAndBackSnapToAMultipleOfTheFactorTowardZero)
{
    for (const double factor : {15.0, 12.0}) {
        SCOPED_TRACE(factor);
        for (int twips = -1000; twips <= 1000; ++twips) {
            const std::int32_t snapped = pixelsToTwips(twipsToPixels(twips, factor), factor);
            // The remainder operator needs integers, and both factors are whole. For a negative
            // multiple the remainder is still 0, so one comparison serves both signs.
            ASSERT_EQ(snapped % static_cast<int>(factor), 0) << twips;
            ASSERT_LE(std::abs(snapped), std::abs(twips)) << twips;
            ASSERT_LT(std::abs(twips) - std::abs(snapped), factor) << twips;
            // Zero is exempt because small negative values land on it: -7 at 15 becomes 0.
            ASSERT_TRUE(snapped == 0 || (snapped < 0) == (twips < 0)) << twips;
        }
        // Whole pixels survive the trip unchanged, so a snapped position stays put.
        for (int pixels = -3000; pixels <= 3000; ++pixels)
            ASSERT_EQ(twipsToPixels(pixelsToTwips(pixels, factor), factor), pixels) << pixels;
    }
    // 25 / 12 truncates to 2 pixels, and 2 x 12 = 24; the negative value mirrors it instead of
    // going down to -36.
    EXPECT_EQ(pixelsToTwips(twipsToPixels(25, 12), 12), 24);
    EXPECT_EQ(pixelsToTwips(twipsToPixels(-25, 12), 12), -24);
}

} // namespace
