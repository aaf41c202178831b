#include <gtest/gtest.h>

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
// has now; the scratch /dev holds plain files, so nothing can be a real device.
class PortNumberForDevice : public testing::Test {
protected:
    void SetUp() override {
        sysfs.addUart("ttyS0", "4");
        sysfs.addUsb("ttyUSB0", "first");
        sysfs.addUsb("ttyUSB1", "second");
        for (const char* name : {"ttyS0", "ttyUSB0", "ttyUSB1", "ttyS1"}) sysfs.addDeviceNode(name);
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

    fakes::FakeSysfs sysfs;
};

TEST_F(PortNumberForDevice, FollowsTheDeviceOrItsLinkToTheCurrentNumber) {
    EXPECT_EQ(number((sysfs.devRoot() / "ttyS0").string()), 1);
    EXPECT_EQ(number((sysfs.devRoot() / "ttyUSB1").string()), 3);
    EXPECT_EQ(number((sysfs.devRoot() / "serial/by-id/usb-second-if00-port0").string()), 3);
    EXPECT_EQ(number((sysfs.devRoot() / "serial/by-id/../../ttyUSB0").string()), 2);
}

TEST_F(PortNumberForDevice, ANodeThatIsNoListedPortOrNoNodeAtAllFails) {
    EXPECT_EQ(failure((sysfs.devRoot() / "ttyS1").string()),
              TOLVAR_ERR_NO_PORT);  // empty UART slot
    EXPECT_EQ(failure((sysfs.devRoot() / "ttyUSB7").string()), ENOENT);
    EXPECT_EQ(failure(""), TOLVAR_ERR_ARG);
}

}  // namespace
