#pragma once

#include <string>

#include "tolvar/export.h"
#include "tolvar/serialportcomponent.h"

namespace tolvar {

/// A serial port component that can also be opened by its device path instead
/// of its number. A host that knows its adapter by a stable link
/// (/dev/serial/by-id/...) opens exactly that adapter: there is no moment
/// between working out a number and opening it in which another adapter could
/// take the number.
class TOLVAR_API DevicePathPort : public SerialPortComponent {
public:
    /// The device the next open uses instead of the port number: "/dev/ttyUSB0",
    /// or a link to one. "" goes back to the number. Takes effect at the next open.
    virtual void setDevicePath(const std::string& path) = 0;
    /// The path last set; "" while the port is chosen by number.
    virtual std::string devicePath() const = 0;
};

}  // namespace tolvar
