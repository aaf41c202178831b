/*
 * Checks X10 values and converts them between text, numbers and enum values. houseLetter() and
 * unitNumber() read the two parts of a unit code, while lookups by word or by code both scan
 * kCommands. checkCommand() builds on these and returns either a complete command or the text of
 * the first refusal.
 */
#include "x10/x10.h"

#include <array>

#include "common/text.h"

namespace x10 {
namespace {

// The lookups search only this list, so a new Command must be added here as well as in
// commandWord() to be found.
constexpr std::array kCommands{Command::On, Command::Off, Command::Dim, Command::Bright};

}  // namespace

bool isHouseCode(std::string_view text) { return houseLetter(text).has_value(); }

std::optional<char> houseLetter(std::string_view text) {
    if (text.size() != 1) return std::nullopt;
    const char c = text.front();
    if (c >= 'A' && c <= 'P') return c;
    // For example, 'c' is 2 past 'a', which gives 'C'.
    if (c >= 'a' && c <= 'p') return static_cast<char>(c - 'a' + 'A');
    return std::nullopt;
}

bool isUnit(long long unit) { return unit >= kFirstUnit && unit <= kLastUnit; }

std::optional<int> unitNumber(std::string_view text) {
    const auto unit = common::wholeNumber(text, kFirstUnit, kLastUnit);
    if (!unit) return std::nullopt;
    return static_cast<int>(*unit);
}

std::optional<UnitCode> unitCode(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // A leading zero would let A05 and A5 name one unit in two spellings; a
    // topic or a configuration key that differs must name another unit.
    if (text.size() > 1 && text[1] == '0') return std::nullopt;
    const auto house = houseLetter(text.substr(0, 1));
    // For "A" alone, substr(1) is valid and yields an empty text, which is no unit. "A10" gets
    // this far because its zero is not the first digit.
    const auto unit = unitNumber(text.substr(1));
    if (!house || !unit) return std::nullopt;
    return UnitCode{*house, *unit};
}

std::optional<Command> commandNamed(std::string_view word) {
    const std::string lower = common::lowerCaseAscii(std::string(word));
    for (Command command : kCommands) {
        if (lower == commandWord(command)) return command;
    }
    return std::nullopt;
}

std::optional<Command> commandOfCode(std::int16_t code) {
    for (Command command : kCommands) {
        if (commandCode(command) == code) return command;
    }
    return std::nullopt;
}

const char* commandWord(Command command) {
    switch (command) {
        case Command::On:
            return "on";
        case Command::Off:
            return "off";
        case Command::Dim:
            return "dim";
        case Command::Bright:
            return "bright";
    }
    // Reached only by a value outside the enumerators; an empty word still lets callers build a
    // std::string from the result.
    return "";
}

std::int16_t commandCode(Command command) { return static_cast<std::int16_t>(command); }

bool isLevelCommand(Command command) {
    return command == Command::Dim || command == Command::Bright;
}

CheckedCommand checkCommand(std::string_view house, int unit, std::string_view command,
                            int percent) {
    const auto letter = houseLetter(house);
    if (!letter) {
        return {std::nullopt,
                "House code \"" + std::string(house) + "\" is not a letter from A to P."};
    }
    // The command is settled before the unit because the lowest unit allowed depends on it.
    const auto named = commandNamed(command);
    if (!named) {
        return {std::nullopt,
                "Command \"" + std::string(command) + "\" is not on, off, dim or bright."};
    }
    const bool level = isLevelCommand(*named);
    // Unit 0 passes for dim and bright, where it means no unit; "on" with unit 0 is refused as not
    // from 1 to 16.
    const int lowest = level ? 0 : kFirstUnit;
    if (unit < lowest || unit > kLastUnit) {
        return {std::nullopt, "Unit " + std::to_string(unit) + " is not a unit from " +
                                  std::to_string(lowest) + " to 16."};
    }
    if (level && (percent < 1 || percent > 100)) {
        return {std::nullopt, "Percent " + std::to_string(percent) + " is not from 1 to 100."};
    }
    // A stray percent is refused rather than dropped, so On with 50 yields no command.
    if (!level && percent != 0) {
        return {std::nullopt,
                "Percent " + std::to_string(percent) + " is not 0: on and off take no percent."};
    }
    return {UnitCommand{*letter, unit, *named, percent}, {}};
}

}  // namespace x10
