#pragma once

// Plain ASCII text helpers shared by the library and the programs. ASCII on
// purpose: house codes and command words are ASCII, and the locale must not
// change what a letter means.

#include <optional>
#include <string>
#include <string_view>

namespace common {

// a-z to A-Z (or the reverse); every other byte as it is.
std::string upperCaseAscii(std::string text);
std::string lowerCaseAscii(std::string text);

// The value of `text` when it is a whole number in decimal digits (an optional
// leading minus) from `low` to `high`, with nothing before or after it.
std::optional<long long> wholeNumber(std::string_view text, long long low, long long high);

// What a user lacking permission for a serial device should do; said after
// "Permission denied" by every program.
inline constexpr const char* kDialoutHint =
    "add yourself to the dialout group with 'sudo adduser $USER dialout', then log in again";

}  // namespace common
