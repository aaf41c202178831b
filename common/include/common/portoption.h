#pragma once

// --port N|PATH, as rotavued and tolvar-send both take it: a port number
// from 1 (the first serial port present), or a device path such as a
// /dev/serial/by-id/ link.

#include <string>
#include <string_view>

namespace common {

struct PortOption {
    int number = 0;    // when given by number
    std::string path;  // when given by path
    // Why the text names no port; "" when it names one.
    std::string refusal;
};

PortOption parsePortOption(std::string_view text);

}  // namespace common
