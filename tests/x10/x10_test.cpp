/*
 * Pins down how the x10 functions turn text into house letters, unit codes, unit numbers and
 * commands, and which texts they refuse. Most tests walk a table that pairs an input with its
 * expected result, using 0 or an empty string for a refusal, and print the input when a row fails.
 * The last test puts the pieces together: one call checks house, unit, command and percent, and
 * gives back either a command or a sentence saying what was wrong.
 */
#include "x10/x10.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Both ends of the range in both cases, the letters just past them, and
// letters of other scripts whose upper case is an ASCII one (the dotless i
// becomes I, the long s becomes S).
TEST(HouseCode, IsOneAsciiLetterFromAToPInEitherCase) {
    const struct {
        const char* text;
        char letter;  // 0: refused
    } cases[] = {
        {"A", 'A'},  {"a", 'A'}, {"P", 'P'},      {"p", 'P'},      {"H", 'H'},
        {"Q", 0},    {"q", 0},   {"@", 0},        {"`", 0},        {"", 0},
        {"AB", 0},   {"A\n", 0}, {"\xc4\xb1", 0}, {"\xc5\xbf", 0}, {"\xef\xbc\xa1", 0},
        {"\xc1", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(x10::isHouseCode(c.text), c.letter != 0) << '"' << c.text << '"';
        // An empty result becomes 0, which no accepted letter equals, so one comparison covers
        // both outcomes.
        EXPECT_EQ(x10::houseLetter(c.text).value_or(0), c.letter) << '"' << c.text << '"';
    }
}

TEST(UnitCode, IsAHouseLetterAndAUnitWithoutALeadingZero) {
    // The dotless i row is split into two literals because a hex escape takes in every hex digit
    // after it: written together, the 3 would become part of the escape.
    const struct {
        const char* text;
        const char* code;  // "" refused
    } cases[] = {
        {"A5", "A5"},
        {"a5", "A5"},
        {"P16", "P16"},
        {"c1", "C1"},
        {"A05", ""},
        {"A0", ""},
        {"A17", ""},
        {"A", ""},
        {"5", ""},
        {"", ""},
        {"A5 ", ""},
        {" A5", ""},
        {"A+5", ""},
        {"A-5", ""},
        {"Q5", ""},
        {"\xc4\xb1"
         "3",
         ""},
        {"I3", "I3"},
        {"A1.5", ""},
        {"AA5", ""},
    };
    for (const auto& c : cases) {
        const auto code = x10::unitCode(c.text);
        EXPECT_EQ(code ? code->text() : std::string(), c.code) << '"' << c.text << '"';
    }
}

TEST(UnitNumber, IsAWholeNumberFromOneToSixteen) {
    // Unlike in a unit code, a leading zero is accepted here: "05" gives 5, while "A05" is refused
    // above.
    const struct {
        const char* text;
        int unit;  // 0 refused
    } cases[] = {{"1", 1},   {"16", 16}, {"05", 5}, {"0", 0}, {"17", 0}, {"-1", 0},
                 {"1.5", 0}, {"3x", 0},  {" 3", 0}, {"", 0},  {"+3", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(x10::unitNumber(c.text).value_or(0), c.unit) << '"' << c.text << '"';
}

TEST(CommandWord, NamesEachCodeBothWays) {
    for (x10::Command command :
         {x10::Command::On, x10::Command::Off, x10::Command::Dim, x10::Command::Bright}) {
        EXPECT_EQ(x10::commandNamed(x10::commandWord(command)), command);
        EXPECT_EQ(x10::commandOfCode(x10::commandCode(command)), command);
    }
    EXPECT_EQ(x10::commandNamed("BRIGHT"), x10::Command::Bright);
    // The round trip above would still pass if both directions were renumbered alike, so the
    // numbers themselves are fixed here.
    EXPECT_EQ(x10::commandCode(x10::Command::On), 2);
    EXPECT_EQ(x10::commandCode(x10::Command::Bright), 5);
    EXPECT_FALSE(x10::commandNamed("dimm"));
    EXPECT_FALSE(x10::commandNamed(""));
    EXPECT_FALSE(x10::commandOfCode(6));
}

TEST(CheckCommand, RefusesEachBadValueInTheUsersWords) {
    // The limits depend on the command: dim takes unit 0 and needs a percent from 1 to 100, while
    // on refuses unit 0 and off refuses a percent of 50.
    const struct {
        const char* house;
        int unit;
        const char* command;
        int percent;
        const char* refusal;  // "" accepted
    } cases[] = {
        {"a", 5, "ON", 0, ""},
        {"P", 16, "off", 0, ""},
        {"B", 0, "dim", 100, ""},
        {"B", 3, "Bright", 1, ""},
        {"\xc4\xb1", 3, "on", 0, "House code \"\xc4\xb1\" is not a letter from A to P."},
        {"Q", 3, "on", 0, "House code \"Q\" is not a letter from A to P."},
        {"A", 3, "toggle", 0, "Command \"toggle\" is not on, off, dim or bright."},
        {"A", 0, "on", 0, "Unit 0 is not a unit from 1 to 16."},
        {"A", 17, "dim", 10, "Unit 17 is not a unit from 0 to 16."},
        {"A", 3, "dim", 0, "Percent 0 is not from 1 to 100."},
        {"A", 3, "bright", 101, "Percent 101 is not from 1 to 100."},
        {"A", 3, "off", 50, "Percent 50 is not 0: on and off take no percent."},
    };
    for (const auto& c : cases) {
        const x10::CheckedCommand checked =
            x10::checkCommand(c.house, c.unit, c.command, c.percent);
        EXPECT_EQ(checked.refusal, c.refusal) << c.house << ' ' << c.unit << ' ' << c.command;
        // A command is present exactly when the refusal is empty.
        EXPECT_EQ(checked.command.has_value(), std::string(c.refusal).empty());
    }
    const auto dim = x10::checkCommand("b", 0, "DIM", 40).command;
    // Stops the test here if there is no command, since the next line dereferences it.
    ASSERT_TRUE(dim);
    EXPECT_EQ(*dim, (x10::UnitCommand{'B', 0, x10::Command::Dim, 40}));
}

}  // namespace
