#include "unitcommandcheck.h"

#include <cstdio>

#include "tolvar/dimsteps.h"

namespace tolvar {

std::string shownByte(char byte) {
    const auto value = static_cast<unsigned char>(byte);
    char shown[8];
    std::snprintf(shown, sizeof shown, value >= 0x20 && value < 0x7F ? "'%c'" : "0x%02X", value);
    return shown;
}

std::string refusalOf(const UnitCommand& command) {
    const bool level = command.command == kCommandDim || command.command == kCommandBright;
    if (!level && command.command != kCommandOn && command.command != kCommandOff) {
        return "Command " + std::to_string(command.command) +
               " is not kCommandOn, kCommandOff, kCommandDim or kCommandBright.";
    }
    const char house = command.house;
    if (!(house >= 'A' && house <= 'P') && !(house >= 'a' && house <= 'p'))
        return "House code " + shownByte(house) + " is not a letter from A to P.";
    // Only a Dim or Bright may go to the unit addressed last.
    const int lowest = level ? 0 : 1;
    if (command.unit < lowest || command.unit > 16) {
        return "Unit " + std::to_string(command.unit) + " is not a unit from " +
               std::to_string(lowest) + " to 16.";
    }
    if (level && (command.steps < 0 || command.steps > kFullRangeSteps)) {
        return "Steps " + std::to_string(command.steps) + " is not a number of steps from 0 to " +
               std::to_string(kFullRangeSteps) + ".";
    }
    return {};
}

}  // namespace tolvar
