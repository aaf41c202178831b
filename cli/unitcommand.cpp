/*
 * Converts between argument words and a UnitCommand. parse first separates --unit from the words,
 * then lets the second word choose the form: dim or bright reads a percentage, anything else is
 * read as a unit followed by on or off. A mistake throws BadCommand, so a command that is returned
 * has passed the checks of its form. words goes the other way and does no checking.
 */
#include "unitcommand.h"

#include <optional>

#include "common/text.h"

namespace unitcommand {
namespace {

std::optional<int> wholeNumber(const std::string& text, int low, int high) {
    const auto value = common::wholeNumber(text, low, high);
    if (!value) return std::nullopt;
    // The cast loses nothing, since the value lies between two ints.
    return static_cast<int>(*value);
}

int checkedUnit(const std::string& text) {
    const auto unit = wholeNumber(text, 1, 16);
    if (!unit) throw BadCommand("unit must be a number from 1 to 16, not \"" + text + "\"");
    return *unit;
}

}  // namespace

UnitCommand parse(const std::vector<std::string>& args) {
    std::vector<std::string> words;
    std::optional<std::string> unitOption;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--unit") {
            if (i + 1 >= args.size()) throw BadCommand(a + " needs a value");
            // Kept as text until the form is known; a repeated --unit replaces the earlier one.
            unitOption = args[++i];
        } else if (a.rfind("--unit=", 0) == 0) {
            unitOption = a.substr(7);
        } else if (a.size() > 1 && a[0] == '-' && !(a[1] >= '0' && a[1] <= '9')) {
            throw BadCommand("unknown option " + a);
        } else {
            words.push_back(a);
        }
    }

    // Guards words[0] and words[1] below; each form then checks for exactly three words itself.
    if (words.size() < 2)
        throw BadCommand("expected HOUSE UNIT on|off or HOUSE dim|bright PERCENT");
    UnitCommand command;
    if (!common::isHouseCode(words[0])) {
        throw BadCommand("house code must be one letter from A to P, not \"" + words[0] + "\"");
    }
    command.house = common::upperCaseAscii(words[0]);

    const std::string second = common::lowerCaseAscii(words[1]);
    if (second == "dim" || second == "bright") {
        if (words.size() != 3) throw BadCommand(second + " takes one PERCENT");
        const auto percent = wholeNumber(words[2], 1, 100);
        if (!percent)
            throw BadCommand("percent must be a number from 1 to 100, not \"" + words[2] + "\"");
        command.action = second;
        command.percent = *percent;
        // Without --unit the unit stays 0, which words() reads as none.
        if (unitOption) command.unit = checkedUnit(*unitOption);
        return command;
    }
    // Refused rather than ignored, as this form already has its unit in the second word.
    if (unitOption)
        throw BadCommand("--unit goes with dim and bright; give the unit before on|off");
    if (words.size() != 3) throw BadCommand("expected HOUSE UNIT on|off");
    // "a 5 ON" ends as house "A", unit 5, action "on", with percent left at 0.
    command.unit = checkedUnit(words[1]);
    command.action = common::lowerCaseAscii(words[2]);
    if (command.action != "on" && command.action != "off")
        throw BadCommand("expected on or off, not \"" + words[2] + "\"");
    return command;
}

std::string words(const UnitCommand& command) {
    if (command.action == "on" || command.action == "off")
        return command.house + ' ' + std::to_string(command.unit) + ' ' + command.action;
    std::string text = command.house + ' ' + command.action + ' ' + std::to_string(command.percent);
    if (command.unit != 0) text += " --unit " + std::to_string(command.unit);
    return text;
}

}  // namespace unitcommand
