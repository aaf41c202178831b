#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fakes {

// A scratch sysfs tree for the port listing: tty class entries with the
// attributes the listing reads, and USB devices with product names.
class FakeSysfs {
public:
    FakeSysfs() {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        m_root = std::filesystem::path(testing::TempDir()) /
                 ("sysfs-" + std::string(info->test_suite_name()) + "-" + info->name());
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root / "class" / "tty");
    }
    ~FakeSysfs() { std::filesystem::remove_all(m_root); }

    const std::filesystem::path& root() const { return m_root; }

    // A UART slot; `type` "0" is an empty slot, "" leaves the attribute out.
    // `dev` is the kernel's "MAJOR:MINOR" for the tty ("" leaves it out).
    void addUart(const std::string& name, const std::string& type, const std::string& dev = "") {
        const auto dir = m_root / "class" / "tty" / name;
        std::filesystem::create_directories(dir);
        if (!type.empty()) write(dir / "type", type + "\n");
        if (!dev.empty()) write(dir / "dev", dev + "\n");
    }

    // A USB adapter: the tty's device link points below a USB device that
    // carries the product name, as usb-serial lays it out.
    void addUsb(const std::string& name, const std::string& product, const std::string& dev = "") {
        const auto usbDevice = m_root / "devices" / "usb1" / ("1-" + name);
        const auto port = usbDevice / "1-1:1.0" / name;
        std::filesystem::create_directories(port);
        if (!product.empty()) write(usbDevice / "product", product + "\n");
        const auto dir = m_root / "class" / "tty" / name;
        std::filesystem::create_directories(dir);
        std::filesystem::create_directory_symlink(port, dir / "device");
        if (!dev.empty()) write(dir / "dev", dev + "\n");
    }

    // A scratch folder standing for /dev. A node there is a link to one of
    // the harmless character devices every machine has (/dev/null is 1:3,
    // /dev/zero 1:5, /dev/full 1:7), so the lookup meets real device numbers
    // as it does under the real /dev, and nothing can reach hardware.
    std::filesystem::path devRoot() const { return m_root / "dev"; }
    void addDeviceNode(const std::string& name, const std::string& realNode) {
        std::filesystem::create_directories(devRoot());
        std::filesystem::create_symlink(realNode, devRoot() / name);
    }
    // A link below devRoot(), such as "serial/by-id/...", to a node there.
    void addDeviceLink(const std::string& link, const std::string& node) {
        const auto path = devRoot() / link;
        std::filesystem::create_directories(path.parent_path());
        std::filesystem::create_symlink(devRoot() / node, path);
    }

    void addOther(const std::string& name) {
        std::filesystem::create_directories(m_root / "class" / "tty" / name);
    }

private:
    static void write(const std::filesystem::path& file, const std::string& text) {
        std::ofstream(file) << text;
    }

    std::filesystem::path m_root;
};

}  // namespace fakes
