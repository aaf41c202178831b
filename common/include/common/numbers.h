#pragma once

// How this system turns text into numbers and numbers into text. The settings
// file, the unit codes of the window and the unit text of a command all go
// through these, so a value reads back exactly as it was written.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace common {

// The number at the start of `text`: leading blanks skipped, an optional sign,
// digits with an optional "." fraction, up to the first character that cannot
// continue it. No number at all gives 0 ("3x" -> 3, "abc" -> 0). Digits beyond
// the range of a double give plus or minus infinity.
double lenientNumber(std::string_view text);

// The value of `text` when it is a number as a whole (blanks around it allowed),
// otherwise nothing.
std::optional<double> strictNumber(std::string_view text);

// Shortest decimal form that reads back as the same double, "." as the decimal
// separator, no exponent and no decimal point for integral values (2, 2.5, -1).
std::string numberText(double value);

// Round to the nearest integer, halves to even (1.5 -> 2, 2.5 -> 2). Nothing
// when the result does not fit, or the value is not a number.
std::optional<std::int16_t> roundToInt16(double value);
std::optional<std::int32_t> roundToInt32(double value);

}  // namespace common
