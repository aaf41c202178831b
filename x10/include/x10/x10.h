#pragma once

// The X10 vocabulary: what a house code, a unit, a unit code and a command
// are, and the words the user reads when one is refused. Every front end (the
// command-line tools, the bus, the MQTT bridge, the rotation, the service's
// options) checks through these, so that none accepts what another refuses.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tolvar/command.h"

namespace x10 {

inline constexpr int kFirstUnit = 1;
inline constexpr int kLastUnit = 16;

// Exactly one ASCII letter from A to P, either case. Bytes, not characters: a
// letter of another script whose upper case is one of these (the dotless ı
// becomes I) is not a house code, since the frame has no room for it and would
// silently command another house.
bool isHouseCode(std::string_view text);
// The upper-case letter of a house code; nothing for any other text.
std::optional<char> houseLetter(std::string_view text);

bool isUnit(long long unit);
// A unit written as a whole number in decimal digits from 1 to 16 and nothing
// else ("5", "05", "16"); nothing for "5.0", " 5", "-5" or "5x".
std::optional<int> unitNumber(std::string_view text);

// A unit of a house, such as A5.
struct UnitCode {
    char house = 'A';  // upper case
    int unit = 1;
    std::string text() const { return house + std::to_string(unit); }
    bool operator==(const UnitCode&) const = default;
};
// "A5" or "a5": a house code and a unit as unitNumber() reads it, without a
// leading zero (A05 is no unit code).
std::optional<UnitCode> unitCode(std::string_view text);

// A first and a last unit, the first not above the last.
struct UnitRange {
    int first = 1;
    int last = 1;
    bool contains(int unit) const { return unit >= first && unit <= last; }
    bool operator==(const UnitRange&) const = default;
};

enum class Command : std::int16_t {
    On = TOLVAR_ON,
    Off = TOLVAR_OFF,
    Dim = TOLVAR_DIM,
    Bright = TOLVAR_BRIGHT,
};
// "on", "off", "dim" or "bright", in any case.
std::optional<Command> commandNamed(std::string_view word);
std::optional<Command> commandOfCode(std::int16_t code);
// The lower-case word of a command.
const char* commandWord(Command command);
std::int16_t commandCode(Command command);
// Dim and Bright move by a percent and may go without a unit; On and Off need
// a unit and take no percent.
bool isLevelCommand(Command command);

// One command for one unit, as every front end hands it to the transmitter.
struct UnitCommand {
    char house = 'A';  // upper case
    int unit = 0;      // 1 to 16; 0 for dim and bright with no unit selected first
    Command command = Command::On;
    int percent = 0;  // 1 to 100 for dim and bright; 0 for on and off
    bool operator==(const UnitCommand&) const = default;
};

// The command these name, or why they name none, in the words the user reads
// ("Unit 17 is not a unit from 1 to 16.").
struct CheckedCommand {
    std::optional<UnitCommand> command;
    std::string refusal;
};
CheckedCommand checkCommand(std::string_view house, int unit, std::string_view command,
                            int percent);

}  // namespace x10
