// rotavued's command line and the settings it falls back on: every refusal
// happens here, before a port is touched.

#include "serviceoptions.h"

#include <gtest/gtest.h>

#include "casename.h"

namespace {

// Settings that differ from the window's design values in every field, so
// that a field the service fails to read shows.
SettingsRecord saved(std::int16_t portIndex = 1) {
    SettingsRecord r;
    r.portIndex = portIndex;
    r.interval = "7.5";
    r.houseCode = "c";
    r.start = "2";
    r.end = "5";
    return r;
}

QStringList words(const char* line) {
    return QString::fromUtf8(line).split(' ', Qt::SkipEmptyParts);
}

TEST(ServiceOptions, OptionsWinOverTheSettingsFile) {
    const auto r =
        parseServiceArguments(words("--port /dev/serial/by-id/usb-x --seconds 2.5 --house c "
                                    "--units 3-6 --dwell 4=10 --skip 5 --stopped"),
                              saved());
    ASSERT_EQ(r.kind, ServiceRequest::Kind::Run) << r.message.toStdString();
    EXPECT_EQ(r.config.devicePath, "/dev/serial/by-id/usb-x");
    EXPECT_EQ(r.config.portNumber, 0);
    EXPECT_EQ(r.config.intervalMs, 2500);
    EXPECT_EQ(r.config.houseCode, "C");
    EXPECT_EQ(r.config.startText, "3");
    EXPECT_EQ(r.config.endText, "6");
    EXPECT_EQ(r.config.dwell, (std::map<int, double>{{4, 10.0}}));
    EXPECT_EQ(r.config.skipped, (std::set<int>{5}));
    EXPECT_TRUE(r.config.stopped);
}

TEST(ServiceOptions, WhatTheOptionsLeaveOutComesFromTheSettingsFile) {
    const auto r = parseServiceArguments({}, saved(2));
    ASSERT_EQ(r.kind, ServiceRequest::Kind::Run) << r.message.toStdString();
    EXPECT_EQ(r.config.portNumber, 3);
    EXPECT_EQ(r.config.intervalMs, 7500);
    EXPECT_EQ(r.config.houseCode, "C");
    EXPECT_EQ(r.config.startText, "2");
    EXPECT_EQ(r.config.endText, "5");
    EXPECT_FALSE(r.config.stopped);
}

// The window offers ports 1 to 4 (indexes 0 to 3); the service takes the
// same from the file and refuses the rest as the window does, never turning
// an index into some other number.
TEST(ServiceOptions, APortFromTheSettingsIsOneOfTheWindowsFour) {
    const struct {
        std::int16_t index;
        int port;             // 0: refused
        const char* message;  // the refusal
    } cases[] = {
        {0, 1, ""},
        {3, 4, ""},
        {4, 0,
         "rotavue's settings: There is no port option with index 4; give --port N or --port "
         "PATH."},
        {32767, 0,
         "rotavue's settings: There is no port option with index 32767; give --port N or --port "
         "PATH."},
        {-2, 0,
         "rotavue's settings: There is no port option with index -2; give --port N or --port "
         "PATH."},
        {-1, 0,
         "Choose a serial port: --port N, or --port /dev/serial/by-id/... for an adapter "
         "(rotavue's settings have none)."},
    };
    for (const auto& c : cases) {
        const auto r = parseServiceArguments({}, saved(c.index));
        EXPECT_EQ(r.kind, c.port ? ServiceRequest::Kind::Run : ServiceRequest::Kind::BadArguments)
            << c.index;
        EXPECT_EQ(r.config.portNumber, c.port) << c.index;
        EXPECT_EQ(r.message.toStdString(), c.message) << c.index;
        // A port on the command line needs nothing from the file.
        EXPECT_EQ(parseServiceArguments(words("--port 2"), saved(c.index)).config.portNumber, 2);
    }
}

// Both ends of the house codes and units, in either case, are taken.
TEST(ServiceOptions, TakesHousesAToPAndUnitsOneToSixteen) {
    const struct {
        const char* args;
        const char* house;
        const char* start;
        const char* end;
    } cases[] = {
        {"--house A --units 1-16", "A", "1", "16"},
        {"--house a --units 16-16", "A", "16", "16"},
        {"--house P --units 1-1", "P", "1", "1"},
        {"--house p", "P", "2", "5"},
    };
    for (const auto& c : cases) {
        const auto r = parseServiceArguments(words(c.args), saved());
        ASSERT_EQ(r.kind, ServiceRequest::Kind::Run) << c.args << ": " << r.message.toStdString();
        EXPECT_EQ(r.config.houseCode.toStdString(), c.house) << c.args;
        EXPECT_EQ(r.config.startText.toStdString(), c.start) << c.args;
        EXPECT_EQ(r.config.endText.toStdString(), c.end) << c.args;
    }
}

struct OptionRefusal {
    const char* name;
    const char* args;
    bool withSettings;
    const char* message;
};
void PrintTo(const OptionRefusal& c, std::ostream* os) { *os << c.name; }

const OptionRefusal kRefusals[] = {
    {"HouseOfTwoLetters", "--house AB", true, "The House Code must be one letter from A to P."},
    {"HouseBeyondP", "--house Q", true, "The House Code must be one letter from A to P."},
    {"HouseBeyondPLowerCase", "--house q", true, "The House Code must be one letter from A to P."},
    // Upper-cased, the dotless i is I: the frame would name another house.
    {"HouseDotlessI", "--house \u0131", true, "The House Code must be one letter from A to P."},
    {"StartBeyond16", "--units 17-18", true, "The Starting Unit Code must be between 1 and 16."},
    {"EndBeyond16", "--units 1-17", true, "The Ending Unit code must be between 1 and 16."},
    {"EndMissing", "--units 3", true, "The Ending Unit code must be between 1 and 16."},
    {"StartWithLetters", "--units 3x-4", true,
     "rotavued takes whole unit codes: the starting unit code \"3x\" is not one."},
    // In the words the window uses for the same box.
    {"EndWithFraction", "--units 1-2.5", true, "The Ending Unit Code must be a whole number."},
    {"StartAfterEnd", "--units 5-2", true,
     "The Starting Unit Code must not be greater than the Ending Unit Code."},
    {"SecondsNotANumber", "--seconds 5s", true,
     "The Number of Seconds must be a number from 0.001 to 2147483.647."},
    {"SecondsZero", "--seconds 0", true,
     "The Number of Seconds must be a number from 0.001 to 2147483.647."},
    // As given, not once rounded to milliseconds.
    {"SecondsBelowAMillisecond", "--seconds 0.0006", true,
     "The Number of Seconds must be a number from 0.001 to 2147483.647."},
    {"SecondsJustAboveTheTimers", "--seconds 2147483.6474", true,
     "The Number of Seconds must be a number from 0.001 to 2147483.647."},
    {"DwellBelowAMillisecond", "--dwell 2=0.0006", true,
     "The Number of Seconds must be a number from 0.001 to 2147483.647."},
    // Without a settings file, every option missing is named at once.
    {"NothingAnywhere", "", false,
     "give --port, --house, --units and --seconds, or start the window once and Exit to save "
     "them"},
    {"OnlyThePortGiven", "--port 1", false,
     "give --house, --units and --seconds, or start the window once and Exit to save them"},
    {"OnlySecondsMissing", "--port 1 --house A --units 1-2", false,
     "give --seconds, or start the window once and Exit to save it"},
    {"HouseAndSecondsMissing", "--port /dev/serial/by-id/x --units 1-2", false,
     "give --house and --seconds, or start the window once and Exit to save them"},
    {"PortWord", "--port first", true,
     "--port takes a port number from 1 or a device path, not \"first\""},
    {"PortZero", "--port 0", true, "--port takes a port number from 1 or a device path, not \"0\""},
    {"DwellOutsideRange", "--dwell 6=10", true,
     "Unit 6 is not in the rotation, which runs from 2 to 5."},
    {"DwellSeconds", "--dwell 2=-1", true,
     "The Number of Seconds must be a number from 0.001 to 2147483.647."},
    {"DwellWithoutSeconds", "--dwell 2", true, "--dwell takes UNIT=SECONDS, not \"2\""},
    {"SkipOutsideRange", "--skip 1", true,
     "Unit 1 is not in the rotation, which runs from 2 to 5."},
    {"EverySkipped", "--units 1-2 --skip 1 --skip 2", true,
     "Every camera from 1 to 2 is skipped: there is nothing to rotate."},
    {"UnknownOption", "--verbose", true, "unknown argument \"--verbose\""},
    {"MissingValue", "--seconds", true, "--seconds needs a value"},
};

class ServiceRefusal : public testing::TestWithParam<OptionRefusal> {};

TEST_P(ServiceRefusal, SaysWhyInTheWindowsWords) {
    const OptionRefusal& c = GetParam();
    const auto r = parseServiceArguments(words(c.args),
                                         c.withSettings ? std::optional(saved()) : std::nullopt);
    EXPECT_EQ(r.kind, ServiceRequest::Kind::BadArguments);
    EXPECT_EQ(r.message.toStdString(), c.message);
}

INSTANTIATE_TEST_SUITE_P(Arguments, ServiceRefusal, testing::ValuesIn(kRefusals), CaseName());

TEST(ServiceOptions, HelpAndVersionAskForNoRotation) {
    EXPECT_EQ(parseServiceArguments({"--help"}, std::nullopt).kind, ServiceRequest::Kind::Help);
    const auto version = parseServiceArguments({"--version"}, std::nullopt);
    EXPECT_EQ(version.kind, ServiceRequest::Kind::Version);
    EXPECT_TRUE(version.message.startsWith("rotavued "));
}

}  // namespace
