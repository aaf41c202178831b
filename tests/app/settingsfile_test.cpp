// The settings line on its own: what it reads, what it refuses, what it writes.

#include "settingsfile.h"

#include <gtest/gtest.h>

#include <optional>

#include "casename.h"

namespace {

struct ParseCase {
    const char* name;
    std::string content;
    std::optional<SettingsRecord> record;  // nullopt: refused
    int failure;                           // the refusal's number
};

void PrintTo(const ParseCase& row, std::ostream* os) { *os << row.name; }

SettingsRecord record(std::int16_t index, const char* interval, const char* house,
                      const char* start, const char* end) {
    return SettingsRecord{index, interval, house, start, end};
}

const ParseCase kParseCases[] = {
    {"Example", "0,5,\"A\",1,2\r\n", record(0, "5", "A", "1", "2"), 0},
    {"LineFeedOnly", "3,2.5,\"C\",3,16\n", record(3, "2.5", "C", "3", "16"), 0},
    {"NoLineEnd", "1,5,\"A\",1,2", record(1, "5", "A", "1", "2"), 0},
    {"NoPort", "-1,5,\"A\",1,2\r\n", record(-1, "5", "A", "1", "2"), 0},
    {"BlanksBeforeFields", "0, 5,  \"B\",\t1, 2\r\n", record(0, "5", "B", "1", "2"), 0},
    {"CommaInsideQuotes", "0,5,\"A,B\",1,2\r\n", record(0, "5", "A,B", "1", "2"), 0},
    {"TextAfterClosingQuoteIgnored", "0,5,\"A\"x,1,2\r\n", record(0, "5", "A", "1", "2"), 0},
    {"FieldsBeyondFiveIgnored", "0,5,\"A\",1,2,7,\"x\r\n", record(0, "5", "A", "1", "2"), 0},
    {"LaterLinesIgnored", std::string("0,5,\"A\",1,2\r\n\x01\x02garbage\0", 24),
     record(0, "5", "A", "1", "2"), 0},
    {"EmptyLastField", "0,5,\"A\",1,\r\n", record(0, "5", "A", "1", ""), 0},
    {"UnquotedText", "0,abc,A,3x,2\r\n", record(0, "abc", "A", "3x", "2"), 0},
    {"FractionalIndexRounds", "1.5,5,\"A\",1,2\r\n", record(2, "5", "A", "1", "2"), 0},
    {"Truncated", "0,5\r\n", std::nullopt, SettingsError::kInputPastEnd},
    {"Empty", "", std::nullopt, SettingsError::kInputPastEnd},
    {"BlankLine", "\r\n0,5,\"A\",1,2\r\n", std::nullopt, SettingsError::kInputPastEnd},
    {"FourFields", "0,5,\"A\",1\r\n", std::nullopt, SettingsError::kInputPastEnd},
    {"IndexNotANumber", "x,5,\"A\",1,2\r\n", std::nullopt, SettingsError::kTypeMismatch},
    {"IndexEmpty", ",5,\"A\",1,2\r\n", std::nullopt, SettingsError::kTypeMismatch},
    {"IndexTooLarge", "40000,5,\"A\",1,2\r\n", std::nullopt, SettingsError::kOverflow},
    {"UnterminatedQuote", "0,5,\"A,1,2\r\n", std::nullopt, SettingsError::kDamaged},
    {"BinaryBytes", std::string("0,5,\"A\0\",1,2\r\n", 14), std::nullopt, SettingsError::kDamaged},
    {"VeryLongLine", "0,5,\"" + std::string(kMaxSettingsLine, 'A') + "\",1,2\r\n", std::nullopt,
     SettingsError::kDamaged},
};

class SettingsLine : public testing::TestWithParam<ParseCase> {};

TEST_P(SettingsLine, ReadsTheFirstFiveFieldsOrRefusesTheFile) {
    const ParseCase& c = GetParam();
    if (c.record) {
        const SettingsRecord r = parseSettings(c.content);
        EXPECT_EQ(r.portIndex, c.record->portIndex);
        EXPECT_EQ(r.interval, c.record->interval);
        EXPECT_EQ(r.houseCode, c.record->houseCode);
        EXPECT_EQ(r.start, c.record->start);
        EXPECT_EQ(r.end, c.record->end);
    } else {
        try {
            parseSettings(c.content);
            FAIL() << "accepted";
        } catch (const SettingsError& e) {
            EXPECT_EQ(e.number(), c.failure);
            EXPECT_STRNE(e.what(), "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Contents, SettingsLine, testing::ValuesIn(kParseCases), CaseName());

TEST(SettingsRecordText, IsWrittenAsTheDesignedLine) {
    EXPECT_EQ(formatSettings({1, 5, "A", 1, 2}), "0,5,\"A\",1,2\r\n");
    EXPECT_EQ(formatSettings({0, 5, "A", 1, 2}), "-1,5,\"A\",1,2\r\n");
    EXPECT_EQ(formatSettings({4, 2.5, "C", 3, 16}), "3,2.5,\"C\",3,16\r\n");
    EXPECT_EQ(formatSettings({2, 0, "", 0, 0}), "1,0,\"\",0,0\r\n");
}

TEST(SettingsRecordText, ReadsBackWhatWasWritten) {
    const SettingsRecord r = parseSettings(formatSettings({3, 0.25, "P", 16, 16}));
    EXPECT_EQ(r.portIndex, 2);
    EXPECT_EQ(r.interval, "0.25");
    EXPECT_EQ(r.houseCode, "P");
    EXPECT_EQ(r.start, "16");
    EXPECT_EQ(r.end, "16");
}

TEST(SettingsLocation, FollowsXdgConfigHome) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    const std::string restore = saved ? saved : "";
    setenv("XDG_CONFIG_HOME", "/somewhere/config", 1);
    EXPECT_EQ(defaultSettingsPath(), "/somewhere/config/rotavue/stngs.dat");
    // A relative value is not a valid XDG path and is ignored.
    setenv("XDG_CONFIG_HOME", "relative", 1);
    EXPECT_NE(defaultSettingsPath(), "relative/rotavue/stngs.dat");
    if (saved) {
        setenv("XDG_CONFIG_HOME", restore.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
}

}  // namespace
