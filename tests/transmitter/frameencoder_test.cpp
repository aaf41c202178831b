#include "frameencoder.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "casename.h"
#include "common/text.h"
#include "tolvar/controlcm.h"
#include "tolvar/error.h"

namespace {

using tolvar::kCommandBright;
using tolvar::kCommandDim;
using tolvar::kCommandOff;
using tolvar::kCommandOn;

std::string hex(const tolvar::Frame& frame) {
    std::string text;
    for (std::size_t i = 0; i < tolvar::kFrameLength; ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, i ? " %02X" : "%02X", frame[i]);
        text += byte;
    }
    return text;
}

struct FrameCase {
    const char* name;
    const char* house;
    const char* unit;
    std::int16_t command;
    const char* bytes;
};

// Test names and failure reports show the row by its name.
void PrintTo(const FrameCase& row, std::ostream* os) { *os << row.name; }

// Dim and Bright rows go through makeDimOrBright, as Exec sends them.
const FrameCase kFrameCases[] = {
    {"A1On", "A", "1", kCommandOn, "D5 AA 60 00 AD"},
    {"A1Off", "A", "1", kCommandOff, "D5 AA 60 20 AD"},
    {"B3On", "B", "3", kCommandOn, "D5 AA 70 08 AD"},
    {"A4On", "A", "4", kCommandOn, "D5 AA 60 18 AD"},
    {"M5On", "M", "5", kCommandOn, "D5 AA 00 40 AD"},
    {"C9Off", "C", "9", kCommandOff, "D5 AA 44 20 AD"},
    {"P16On", "P", "16", kCommandOn, "D5 AA 34 58 AD"},
    {"EDim", "E", "9", kCommandDim, "D5 AA 80 98 AD"},
    {"EBright", "E", "16", kCommandBright, "D5 AA 80 88 AD"},
    // Edge cases of the unit text and the house.
    {"LowerCaseHouseAfterUpperCasing", "b", "1", kCommandOn, "D5 AA 70 00 AD"},
    {"EmptyHouseIsN", "", "1", kCommandOn, "D5 AA 10 00 AD"},
    {"TwoLettersAreN", "AB", "1", kCommandOn, "D5 AA 10 00 AD"},
    {"DigitHouseIsN", "1", "1", kCommandOn, "D5 AA 10 00 AD"},
    {"HouseBeyondPIsN", "Q", "1", kCommandOn, "D5 AA 10 00 AD"},
    {"UnitOneAndAHalfIsTwo", "A", "1.5", kCommandOn, "D5 AA 60 10 AD"},
    {"UnitTwoAndAHalfIsTwo", "A", "2.5", kCommandOn, "D5 AA 60 10 AD"},
    {"BlankBeforeUnit", "A", " 3", kCommandOn, "D5 AA 60 08 AD"},
    {"LettersAfterUnit", "A", "3x", kCommandOn, "D5 AA 60 08 AD"},
    {"EmptyUnitIsSixteen", "A", "", kCommandOn, "D5 AA 64 58 AD"},
    {"NonNumericUnitIsSixteen", "A", "abc", kCommandOn, "D5 AA 64 58 AD"},
    {"UnitSeventeenIsOne", "A", "17", kCommandOn, "D5 AA 60 00 AD"},
    {"NegativeUnitUsesTwosComplement", "A", "-1", kCommandOn, "D5 AA 64 48 AD"},
    {"LowestUnitThatFits", "A", "-32767", kCommandOn, "D5 AA 60 00 AD"},
    {"OtherCommandsCarryNoOffBit", "A", "1", 6, "D5 AA 60 00 AD"},
};

class FrameEncoding : public testing::TestWithParam<FrameCase> {};

TEST_P(FrameEncoding, BuildsTheBytesTheTransmitterTakes) {
    const FrameCase& c = GetParam();
    tolvar::Frame frame = tolvar::buildFrame(common::upperCaseAscii(c.house), c.unit, c.command);
    if (c.command == kCommandDim || c.command == kCommandBright)
        tolvar::makeDimOrBright(frame, c.command);
    EXPECT_EQ(hex(frame), c.bytes);
    EXPECT_EQ(frame[5], 0) << "byte 5 is never sent and stays 0";
}

INSTANTIATE_TEST_SUITE_P(Frames, FrameEncoding, testing::ValuesIn(kFrameCases), CaseName());

TEST(HouseNibble, FollowsTheX10TableForEveryLetter) {
    const std::uint8_t expected[16] = {6, 7, 4, 5, 8, 9, 10, 11, 14, 15, 12, 13, 0, 1, 2, 3};
    for (char letter = 'A'; letter <= 'P'; ++letter) {
        EXPECT_EQ(tolvar::houseNibble(std::string(1, letter)), expected[letter - 'A']) << letter;
    }
}

class UnitOverflow : public testing::TestWithParam<const char*> {};

TEST_P(UnitOverflow, FailsWithNumericOverflow) {
    try {
        tolvar::buildFrame("A", GetParam(), kCommandOn);
        FAIL() << "no failure for unit " << GetParam();
    } catch (const tolvar::Error& e) {
        EXPECT_EQ(e.code(), TOLVAR_ERR_OVERFLOW);
        EXPECT_NE(std::string(e.what()).find("Overflow"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Units, UnitOverflow,
                         testing::Values("40000", "32767.5", "-32768", "-40000",
                                         "99999999999999999999"));

}  // namespace
