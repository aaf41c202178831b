// The C interface past Init, as a C host drives it, over the recording port
// and the stepping counter.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "capi_internal.h"
#include "casename.h"
#include "fakecounter.h"
#include "fakesysfs.h"
#include "recordingport.h"
#include "sentframes.h"

namespace {

using Commands = std::vector<std::string>;

class CInterface : public testing::Test {
protected:
    void SetUp() override {
        control = tolvar_create_on(port, counter);
        ASSERT_NE(control, nullptr);
        tolvar_set_comport(control, 1);
        ASSERT_EQ(tolvar_init(control), 0);
    }
    void TearDown() override { tolvar_destroy(control); }

    fakes::FakeCounter counter;
    fakes::RecordingPort port{counter};
    tolvar_control* control = nullptr;
};

TEST_F(CInterface, DimAndBrightWithBrightnessOmittedSendOnlyTheSelection) {
    for (short command : {TOLVAR_DIM, TOLVAR_BRIGHT}) {
        char house[] = "a";
        EXPECT_EQ(tolvar_exec(control, house, "3", command, nullptr), 0);
        EXPECT_EQ(tolvar_exec(control, house, "", command, nullptr), 0);
    }
    EXPECT_EQ(fakes::commandsSent(port), (Commands{"On 3", "On 3"}));
}

TEST_F(CInterface, BrightnessIsReplacedByTheStepsSent) {
    char house[] = "a";
    short brightness = 50;
    EXPECT_EQ(tolvar_exec(control, house, "3", TOLVAR_BRIGHT, &brightness), 0);
    EXPECT_EQ(brightness, 4);
    EXPECT_EQ(fakes::commandsSent(port),
              (Commands{"On 3", "Bright", "Bright", "Bright", "Bright"}));
    EXPECT_STREQ(tolvar_last_error(control), "");
}

TEST_F(CInterface, HouseCodeIsUpperCasedInPlaceAlsoWhenExecFails) {
    char house[] = "c";
    EXPECT_EQ(tolvar_exec(control, house, "40000", TOLVAR_ON, nullptr), TOLVAR_ERR_OVERFLOW);
    EXPECT_STREQ(house, "C");
    EXPECT_NE(std::string(tolvar_last_error(control)).find("Overflow"), std::string::npos);
    EXPECT_TRUE(port.events().empty());

    // The next success clears the description.
    EXPECT_EQ(tolvar_exec(control, house, "1", TOLVAR_ON, nullptr), 0);
    EXPECT_STREQ(tolvar_last_error(control), "");
}

TEST_F(CInterface, APortFailureMidSendComesBackAsItsNumberAndDescription) {
    port.failOn("setDTREnable", EIO, "/dev/ttyUSB0: Input/output error");
    char house[] = "A";
    EXPECT_EQ(tolvar_exec(control, house, "1", TOLVAR_ON, nullptr), EIO);
    EXPECT_STREQ(tolvar_last_error(control), "/dev/ttyUSB0: Input/output error");
}

TEST_F(CInterface, NullArgumentsAreRefusedAndDescribed) {
    char house[] = "A";
    EXPECT_EQ(tolvar_exec(control, nullptr, "1", TOLVAR_ON, nullptr), TOLVAR_ERR_ARG);
    EXPECT_STREQ(tolvar_last_error(control), "housecode is NULL");
    EXPECT_EQ(tolvar_exec(control, house, nullptr, TOLVAR_ON, nullptr), TOLVAR_ERR_ARG);
    EXPECT_STREQ(tolvar_last_error(control), "devicecode is NULL");
    EXPECT_TRUE(port.events().empty());
}

// A host that knows its adapter by path hands the path to the port, which
// opens it instead of a number; "" goes back to the number. The path cannot
// change under an open port.
TEST_F(CInterface, ADevicePathReachesThePortAndCanBeTakenBack) {
    EXPECT_EQ(tolvar_set_device(control, nullptr), TOLVAR_ERR_ARG);
    EXPECT_STREQ(tolvar_last_error(control), "device is NULL");
    EXPECT_EQ(tolvar_set_device(nullptr, "/dev/ttyUSB0"), TOLVAR_ERR_ARG);
    ASSERT_EQ(tolvar_reset_com(control), 0);
    EXPECT_EQ(tolvar_set_device(control, "/dev/serial/by-id/usb-adapter"), 0);
    EXPECT_EQ(tolvar_init(control), 0);
    EXPECT_EQ(port.devicePath(), "/dev/serial/by-id/usb-adapter");
    EXPECT_EQ(tolvar_reset_com(control), 0);
    EXPECT_EQ(tolvar_set_device(control, ""), 0);
    EXPECT_EQ(port.devicePath(), "");
}

// The checked entry: what it names goes out; what tolvar_exec would send to
// another unit or house, or not at all while reporting success, is refused
// before anything goes out, with its number and a description.
struct CheckedSend {
    const char* name;
    char house;
    int unit;
    short command;
    int percent;
    int result;
    const char* error;  // tolvar_last_error(), "" with a result of 0
    Commands sent;
};
void PrintTo(const CheckedSend& c, std::ostream* os) { *os << c.name; }

class CCheckedSend : public CInterface, public testing::WithParamInterface<CheckedSend> {};

TEST_P(CCheckedSend, SendsWhatItNamesOrRefusesIt) {
    const CheckedSend& c = GetParam();
    EXPECT_EQ(tolvar_send_command(control, c.house, c.unit, c.command, c.percent), c.result);
    EXPECT_STREQ(tolvar_last_error(control), c.error);
    EXPECT_EQ(fakes::commandsSent(port), c.sent);
}

const CheckedSend kCheckedSends[] = {
    {"On", 'A', 3, TOLVAR_ON, 0, 0, "", {"On 3"}},
    {"LowerCaseHouse", 'p', 16, TOLVAR_OFF, 0, 0, "", {"Off 16"}},
    {"DimSelectsTheUnitFirst", 'B', 5, TOLVAR_DIM, 50, 0, "", {"On 5", "Dim", "Dim", "Dim", "Dim"}},
    {"BrightOfTheUnitAddressedLast", 'B', 0, TOLVAR_BRIGHT, 1, 0, "", {"Bright"}},
    {"Unit17", 'A', 17, TOLVAR_ON, 0, TOLVAR_ERR_ARG, "Unit 17 is not a unit from 1 to 16.", {}},
    {"Unit0ForOn", 'A', 0, TOLVAR_ON, 0, TOLVAR_ERR_ARG, "Unit 0 is not a unit from 1 to 16.", {}},
    {"HouseQ",
     'q',
     1,
     TOLVAR_ON,
     0,
     TOLVAR_ERR_ARG,
     "House code 'q' is not a letter from A to P.",
     {}},
    {"HouseNul",
     '\0',
     1,
     TOLVAR_ON,
     0,
     TOLVAR_ERR_ARG,
     "House code 0x00 is not a letter from A to P.",
     {}},
    {"Percent101",
     'A',
     3,
     TOLVAR_DIM,
     101,
     TOLVAR_ERR_ARG,
     "Percent 101 is not from 1 to 100.",
     {}},
    {"PercentForOn",
     'A',
     3,
     TOLVAR_ON,
     20,
     TOLVAR_ERR_ARG,
     "Percent 20 is not 0: on and off take no percent.",
     {}},
    {"CommandSix",
     'A',
     3,
     6,
     0,
     TOLVAR_ERR_ARG,
     "Command 6 is not TOLVAR_ON, TOLVAR_OFF, TOLVAR_DIM or TOLVAR_BRIGHT.",
     {}},
};

INSTANTIATE_TEST_SUITE_P(Arguments, CCheckedSend, testing::ValuesIn(kCheckedSends), CaseName());

TEST_F(CInterface, TheCheckedSendSaysSoWhenThePortIsNotOpen) {
    ASSERT_EQ(tolvar_reset_com(control), 0);
    EXPECT_EQ(tolvar_send_command(control, 'A', 3, TOLVAR_ON, 0), TOLVAR_ERR_NOT_OPEN);
    EXPECT_STREQ(tolvar_last_error(control), "The port is not open: call tolvar_init() first.");
    EXPECT_EQ(tolvar_send_command(nullptr, 'A', 3, TOLVAR_ON, 0), TOLVAR_ERR_ARG);
    EXPECT_TRUE(fakes::commandsSent(port).empty());
}

TEST_F(CInterface, AfterResetComSendsSayThePortIsNotOpenUntilInitAgain) {
    EXPECT_EQ(tolvar_is_open(control), 1);
    EXPECT_EQ(tolvar_reset_com(control), 0);
    EXPECT_EQ(tolvar_is_open(control), 0);
    char house[] = "a";
    const unsigned char frame[] = {0xD5, 0xAA, 0x60, 0x00, 0xAD};
    EXPECT_EQ(tolvar_exec(control, house, "1", TOLVAR_ON, nullptr), TOLVAR_ERR_NOT_OPEN);
    EXPECT_STRNE(tolvar_last_error(control), "");
    EXPECT_EQ(tolvar_send(control, frame, sizeof frame), TOLVAR_ERR_NOT_OPEN);
    EXPECT_TRUE(port.events().empty());
    EXPECT_EQ(tolvar_is_open(nullptr), 0);

    ASSERT_EQ(tolvar_init(control), 0);
    EXPECT_EQ(tolvar_exec(control, house, "1", TOLVAR_ON, nullptr), 0);
    EXPECT_EQ(fakes::commandsSent(port), (Commands{"On 1"}));
}

// A buffer of exactly the device's length has no room for the terminating
// NUL: it must be refused with nothing written past its end.
TEST(CPortName, NeedsRoomForTheDeviceAndItsTerminator) {
    fakes::FakeSysfs sysfs;
    sysfs.addUsb("ttyUSB0", "adapter");
    const std::string device = (sysfs.devRoot() / "ttyUSB0").string();
    const std::string sysfsRoot = sysfs.root().string();
    const std::string devRoot = sysfs.devRoot().string();

    std::string buffer(device.size() + 8, '#');
    EXPECT_EQ(
        tolvar_port_name_in(1, buffer.data(), device.size(), sysfsRoot.c_str(), devRoot.c_str()),
        TOLVAR_ERR_SPACE);
    EXPECT_EQ(buffer, std::string(device.size() + 8, '#'));

    EXPECT_EQ(tolvar_port_name_in(1, buffer.data(), device.size() + 1, sysfsRoot.c_str(),
                                  devRoot.c_str()),
              0);
    EXPECT_STREQ(buffer.c_str(), device.c_str());
    EXPECT_EQ(buffer.substr(device.size() + 1), std::string(7, '#'));

    EXPECT_EQ(
        tolvar_port_name_in(2, buffer.data(), buffer.size(), sysfsRoot.c_str(), devRoot.c_str()),
        TOLVAR_ERR_NO_PORT);
    EXPECT_EQ(tolvar_port_name_in(1, nullptr, 10, sysfsRoot.c_str(), devRoot.c_str()),
              TOLVAR_ERR_ARG);
}

TEST(CPortNumber, GivesTheNumberBehindALinkOrAFailure) {
    fakes::FakeSysfs sysfs;
    sysfs.addUsb("ttyUSB0", "first", "1:5");
    sysfs.addUsb("ttyUSB1", "second", "1:7");
    sysfs.addDeviceNode("ttyUSB1", "/dev/full");
    sysfs.addDeviceLink("serial/by-id/second", "ttyUSB1");
    const std::string sysfsRoot = sysfs.root().string();
    const std::string devRoot = sysfs.devRoot().string();
    const std::string link = (sysfs.devRoot() / "serial/by-id/second").string();

    short port = 0;
    EXPECT_EQ(tolvar_port_number_in(link.c_str(), &port, sysfsRoot.c_str(), devRoot.c_str()), 0);
    EXPECT_EQ(port, 2);
    const std::string gone = (sysfs.devRoot() / "serial/by-id/unplugged").string();
    EXPECT_EQ(tolvar_port_number_in(gone.c_str(), &port, sysfsRoot.c_str(), devRoot.c_str()),
              ENOENT);
    EXPECT_EQ(tolvar_port_number_in(nullptr, &port, sysfsRoot.c_str(), devRoot.c_str()),
              TOLVAR_ERR_ARG);
    EXPECT_EQ(tolvar_port_number_in(link.c_str(), nullptr, sysfsRoot.c_str(), devRoot.c_str()),
              TOLVAR_ERR_ARG);
}

}  // namespace
