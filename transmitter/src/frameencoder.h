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

// The four-bit house code of an upper-case house letter A to P.
std::uint8_t houseNibble(char upperHouse);
// The same for a house text, read as Exec reads it (exectexts.h): anything
// but one letter A to P gives 1, the code of N.
std::uint8_t houseNibble(const std::string& upperHouse);

// The frame for `command` to `unit` (1 to 16) of the upper-case house letter
// A to P.
Frame buildFrame(char upperHouse, int unit, std::int16_t command);
// The same for the texts of Exec, read as it reads them (exectexts.h): ""
// is unit 0, which encodes like 16. Throws Error(TOLVAR_ERR_OVERFLOW) for a
// unit outside -32767 to 32767.
Frame buildFrame(const std::string& upperHouse, const std::string& devicecode,
                 std::int16_t command);

// Turns a built frame into the Dim (command 4) or Bright (any other) frame,
// which names the house only.
void makeDimOrBright(Frame& frame, std::int16_t command);
// The Dim (command 4) or Bright (any other) frame of the upper-case house
// letter A to P.
Frame levelFrame(char upperHouse, std::int16_t command);

}  // namespace tolvar
