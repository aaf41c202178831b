#pragma once

// The words that name one X10 command on a command line, as tolvar-send and
// rotavuectl send both take them: HOUSE UNIT on|off, or HOUSE dim|bright
// PERCENT [--unit UNIT]. One grammar, so that a line one program suggests is
// a line the other takes.

#include <stdexcept>
#include <string>
#include <vector>

#include "x10/x10.h"

namespace x10 {

// Why the words name no command; the message is for the user as it stands.
class BadCommandWords : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// `args` holds the words and --unit (or --unit=UNIT) in any order; any other
// option is refused. A leading minus followed by a digit is a word, so that
// "-3" is refused as a unit rather than as an unknown option.
UnitCommand parseCommandWords(const std::vector<std::string>& args);

// The words back, as a user would type them: "A 5 on", "A dim 50 --unit 3".
std::string commandWords(const UnitCommand& command);

}  // namespace x10
