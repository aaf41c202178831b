#pragma once

// How Exec reads its texts, exactly as it always has, into the numbers of a
// typed command: leniently, since hosts already rely on what it accepts.

#include <string>

namespace tolvar {

// The house an upper-case house text sends to: its letter when it is one
// letter A to P, otherwise N, whose code the transmitter has always been sent
// for anything else.
char houseOfText(const std::string& upperHouse);

// The unit 1 to 16 a unit text sends to: read as a lenient number ("" and
// "abc" are 0), rounded, and then taken by the low four bits of unit - 1 in
// two's complement, so that 17 goes to unit 1 and 0 to unit 16. Throws
// Error(TOLVAR_ERR_OVERFLOW) for a unit outside -32767 to 32767.
int unitOfText(const std::string& devicecode);

}  // namespace tolvar
