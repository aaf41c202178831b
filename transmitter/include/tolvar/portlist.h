#pragma once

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
/// by number), then USB CDC modems (ttyACM*, by number). Reads sysfs only and
/// never opens a port.
TOLVAR_API std::vector<PortInfo> listSerialPorts();

/// The number the serial port behind `device` has now: a device path such as
/// "/dev/ttyUSB0", or a link to one such as "/dev/serial/by-id/...". Throws
/// tolvar::Error: the errno value when the path cannot be followed, or
/// TOLVAR_ERR_NO_PORT when it leads to no serial port of this computer.
TOLVAR_API int portNumberForDevice(const std::string& device);

}  // namespace tolvar
