#pragma once

#include <cstdint>

#include "tolvar/command.h"

namespace tolvar {

/// One X10 command in numbers, as controlcm::send() takes it: what the texts
/// of Exec() name once read, without reading them again. Since 1.5.
struct UnitCommand {
    /// The house letter, 'A' to 'P' in either case.
    char house = 'A';
    /// The unit, 1 to 16. For kCommandDim and kCommandBright also 0: the steps
    /// go to the unit the house addressed last, without selecting one first.
    std::int16_t unit = 0;
    /// kCommandOn, kCommandOff, kCommandDim or kCommandBright.
    std::int16_t command = kCommandOn;
    /// For kCommandDim and kCommandBright the steps of one eighth to send, 0 to
    /// kFullRangeSteps (tolvar/dimsteps.h); 0 sends the selection alone. Not read
    /// for kCommandOn and kCommandOff.
    std::int16_t steps = 0;
};

}  // namespace tolvar
