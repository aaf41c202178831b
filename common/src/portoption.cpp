/*
 * Sorts the text of a port option into a device path, a port number or a refusal message that
 * quotes the text.
 */
#include "common/portoption.h"

#include "common/text.h"

namespace common {

PortOption parsePortOption(std::string_view text) {
    PortOption port;
    if (!text.empty() && text.front() == '/') {
        // A leading slash alone decides; whether the path exists is not checked here.
        port.path = text;
    } else if (const auto number = wholeNumber(text, 1, 32767)) {
        port.number = static_cast<int>(*number);
    } else {
        port.refusal =
            "--port takes a port number from 1 or a device path, not \"" + std::string(text) + "\"";
    }
    return port;
}

}  // namespace common
