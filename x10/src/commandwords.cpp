/*
 * Turns command-line words into a UnitCommand and a UnitCommand back into words. Parsing first
 * separates --unit from the plain words, then lets the second word choose the form: dim or bright
 * there means a level command, and anything else is read as a unit. Values are checked through
 * x10.h, and the first failure throws BadCommandWords, so a caller never receives a half-filled
 * command.
 */
#include "x10/commandwords.h"

#include <optional>

#include "common/text.h"

namespace x10 {
namespace {

int checkedUnit(const std::string& text) {
    const auto unit = unitNumber(text);
    if (!unit) throw BadCommandWords("unit must be a number from 1 to 16, not \"" + text + "\"");
    return *unit;
}

}  // namespace

UnitCommand parseCommandWords(const std::vector<std::string>& args) {
    std::vector<std::string> words;
    std::optional<std::string> unitOption;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--unit") {
            if (i + 1 >= args.size()) throw BadCommandWords(a + " needs a value");
            // Takes the next argument whatever it looks like and steps past it, so it is not also
            // read as a word. When --unit is repeated, the last one wins.
            unitOption = args[++i];
        } else if (a.rfind("--unit=", 0) == 0) {
            unitOption = a.substr(7);
        } else if (a.size() > 1 && a[0] == '-' && !(a[1] >= '0' && a[1] <= '9')) {
            throw BadCommandWords("unknown option " + a);
        } else {
            words.push_back(a);
        }
    }

    if (words.size() < 2)
        throw BadCommandWords("expected HOUSE UNIT on|off or HOUSE dim|bright PERCENT");
    UnitCommand command;
    const auto house = houseLetter(words[0]);
    if (!house) {
        throw BadCommandWords("house code must be one letter from A to P, not \"" + words[0] +
                              "\"");
    }
    command.house = *house;

    const auto level = commandNamed(words[1]);
    // "A on 5" does not enter here: it falls through and is refused because "on" is no unit.
    if (level && isLevelCommand(*level)) {
        const std::string word = commandWord(*level);
        if (words.size() != 3) throw BadCommandWords(word + " takes one PERCENT");
        const auto percent = common::wholeNumber(words[2], 1, 100);
        if (!percent) {
            throw BadCommandWords("percent must be a number from 1 to 100, not \"" + words[2] +
                                  "\"");
        }
        command.command = *level;
        command.percent = static_cast<int>(*percent);
        // Without --unit the unit stays 0, which means no unit is selected first.
        if (unitOption) command.unit = checkedUnit(*unitOption);
        return command;
    }
    if (unitOption)
        throw BadCommandWords("--unit goes with dim and bright; give the unit before on|off");
    if (words.size() != 3) throw BadCommandWords("expected HOUSE UNIT on|off");
    command.unit = checkedUnit(words[1]);
    const auto onOff = commandNamed(words[2]);
    if (!onOff || isLevelCommand(*onOff))
        throw BadCommandWords("expected on or off, not \"" + words[2] + "\"");
    command.command = *onOff;
    return command;
}

std::string commandWords(const UnitCommand& command) {
    const std::string house(1, command.house);
    const std::string word = commandWord(command.command);
    if (!isLevelCommand(command.command))
        return house + ' ' + std::to_string(command.unit) + ' ' + word;
    std::string text = house + ' ' + word + ' ' + std::to_string(command.percent);
    // Unit 0 is left out because the parser would refuse "--unit 0"; leaving it out reads back as
    // 0.
    if (command.unit != 0) text += " --unit " + std::to_string(command.unit);
    return text;
}

}  // namespace x10
