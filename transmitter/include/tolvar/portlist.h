#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tolvar/export.h"

namespace tolvar {

/// One serial port as the library numbers them.
struct PortInfo {
    int number = 0;           ///< 1 is the first port
    std::string device;       ///< "/dev/ttyUSB0"
    std::string description;  ///< a USB adapter's product name, or "" when none is known
};

/// The serial ports present now, numbered from 1: built-in UARTs that have
/// hardware behind them (ttyS*, by number), then USB serial adapters (ttyUSB*,
/// by number), then USB CDC modems (ttyACM*, by number). Reads sysfs below
/// `sysfsRoot` only and never opens a port.
TOLVAR_API std::vector<PortInfo> listSerialPorts(const std::filesystem::path& sysfsRoot = "/sys");

}  // namespace tolvar
