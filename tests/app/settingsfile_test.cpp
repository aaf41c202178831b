// The settings line on its own: what it reads, what it refuses, what it writes.

#include "settingsfile.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "casename.h"

namespace {

// Tests the settings line in memory, without a form or a file. parseSettings() turns text into a
// SettingsRecord, whose index counts from 0 and whose other fields stay text, or throws a
// SettingsError. formatSettings() goes the other way from SettingsValues, which hold a port
// counted from 1 and real numbers. One table feeds the parser alone; the other sends values
// through the writer and then the parser, so that what cleaning and shortening do to a house code
// is judged by what the next start would read.
struct ParseCase {
    const char* name;
    std::string content;
    std::optional<SettingsRecord> record;  // nullopt: refused
    int failure;                           // the refusal's number
};

void PrintTo(const ParseCase& row, std::ostream* os) { *os << row.name; }

// Sets up an expected record with the fields as text, the way the parser returns them: "2.5" and
// "3x" are compared as strings, not as numbers.
SettingsRecord record(std::int16_t index, const char* interval, const char* house,
                      const char* start, const char* end) {
    return SettingsRecord{index, interval, house, start, end};
}

// The index is the one field converted here: 1.5 rounds to 2, and 40000 is refused because a
// 16-bit index ends at 32767. Just the first line counts, so a blank one is refused even with a
// good line after it. An open quote is damage in the third field but does no harm in the seventh,
// which isn't needed. Strings with a NUL inside carry their length, or they would be cut there.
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
            // FAIL() leaves the test at once, so reaching the handler means that parseSettings()
            // threw. An exception of another type isn't caught here and fails the test too.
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
    // Port 0 means none chosen and is written as -1, following the same rule of port minus one
    // that turns 1 into 0 and 4 into 3.
    EXPECT_EQ(formatSettings({0, 5, "A", 1, 2}), "-1,5,\"A\",1,2\r\n");
    EXPECT_EQ(formatSettings({4, 2.5, "C", 3, 16}), "3,2.5,\"C\",3,16\r\n");
    EXPECT_EQ(formatSettings({2, 0, "", 0, 0}), "1,0,\"\",0,0\r\n");
}

TEST(SettingsRecordText, ReadsBackWhatWasWritten) {
    // Port 3 returns as index 2, and 0.25 returns as the text "0.25" with its leading zero.
    const SettingsRecord r = parseSettings(formatSettings({3, 0.25, "P", 16, 16}));
    EXPECT_EQ(r.portIndex, 2);
    EXPECT_EQ(r.interval, "0.25");
    EXPECT_EQ(r.houseCode, "P");
    EXPECT_EQ(r.start, "16");
    EXPECT_EQ(r.end, "16");
}

struct WriteCase {
    const char* name;
    SettingsValues values;
    // What the parser must give for the written line. It differs from values where the writer
    // drops line ends, quotes and other control characters, cuts a long house code, or puts -1 for
    // a port that has no option.
    SettingsRecord readBack;
};

