/*
 * Checks case changes limited to ASCII letters, and a reader for whole numbers within a given
 * range.
 */
#include "common/text.h"

#include <gtest/gtest.h>

namespace {

TEST(AsciiCase, ChangesOnlyAsciiLetters) {
    // The backquote and brace are the neighbours of a and z, so they catch a letter range that is
    // off by one.
    EXPECT_EQ(common::upperCaseAscii("aBz-9{`\xe9"), "ABZ-9{`\xe9");
    EXPECT_EQ(common::lowerCaseAscii("AbZ-9[@\xc9"), "abz-9[@\xc9");
}

struct WholeCase {
    const char* text;
    bool accepted;
    long long value;
};

TEST(WholeNumber, AcceptsOnlyDigitsWithinTheRange) {
    const WholeCase cases[] = {
        {"1", true, 1},
        {"16", true, 16},
        {"-3", true, -3},
        {"17", false, 0},
        {"-4", false, 0},
        {"", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"+1", false, 0},
        {"1.0", false, 0},
        {"3x", false, 0},
        {"0x3", false, 0},
        {"99999999999999999999", false, 0},
    };
    for (const auto& c : cases) {
        // Both limits belong to the range: -3 and 16 pass, -4 and 17 do not. The twenty nines
        // would overflow a long long.
        const auto value = common::wholeNumber(c.text, -3, 16);
        EXPECT_EQ(value.has_value(), c.accepted) << '"' << c.text << '"';
        if (value) {
            EXPECT_EQ(*value, c.value) << '"' << c.text << '"';
        }
    }
}

}  // namespace
