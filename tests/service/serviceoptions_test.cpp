// rotavued's command line and the settings it falls back on: every refusal
// happens here, before a port is touched.

#include "serviceoptions.h"

#include <gtest/gtest.h>

#include "casename.h"

namespace {

SettingsRecord saved(std::int16_t portIndex = 1) {
    SettingsRecord r;
    r.portIndex = portIndex;
    r.interval = "5";
    r.houseCode = "a";
    r.start = "1";
    r.end = "2";
    return r;
}

QStringList words(const char* line) {
    return QString::fromLatin1(line).split(' ', Qt::SkipEmptyParts);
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
    EXPECT_EQ(r.config.intervalMs, 5000);
    EXPECT_EQ(r.config.houseCode, "A");
    EXPECT_EQ(r.config.startText, "1");
    EXPECT_EQ(r.config.endText, "2");
    EXPECT_FALSE(r.config.stopped);
}

struct Refusal {
    const char* name;
    const char* args;
    bool withSettings;
    const char* message;
};
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

const Refusal kRefusals[] = {
    {"HouseOfTwoLetters", "--house AB", true, "The House Code must be one letter from A to P."},
    {"HouseBeyondP", "--house Q", true, "The House Code must be one letter from A to P."},
    {"StartBeyond16", "--units 17-18", true, "The Starting Unit Code must be between 1 and 16."},
    {"EndBeyond16", "--units 1-17", true, "The Ending Unit code must be between 1 and 16."},
    {"EndMissing", "--units 3", true, "The Ending Unit code must be between 1 and 16."},
    {"StartWithLetters", "--units 3x-4", true,
     "rotavued takes whole unit codes: the starting unit code \"3x\" is not one."},
    {"EndWithFraction", "--units 1-2.5", true,
     "rotavued takes whole unit codes: the ending unit code \"2.5\" is not one."},
    {"StartAfterEnd", "--units 5-2", true,
     "The Starting Unit Code must not be greater than the Ending Unit Code."},
    {"SecondsNotANumber", "--seconds 5s", true,
     "The Number of Seconds must be a number from 0.001 to 2147483.647."},
    {"SecondsZero", "--seconds 0", true,
     "The Number of Seconds must be a number from 0.001 to 2147483.647."},
    {"NoPortAnywhere", "", false,
     "Choose a serial port: --port N, or --port /dev/serial/by-id/... for an adapter (rotavue's "
     "settings have none)."},
    {"NoHouseAnywhere", "--port 1", false, "The House Code must be one letter from A to P."},
    {"PortWord", "--port first", true,
     "--port takes a port number from 1 or a device path, not \"first\""},
    {"PortZero", "--port 0", true, "--port takes a port number from 1 or a device path, not \"0\""},
    {"DwellOutsideRange", "--dwell 3=10", true,
     "Unit 3 is not in the rotation, which runs from 1 to 2."},
    {"DwellSeconds", "--dwell 2=-1", true,
     "The Number of Seconds must be a number from 0.001 to 2147483.647."},
    {"DwellWithoutSeconds", "--dwell 2", true, "--dwell takes UNIT=SECONDS, not \"2\""},
    {"SkipOutsideRange", "--skip 9", true,
     "Unit 9 is not in the rotation, which runs from 1 to 2."},
    {"EverySkipped", "--skip 1 --skip 2", true,
     "Every camera from 1 to 2 is skipped: there is nothing to rotate."},
    {"UnknownOption", "--verbose", true, "unknown argument \"--verbose\""},
    {"MissingValue", "--seconds", true, "--seconds needs a value"},
};

class ServiceRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(ServiceRefusal, SaysWhyInTheWindowsWords) {
    const Refusal& c = GetParam();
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
