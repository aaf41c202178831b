// The name a lost adapter is awaited by. The scratch /dev holds links to real
// character devices (null, zero, full), so the links are matched by device
// number as they are under the real /dev; nothing here opens anything.

#include "stabledevicename.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

class StableDeviceName : public testing::Test {
protected:
    void link(const QString& path, const QString& target) {
        QDir().mkpath(QFileInfo(dev.filePath(path)).path());
        ASSERT_TRUE(QFile::link(target, dev.filePath(path))) << path.toStdString();
    }
    QString name(const QString& device) { return stableDeviceName(device, dev.path()); }

    QTemporaryDir dev;
};

TEST_F(StableDeviceName, PrefersByIdThenByPathThenTheDeviceItself) {
    link(QStringLiteral("ttyUSB0"), QStringLiteral("/dev/zero"));
    link(QStringLiteral("ttyUSB1"), QStringLiteral("/dev/full"));
    link(QStringLiteral("serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0"),
         dev.filePath("ttyUSB0"));
    link(QStringLiteral("serial/by-id/usb-FTDI_FT232R_A1-if00-port0"), dev.filePath("ttyUSB0"));
    link(QStringLiteral("serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0"),
         dev.filePath("ttyUSB1"));
    link(QStringLiteral("serial/by-id/usb-gone"), dev.filePath("ttyUSB9"));  // dangling

    EXPECT_EQ(name(dev.filePath("ttyUSB0")),
              dev.filePath("serial/by-id/usb-FTDI_FT232R_A1-if00-port0"));
    EXPECT_EQ(name(QStringLiteral("/dev/zero")),
              dev.filePath("serial/by-id/usb-FTDI_FT232R_A1-if00-port0"));
    EXPECT_EQ(name(dev.filePath("ttyUSB1")),
              dev.filePath("serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0"));
    // A built-in UART has no links: its kernel name is stable already.
    EXPECT_EQ(name(QStringLiteral("/dev/null")), QStringLiteral("/dev/null"));
    EXPECT_EQ(name(dev.filePath("ttyUSB9")), dev.filePath("ttyUSB9"));
}

}  // namespace
