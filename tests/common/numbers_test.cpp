/*
 * Pins how text becomes a number, how a number becomes text and how a double is rounded to an
 * integer. The lenient reader takes the number at the start of a text and falls back to 0, while
 * the strict one takes the whole text, blanks around it aside, or gives nothing. Text written by
 * numberText must read back through lenientNumber as exactly the same value.
 */
#include "common/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "casename.h"

namespace {

struct LenientCase {
    const char* name;
    const char* text;
    double value;
};

// Test names and failure reports show the row by its name.
void PrintTo(const LenientCase& row, std::ostream* os) { *os << row.name; }

// "3e2" reads as 3 because exponents are not understood, which is why numberText has to write
// plain decimals.
const LenientCase kLenientCases[] = {
    {"Integer", "3", 3},        {"TrailingLetters", "3x", 3},
    {"LeadingBlank", " 3", 3},  {"LeadingTab", "\t7", 7},
    {"NoNumber", "abc", 0},     {"Empty", "", 0},
    {"Fraction", "2.5", 2.5},   {"FractionOnly", ".5", 0.5},
    {"TrailingPoint", "4.", 4}, {"Negative", "-1", -1},
    {"PlusSign", "+6", 6},      {"SignAlone", "-", 0},
    {"LeadingZero", "01", 1},   {"StopsAtSecondPoint", "1.2.3", 1.2},
    {"StopsAtComma", "5,6", 5}, {"NoExponent", "3e2", 3},
    {"BlankInside", "1 2", 1},
};

class LenientNumber : public testing::TestWithParam<LenientCase> {};

TEST_P(LenientNumber, ReadsTheNumberAtTheStart) {
    EXPECT_DOUBLE_EQ(common::lenientNumber(GetParam().text), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Texts, LenientNumber, testing::ValuesIn(kLenientCases), CaseName());

TEST(LenientNumberLimits, HugeDigitRunsBecomeInfinityNotGarbage) {
    // 400 nines exceed the largest double, about 1.8e308, and give infinity. The next text is
    // 1e-401, below the smallest double, and gives 0.
    EXPECT_TRUE(std::isinf(common::lenientNumber(std::string(400, '9'))));
    EXPECT_EQ(common::lenientNumber("0." + std::string(400, '0') + "1"), 0.0);
}

struct StrictCase {
    const char* name;
    const char* text;
    // An empty optional marks a refusal, which keeps it apart from a real 0; the lenient reader
    // cannot tell the two apart.
    std::optional<double> value;
};

// Test names and failure reports show the row by its name.
void PrintTo(const StrictCase& row, std::ostream* os) { *os << row.name; }

const StrictCase kStrictCases[] = {
    {"Integer", "5", 5},
    {"Fraction", "2.5", 2.5},
    {"BlanksAround", "  7  ", 7},
    {"Negative", "-3", -3},
    {"TrailingLetters", "3x", std::nullopt},
    {"Letters", "abc", std::nullopt},
    {"Empty", "", std::nullopt},
    {"BlanksOnly", "   ", std::nullopt},
    {"BlankInside", "1 2", std::nullopt},
    {"PointAlone", ".", std::nullopt},
};

class StrictNumber : public testing::TestWithParam<StrictCase> {};

TEST_P(StrictNumber, AcceptsOnlyAWholeNumber) {
    EXPECT_EQ(common::strictNumber(GetParam().text), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Texts, StrictNumber, testing::ValuesIn(kStrictCases), CaseName());

struct TextCase {
    const char* name;
    double value;
    const char* text;
};

// Test names and failure reports show the row by its name.
void PrintTo(const TextCase& row, std::ostream* os) { *os << row.name; }

// The million and 1e-7 rows guard against exponent notation, and the negative zero row against
// "-0".
const TextCase kTextCases[] = {
    {"Integer", 2, "2"},   {"Half", 2.5, "2.5"},         {"Negative", -1, "-1"},
    {"Zero", 0, "0"},      {"NegativeZero", -0.0, "0"},  {"Million", 1e6, "1000000"},
    {"Tenth", 0.1, "0.1"}, {"Small", 1e-7, "0.0000001"},
};

class NumberText : public testing::TestWithParam<TextCase> {};

TEST_P(NumberText, WritesTheShortestPlainDecimal) {
    EXPECT_EQ(common::numberText(GetParam().value), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Values, NumberText, testing::ValuesIn(kTextCases), CaseName());

TEST(NumberTextRoundTrip, ReadsBackAsTheSameNumber) {
    for (double value : {2.5, 0.1, 1.0 / 3, 123456.789, -42.125}) {
        // Compared exactly, not within a tolerance: 1.0 / 3 fails if a single needed digit is left
        // out.
        EXPECT_EQ(common::lenientNumber(common::numberText(value)), value) << value;
    }
}

TEST(IntegerRounding, RoundsHalvesToEven) {
    // 1.5 and 2.5 both give 2; rounding halves up would make the second one 3.
    EXPECT_EQ(common::roundToInt16(1.5), 2);
    EXPECT_EQ(common::roundToInt16(2.5), 2);
    EXPECT_EQ(common::roundToInt16(-2.5), -2);
    EXPECT_EQ(common::roundToInt16(2.4999), 2);
    EXPECT_EQ(common::roundToInt32(2500.5), 2500);
}

TEST(IntegerRounding, RefusesWhatDoesNotFit) {
    // The range is checked after rounding. 32767.4 becomes 32767 and fits, while 32767.5 ties to
    // the even 32768 and does not. At the lower end -32768.5 ties to -32768, which fits.
    EXPECT_EQ(common::roundToInt16(32767.4), 32767);
    EXPECT_EQ(common::roundToInt16(32767.5), std::nullopt);
    EXPECT_EQ(common::roundToInt16(-32768.5), -32768);
    EXPECT_EQ(common::roundToInt16(-32768.6), std::nullopt);
    EXPECT_EQ(common::roundToInt16(40000), std::nullopt);
    EXPECT_EQ(common::roundToInt32(3e9), std::nullopt);
    EXPECT_EQ(common::roundToInt16(std::numeric_limits<double>::infinity()), std::nullopt);
    EXPECT_EQ(common::roundToInt16(std::nan("")), std::nullopt);
}

}  // namespace
