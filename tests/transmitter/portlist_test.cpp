#include <gtest/gtest.h>

#include <fstream>

#include "fakesysfs.h"
#include "portscan.h"
#include "tolvar/error.h"

namespace {

std::vector<std::string> devices(const std::vector<tolvar::PortInfo>& ports) {
    std::vector<std::string> result;
    for (const auto& p : ports) result.push_back(p.device);
    return result;
}

TEST(PortList, NumbersUartsWithHardwareThenUsbThenAcm) {
    fakes::FakeSysfs sysfs;
    sysfs.addUart("ttyS0", "4");
    sysfs.addUart("ttyS1", "0");   // an empty slot
    sysfs.addUart("ttyS2", "");    // no type at all: nothing known behind it
    sysfs.addUart("ttyS10", "4");  // after ttyS2 by number, not by text
    sysfs.addUart("ttyS3", "4");
    sysfs.addUsb("ttyUSB1", "USB-Serial Controller");
    sysfs.addUsb("ttyUSB0", "FT232R USB UART");
    sysfs.addUsb("ttyACM0", "");
    sysfs.addOther("tty0");
    sysfs.addOther("console");
    sysfs.addOther("ttyprintk");

    const auto ports = tolvar::listSerialPortsIn(sysfs.root(), "/dev");
    EXPECT_EQ(devices(ports),
              (std::vector<std::string>{"/dev/ttyS0", "/dev/ttyS3", "/dev/ttyS10", "/dev/ttyUSB0",
                                        "/dev/ttyUSB1", "/dev/ttyACM0"}));
    for (std::size_t i = 0; i < ports.size(); ++i)
        EXPECT_EQ(ports[i].number, static_cast<int>(i) + 1);
    EXPECT_EQ(ports[0].description, "");
    EXPECT_EQ(ports[3].description, "FT232R USB UART");
    EXPECT_EQ(ports[4].description, "USB-Serial Controller");
    EXPECT_EQ(ports[5].description, "");
}

TEST(PortList, AnUnpluggedAdapterMovesTheNumbersOfThoseAfterIt) {
    fakes::FakeSysfs sysfs;
    sysfs.addUsb("ttyUSB1", "second");
    EXPECT_EQ(devices(tolvar::listSerialPortsIn(sysfs.root(), "/dev")),
              std::vector<std::string>{"/dev/ttyUSB1"});
}

TEST(PortList, NoTtyClassMeansNoPorts) {
    EXPECT_TRUE(tolvar::listSerialPortsIn(
                    std::filesystem::path(testing::TempDir()) / "no-such-sysfs", "/dev")
                    .empty());
}

// A port named by its device, or by a stable link to it, gets the number it
// has now. The nodes are real character devices (null, zero, full) and the
// scratch sysfs gives each listed tty one of their device numbers, as the
// kernel does: a lookup that compares paths or inodes cannot pass here.
class PortNumberForDevice : public testing::Test {
protected:
    void SetUp() override {
        sysfs.addUart("ttyS0", "4", "1:3");
        sysfs.addUart("ttyS1", "0", "4:65");  // an empty slot: not a port
        sysfs.addUsb("ttyUSB0", "first", "1:5");
        sysfs.addUsb("ttyUSB1", "second", "1:7");
        sysfs.addDeviceNode("ttyS0", "/dev/null");
        sysfs.addDeviceNode("ttyUSB0", "/dev/zero");
        sysfs.addDeviceNode("ttyUSB1", "/dev/full");
        sysfs.addDeviceLink("serial/by-id/usb-second-if00-port0", "ttyUSB1");
    }
    int number(const std::string& device) {
        return tolvar::portNumberForDeviceIn(device, sysfs.root(), sysfs.devRoot());
    }
    int failure(const std::string& device) {
        try {
            number(device);
        } catch (const tolvar::Error& e) {
            return e.code();
        }
        return 0;
    }
    std::string dev(const std::string& name) const { return (sysfs.devRoot() / name).string(); }

    fakes::FakeSysfs sysfs;
};

TEST_F(PortNumberForDevice, FollowsTheDeviceOrItsLinkToTheCurrentNumber) {
    const std::pair<std::string, int> cases[] = {
        {dev("ttyS0"), 1},
        {dev("ttyUSB1"), 3},
        {dev("serial/by-id/usb-second-if00-port0"), 3},
        {dev("serial/by-id/../../ttyUSB0"), 2},
        {"/dev/zero", 2},  // the node itself, wherever it is
    };
    for (const auto& [device, expected] : cases) EXPECT_EQ(number(device), expected) << device;
}

// The adapter behind a link is known by its device number alone: once the
// kernel name ttyUSB1 belongs to another device, the link to the adapter
// leads to no port; once the adapter is listed under another name, it leads
// to that name's number.
TEST_F(PortNumberForDevice, TheDeviceNumberDecidesNotTheKernelName) {
    const std::string link = dev("serial/by-id/usb-second-if00-port0");
    std::ofstream(sysfs.root() / "class/tty/ttyUSB1/dev") << "188:1\n";
    EXPECT_EQ(failure(link), TOLVAR_ERR_NO_PORT);
    std::ofstream(sysfs.root() / "class/tty/ttyUSB0/dev") << "1:7\n";
    EXPECT_EQ(number(link), 2);
}

// A USB adapter's first node has minor 0 (ttyUSB0 is 188:0, ttyACM0 166:0):
// zero is a device number like any other. /dev/tty (5:0) stands in for one.
TEST_F(PortNumberForDevice, AMinorOfZeroIsFoundLikeAnyOther) {
    sysfs.addUsb("ttyUSB2", "third", "5:0");
    sysfs.addDeviceNode("ttyUSB2", "/dev/tty");
    sysfs.addDeviceLink("serial/by-id/usb-third-if00-port0", "ttyUSB2");
    EXPECT_EQ(number(dev("serial/by-id/usb-third-if00-port0")), 4);
    EXPECT_EQ(number("/dev/tty"), 4);
}

TEST_F(PortNumberForDevice, ANodeThatIsNoListedPortOrNoNodeAtAllFails) {
    const std::filesystem::path plain = sysfs.root() / "plain-file";
    std::ofstream(plain) << "";
    const std::pair<std::string, int> cases[] = {
        {"/dev/tty", TOLVAR_ERR_NO_PORT},  // a character device no port has
        {plain.string(), TOLVAR_ERR_NO_PORT},
        {sysfs.root().string(), TOLVAR_ERR_NO_PORT},
        {dev("ttyUSB7"), ENOENT},
        {dev("serial/by-id/unplugged"), ENOENT},
        {"", TOLVAR_ERR_ARG},
    };
    for (const auto& [device, code] : cases) EXPECT_EQ(failure(device), code) << device;
}

}  // namespace