void PrintTo(const WriteCase& row, std::ostream* os) { *os << row.name; }

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Joins whole copies, so a character of several bytes is complete in the input and any cut through
// one would come from the writer. Zero times gives "".
std::string repeated(const std::string& piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// What Exit can be handed, and what the next start must read: Begin stores the
// house box's text before checking it, so anything that can be pasted into a
// box reaches the writer.
const WriteCase kWrites[] = {
    {"PastedLineFeed", {1, 5, "B\n", 1, 2}, record(0, "5", "B", "1", "2")},
    {"PastedCrLf", {1, 5, "B\r\n", 1, 2}, record(0, "5", "B", "1", "2")},
    {"LineEndsAroundIt", {1, 5, "\r\nB\r\n", 1, 2}, record(0, "5", "B", "1", "2")},
    {"OtherControlCharacters",
     {1, 5, std::string("\0A\t\x1b\x7f", 5), 1, 2},
     record(0, "5", "A", "1", "2")},
    {"DoubleQuotes", {1, 5, "\"B\"", 1, 2}, record(0, "5", "B", "1", "2")},
    {"QuoteAndCommaInside", {1, 5, "A\",x,\"B", 1, 2}, record(0, "5", "A,x,B", "1", "2")},
    {"CommaKept", {1, 5, "A,B", 1, 2}, record(0, "5", "A,B", "1", "2")},
    {"BlanksKept", {1, 5, " B ", 1, 2}, record(0, "5", " B ", "1", "2")},
    {"NonAsciiKept", {1, 5, "\xc3\x84", 1, 2}, record(0, "5", "\xc3\x84", "1", "2")},
    {"NothingButControls", {1, 5, "\r\n", 1, 2}, record(0, "5", "", "1", "2")},
    // The rest of the line, 0,5," and ",1,2, takes ten characters.
    {"LongPasteCutToTheLine",
     {1, 5, std::string(10000, 'A'), 1, 2},
     {0, "5", std::string(kMaxSettingsLine - 10, 'A'), "1", "2"}},
    // Here the rest takes twelve; the 4084 bytes left hold 1361 euro signs and
    // the first byte of the next.
    {"LongPasteCutBetweenCharacters",
     {1, 2.5, repeated("\xe2\x82\xac", 2000), 1, 2},
     {0, "2.5", repeated("\xe2\x82\xac", 1361), "1", "2"}},
    {"InfiniteSeconds", {1, kInfinity, "A", 1, 2}, record(0, "Infinity", "A", "1", "2")},
    {"UnitsNotANumber",
     {1, 5, "A", std::numeric_limits<double>::quiet_NaN(), -kInfinity},
     record(0, "5", "A", "NaN", "-Infinity")},
    {"PortWithoutOption", {5, 5, "A", 1, 2}, record(-1, "5", "A", "1", "2")},
    {"LowestPort", {-32768, 5, "A", 1, 2}, record(-1, "5", "A", "1", "2")},
    {"LastPort", {4, 5, "A", 1, 2}, record(3, "5", "A", "1", "2")},
};

class SettingsWriter : public testing::TestWithParam<WriteCase> {};

TEST_P(SettingsWriter, WritesALineTheReaderTakesBack) {
    const WriteCase& c = GetParam();
    const std::string line = formatSettings(c.values);
    // The limit counts the line without its end; the two extra bytes are the CR and LF.
    EXPECT_LE(line.size(), kMaxSettingsLine + 2);
    SettingsRecord r;
    // The parser refuses a line that is too long or has a stray quote or control character, so
    // being read back without an exception is itself part of the check.
    ASSERT_NO_THROW(r = parseSettings(line)) << line;
    EXPECT_EQ(r.portIndex, c.readBack.portIndex);
    EXPECT_EQ(r.interval, c.readBack.interval);
    EXPECT_EQ(r.houseCode, c.readBack.houseCode);
    EXPECT_EQ(r.start, c.readBack.start);
    EXPECT_EQ(r.end, c.readBack.end);
}

INSTANTIATE_TEST_SUITE_P(Values, SettingsWriter, testing::ValuesIn(kWrites), CaseName());

// The longest numbers leave the least room, and the house code still gets it.
TEST(SettingsWriter, LongestNumbersStillLeaveTheHouseCodeItsRoom) {
    constexpr double kLargest = std::numeric_limits<double>::max();
    constexpr double kSmallest = std::numeric_limits<double>::denorm_min();
    const std::string line =
        formatSettings({1, -kLargest, std::string(10000, 'A'), -kSmallest, -kLargest});
    // The house code takes whatever the numbers leave, and as "A" is one byte long no space is
    // lost. A three-byte character could leave up to two bytes unused.
    EXPECT_EQ(line.size(), kMaxSettingsLine + 2) << "one-byte characters fill it exactly";
    SettingsRecord r;
    ASSERT_NO_THROW(r = parseSettings(line));
    EXPECT_EQ(r.interval.size(), 310u) << "a sign and 309 digits";
    // Both come from the same value, -kLargest, so the last field is shown to be whole and not cut
    // to make room.
    EXPECT_EQ(r.end, r.interval);
    // Compares with as many A's as were read, so the test needn't know how long the shortened code
    // is; the next check rules out that it is empty.
    EXPECT_EQ(r.houseCode, std::string(r.houseCode.size(), 'A'));
    EXPECT_GT(r.houseCode.size(), 0u);
}

}  // namespace
