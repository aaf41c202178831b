#include "tolvar/portlist.h"

#include <gtest/gtest.h>

#include "fakesysfs.h"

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

    const auto ports = tolvar::listSerialPorts(sysfs.root());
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
    EXPECT_EQ(devices(tolvar::listSerialPorts(sysfs.root())),
              std::vector<std::string>{"/dev/ttyUSB1"});
}

TEST(PortList, NoTtyClassMeansNoPorts) {
    EXPECT_TRUE(tolvar::listSerialPorts(std::filesystem::path(testing::TempDir()) / "no-such-sysfs")
                    .empty());
}

}  // namespace
