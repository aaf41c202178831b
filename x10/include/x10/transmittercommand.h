#pragma once

// A checked command as the transmitter library sends it: the percent of a
// Dim or Bright becomes the library's steps, by the library's own rounding.
// Inline, so that the X10 words need no library; whoever sends links it.

#include "tolvar/dimsteps.h"
#include "tolvar/unitcommand.h"
#include "x10/x10.h"

namespace x10 {

inline tolvar::UnitCommand transmitterCommand(const UnitCommand& command) {
    return tolvar::UnitCommand{
        command.house, static_cast<std::int16_t>(command.unit), commandCode(command.command),
        isLevelCommand(command.command) ? tolvar::stepsOfPercent(command.percent)
                                        : std::int16_t{0}};
}

}  // namespace x10
