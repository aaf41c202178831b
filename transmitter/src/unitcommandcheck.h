#pragma once

// Why a typed command cannot be sent, in the words the C interface uses for
// the same refusals.

#include <string>

#include "tolvar/unitcommand.h"

namespace tolvar {

// "" for a command send() takes, otherwise why not.
std::string refusalOf(const UnitCommand& command);

// A byte as a description shows it: 'q' when printable, 0x0A otherwise, so
// that a control character never reaches a log or a terminal as itself.
std::string shownByte(char byte);

}  // namespace tolvar
