#pragma once

// The words that name one X10 command, as tolvar-send and rotavuectl send
// both take them: HOUSE UNIT on|off, or HOUSE dim|bright PERCENT [--unit UNIT].
// One grammar, so that a line one program suggests is a line the other takes.

#include <stdexcept>
#include <string>
#include <vector>

namespace unitcommand {

struct UnitCommand {
    std::string house;   // one letter A to P, upper case
    int unit = 0;        // 1 to 16; 0 for dim and bright without --unit
    std::string action;  // "on", "off", "dim" or "bright"
    int percent = 0;     // 1 to 100 for dim and bright; 0 for on and off
};

// Why the words name no command; the message is for the user as it stands.
class BadCommand : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// `args` holds the words and --unit (or --unit=UNIT) in any order; any other
// option is refused. A leading minus followed by a digit is a word, so that
// "-3" is refused as a unit rather than as an unknown option.
UnitCommand parse(const std::vector<std::string>& args);

// The words back, as a user would type them: "A 5 on", "A dim 50 --unit 3".
std::string words(const UnitCommand& command);

}  // namespace unitcommand
