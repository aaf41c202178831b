#pragma once

// The port list with its roots open to tests: a scratch sysfs, and a scratch
// folder standing for /dev, so nothing under test can reach a real device.

#include <filesystem>
#include <string>
#include <vector>

#include "tolvar/portlist.h"

namespace tolvar {

std::vector<PortInfo> listSerialPortsIn(const std::filesystem::path& sysfsRoot,
                                        const std::filesystem::path& devRoot);

int portNumberForDeviceIn(const std::string& device, const std::filesystem::path& sysfsRoot,
                          const std::filesystem::path& devRoot);

}  // namespace tolvar
