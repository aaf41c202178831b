#pragma once

#include <cstdint>

#include "tolvar/export.h"

namespace tolvar {

/// A Dim or Bright moves a lamp in steps: this many span its whole range.
inline constexpr std::int16_t kFullRangeSteps = 8;

/// The steps a Dim or Bright by `percent` (1 to 100) sends: the percent in
/// eighths, rounded to the nearest (1 to 100 never lands on a half), and never
/// below 1. 0 for any other percent, for which Exec() sends no steps. Since 1.5.
TOLVAR_API std::int16_t stepsOfPercent(int percent) noexcept;

}  // namespace tolvar
