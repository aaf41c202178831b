// The real port component, as far as it can be checked without a device:
// nothing here may open a serial port.

#include "serialport.h"

#include <gtest/gtest.h>

#include "fakesysfs.h"
#include "tolvar/error.h"

namespace {

TEST(LineSettingsText, ParsesTheTransmitterSettings) {
    const auto s = tolvar::parseLineSettings("4800,N,8,1");
    EXPECT_EQ(s.baud, 4800);
    EXPECT_EQ(s.parity, 'N');
    EXPECT_EQ(s.dataBits, 8);
    EXPECT_EQ(s.stopBits, 1);
    EXPECT_EQ(tolvar::parseLineSettings("9600,e,7,2").parity, 'E');
}

class MalformedSettings : public testing::TestWithParam<const char*> {};

TEST_P(MalformedSettings, AreRefusedWithAClearFailure) {
    try {
        tolvar::parseLineSettings(GetParam());
        FAIL() << "accepted \"" << GetParam() << "\"";
    } catch (const tolvar::Error& e) {
        EXPECT_EQ(e.code(), TOLVAR_ERR_SETTINGS);
        EXPECT_NE(std::string(e.what()).find(GetParam()), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, MalformedSettings,
                         testing::Values("", "4800", "4800,N,8", "4800,N,8,1,0", "fast,N,8,1",
                                         "0,N,8,1", "4800,X,8,1", "4800,NO,8,1", "4800,N,9,1",
                                         "4800,N,4,1", "4800,N,8,3", "4800,N,8,1.5"));

TEST(SerialPortComponent, NumberWithNoPortBehindItFailsToOpenWithItsNumber) {
    fakes::FakeSysfs sysfs;  // no serial ports at all
    tolvar::SerialPort port(sysfs.root());
    port.setCommPort(3);
    try {
        port.setPortOpen(true);
        FAIL() << "opened a port that is not there";
    } catch (const tolvar::Error& e) {
        EXPECT_EQ(e.code(), TOLVAR_ERR_NO_PORT);
        EXPECT_STREQ(e.what(), "no serial port 3 on this computer");
    }
    EXPECT_FALSE(port.portOpen());
}

// Port 1 is the first listed port, not the second: with one adapter, an
// off-by-one here would leave the user no usable number at all. The listed
// device has no node in the scratch /dev, so the open fails on it by name.
TEST(SerialPortComponent, NumbersMapToTheListedDevicesFromOne) {
    fakes::FakeSysfs sysfs;
    sysfs.addUsb("ttyUSB0", "adapter");
    const std::string device = (sysfs.devRoot() / "ttyUSB0").string();
    struct Case {
        std::int16_t number;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {1, ENOENT, device + ": No such file or directory"},
        {2, TOLVAR_ERR_NO_PORT, "no serial port 2 on this computer"},
    };
    for (const auto& c : cases) {
        tolvar::SerialPort port(sysfs.root(), sysfs.devRoot());
        port.setCommPort(c.number);
        try {
            port.setPortOpen(true);
            ADD_FAILURE() << "port " << c.number << " opened";
        } catch (const tolvar::Error& e) {
            EXPECT_EQ(e.code(), c.code) << "port " << c.number;
            EXPECT_EQ(std::string(e.what()), c.message) << "port " << c.number;
        }
        EXPECT_FALSE(port.portOpen());
    }
}

// By path, the device must lead to a listed port; the path itself is what is
// opened, so its failures name it. The listed node is /dev/zero behind a
// link: a character device that is no terminal, so the open fails safely.
TEST(SerialPortComponent, ADevicePathMustLeadToAListedPort) {
    fakes::FakeSysfs sysfs;
    sysfs.addUsb("ttyUSB0", "adapter", "1:5");
    sysfs.addDeviceNode("ttyUSB0", "/dev/zero");
    sysfs.addDeviceLink("serial/by-id/usb-adapter", "ttyUSB0");
    const std::string link = (sysfs.devRoot() / "serial/by-id/usb-adapter").string();
    const std::string gone = (sysfs.devRoot() / "serial/by-id/usb-other").string();
    struct Case {
        std::string path;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {gone, ENOENT, gone + ": No such file or directory"},
        {"/dev/null", TOLVAR_ERR_NO_PORT, "/dev/null is not a serial port on this computer"},
        {link, 0, link + ": "},
    };
    for (const auto& c : cases) {
        tolvar::SerialPort port(sysfs.root(), sysfs.devRoot());
        port.setCommPort(7);  // no such number: the path alone decides
        port.setDevicePath(c.path);
        EXPECT_EQ(port.devicePath(), c.path);
        try {
            port.setPortOpen(true);
            ADD_FAILURE() << c.path << " opened";
        } catch (const tolvar::Error& e) {
            if (c.code) {
                EXPECT_EQ(e.code(), c.code) << c.path;
            }
            EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message) << c.path;
        }
        EXPECT_FALSE(port.portOpen());
    }
}

TEST(SerialPortComponent, PortNumbersBelowOneNeverOpen) {
    fakes::FakeSysfs sysfs;
    tolvar::SerialPort port(sysfs.root());
    for (std::int16_t number : {0, -1}) {
        port.setCommPort(number);
        EXPECT_THROW(port.setPortOpen(true), tolvar::Error);
    }
}

TEST(SerialPortComponent, LineOperationsOnAClosedPortDoNothingAndFailNothing) {
    tolvar::SerialPort port(std::filesystem::path(testing::TempDir()) / "no-such-sysfs");
    EXPECT_NO_THROW(port.setDTREnable(false));
    EXPECT_NO_THROW(port.setRTSEnable(true));
    EXPECT_NO_THROW(port.setPortOpen(false));
    EXPECT_NO_THROW(port.setInputLen(0));
    EXPECT_FALSE(port.portOpen());
}

TEST(SerialPortComponent, MalformedSettingsFailBeforeAnyOpen) {
    tolvar::SerialPort port(std::filesystem::path(testing::TempDir()) / "no-such-sysfs");
    EXPECT_THROW(port.setSettings("4800;N;8;1"), tolvar::Error);
    EXPECT_NO_THROW(port.setSettings("4800,N,8,1"));
}

}  // namespace
