#include "tolvar/dimsteps.h"

#include <algorithm>

#include "common/numbers.h"

namespace tolvar {

std::int16_t stepsOfPercent(int percent) noexcept {
    if (percent < 1 || percent > 100) return 0;
    // Within 1 to 100 the rounding always fits.
    const auto steps = common::roundToInt16(percent / 100.0 * kFullRangeSteps);
    return std::max<std::int16_t>(steps.value_or(1), 1);
}

}  // namespace tolvar
