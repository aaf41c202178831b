#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <optional>
#include <system_error>

#include "common/text.h"
#include "portscan.h"
#include "tolvar/error.h"
#include "tolvar/result.h"

namespace tolvar {
namespace {

namespace fs = std::filesystem;

// The families of serial ports, in the order they are numbered.
constexpr const char* kFamilies[] = {"ttyS", "ttyUSB", "ttyACM"};

std::optional<int> suffixNumber(const std::string& name, const std::string& prefix) {
    if (name.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    const auto number =
        common::wholeNumber(std::string_view(name).substr(prefix.size()), 0, 1 << 20);
    if (!number) return std::nullopt;
    return static_cast<int>(*number);
}

std::string readFirstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (in) std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

// Linux makes a ttyS node for every UART slot the driver reserves; only those
// whose type is not 0 (PORT_UNKNOWN) have a chip behind them.
bool uartPresent(const fs::path& ttyDir) {
    const std::string type = readFirstLine(ttyDir / "type");
    return !type.empty() && type != "0";
}

// A USB adapter's product name sits on the USB device, a few levels above the
// tty's own device (interface, then device; usb-serial adds a port level).
std::string usbProduct(const fs::path& ttyDir) {
    std::error_code ec;
    fs::path dir = fs::canonical(ttyDir / "device", ec);
    if (ec) return "";
    for (int level = 0; level < 4 && !dir.empty(); ++level) {
        const fs::path product = dir / "product";
        if (fs::exists(product, ec)) return readFirstLine(product);
        dir = dir.parent_path();
    }
    return "";
}

// The device number the kernel gave a tty, from its sysfs "dev" attribute
// ("188:0"); nothing when the attribute is missing or malformed.
std::optional<dev_t> deviceNumber(const fs::path& ttyDir) {
    const std::string text = readFirstLine(ttyDir / "dev");
    const auto colon = text.find(':');
    if (colon == std::string::npos) return std::nullopt;
    const auto major = common::wholeNumber(std::string_view(text).substr(0, colon), 0, 4095);
    const auto minor = common::wholeNumber(std::string_view(text).substr(colon + 1), 0, 1 << 20);
    if (!major || !minor) return std::nullopt;
    return makedev(static_cast<unsigned>(*major), static_cast<unsigned>(*minor));
}

}  // namespace

std::vector<PortInfo> listSerialPortsIn(const fs::path& sysfsRoot, const fs::path& devRoot) {
    const fs::path ttyClass = sysfsRoot / "class" / "tty";
    std::vector<PortInfo> ports;
    for (const std::string family : kFamilies) {
        std::vector<std::pair<int, std::string>> found;
        std::error_code ec;
        for (fs::directory_iterator it(ttyClass, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            const auto number = suffixNumber(name, family);
            if (!number) continue;
            if (family == "ttyS" && !uartPresent(it->path())) continue;
            found.emplace_back(*number, name);
        }
        std::sort(found.begin(), found.end());
        for (const auto& [number, name] : found) {
            PortInfo info;
            info.number = static_cast<int>(ports.size()) + 1;
            info.device = (devRoot / name).string();
            if (family != "ttyS") info.description = usbProduct(ttyClass / name);
            ports.push_back(std::move(info));
        }
    }
    return ports;
}

int portNumberForDeviceIn(const std::string& device, const fs::path& sysfsRoot,
                          const fs::path& devRoot) {
    // A device node is known by its device number, not by its path: a
    // by-id or by-path link names the adapter whatever kernel name it has
    // now, and the node behind it is the one the number leads to. Paths and
    // inodes of device nodes are never compared (the standard library
    // refuses to compare character devices at all).
    if (device.empty()) throw Error(TOLVAR_ERR_ARG, "no serial device given");
    struct stat node {};
    if (::stat(device.c_str(), &node) < 0) {
        const int code = errno;
        throw Error(code, device + ": " + std::generic_category().message(code));
    }
    if (S_ISCHR(node.st_mode)) {
        const fs::path ttyClass = sysfsRoot / "class" / "tty";
        for (const PortInfo& port : listSerialPortsIn(sysfsRoot, devRoot)) {
            const std::string name = port.device.substr(port.device.rfind('/') + 1);
            const auto number = deviceNumber(ttyClass / name);
            if (number && *number == node.st_rdev) return port.number;
        }
    }
    throw Error(TOLVAR_ERR_NO_PORT, device + " is not a serial port on this computer");
}

std::vector<PortInfo> listSerialPorts() { return listSerialPortsIn("/sys", "/dev"); }

int portNumberForDevice(const std::string& device) {
    return portNumberForDeviceIn(device, "/sys", "/dev");
}

}  // namespace tolvar
