#pragma once

// The bytes of one X10 RF command as the transmitter takes them:
// D5 AA <house nibble, unit bit 3> <unit bits 0-2, Off, or Dim/Bright> AD.

#include <array>
#include <cstdint>
#include <string>

namespace tolvar {

// Built in six bytes; byte 5 stays 0 and is never sent.
using Frame = std::array<std::uint8_t, 6>;
inline constexpr std::size_t kFrameLength = 5;

// The four-bit house code of an upper-case house text; anything but one letter
// A to P gives 1, the code of N.
std::uint8_t houseNibble(const std::string& upperHouse);

// The frame for `command` to the unit named by `devicecode` (read as a lenient
// number, so "" is unit 0, which encodes like 16). Throws
// Error(TOLVAR_ERR_OVERFLOW) for a unit outside -32767 to 32767.
Frame buildFrame(const std::string& upperHouse, const std::string& devicecode,
                 std::int16_t command);

// Turns a built frame into the Dim (command 4) or Bright (any other) frame,
// which names the house only.
void makeDimOrBright(Frame& frame, std::int16_t command);

}  // namespace tolvar
