// Fuzz target for the X10 words every front end checks through: unit codes
// and the words of one command. What is read must read the same when written
// back, and checkCommand and parseCommandWords must take the same commands,
// since the bus, the bridge and the command lines each use one of them. The
// input's first two bytes are a unit and a percent for checkCommand; the rest,
// cut at NUL bytes, the words.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "fuzzinput.h"
#include "x10/commandwords.h"
#include "x10/x10.h"

namespace {

void unitCode(const std::string& text) {
    const auto code = x10::unitCode(text);
    if (!code) return;
    fuzz::require(code->house >= 'A' && code->house <= 'P' && code->unit >= 1 && code->unit <= 16,
                  "a unit code is a house A to P and a unit 1 to 16", text);
    // "a5" reads as A5; nothing else may differ, or two texts would name one unit.
    std::string own = text;
    if (own[0] >= 'a' && own[0] <= 'p') own[0] = static_cast<char>(own[0] - 'a' + 'A');
    fuzz::require(code->text() == own, "a unit code gives back its own text", text);
    fuzz::require(x10::unitCode(code->text()) == code, "a unit code's text reads as that code",
                  text);
}

// As a shell splits the line a program suggests.
x10::UnitCommand readBack(const x10::UnitCommand& command) {
    const std::string line = x10::commandWords(command);
    try {
        return x10::parseCommandWords(fuzz::split(line, ' '));
    } catch (const x10::BadCommandWords& e) {
        fuzz::broken("the words written for a command are taken", line + " (" + e.what() + ")");
    }
}

void checkFields(const x10::UnitCommand& command, const std::string& input) {
    const bool level = x10::isLevelCommand(command.command);
    fuzz::require(command.house >= 'A' && command.house <= 'P',
                  "a command's house is a letter A to P", input);
    fuzz::require(
        level ? command.unit >= 0 && command.unit <= 16 : command.unit >= 1 && command.unit <= 16,
        "a command's unit is 1 to 16, or 0 for a dim or bright", input);
    fuzz::require(level ? command.percent >= 1 && command.percent <= 100 : command.percent == 0,
                  "a dim or bright has a percent 1 to 100, on and off none", input);
    fuzz::require(readBack(command) == command, "a command written as words reads back the same",
                  x10::commandWords(command));
}

void commandWords(const std::vector<std::string>& words, const std::string& input) {
    x10::UnitCommand command;
    try {
        command = x10::parseCommandWords(words);
    } catch (const x10::BadCommandWords& e) {
        fuzz::require(*e.what() != '\0', "a refusal says why", input);
        return;
    } catch (const std::exception& e) {
        fuzz::broken("words are refused with BadCommandWords only", e.what());
    } catch (...) {
        fuzz::broken("words are refused with BadCommandWords only", input);
    }
    checkFields(command, input);
    const x10::CheckedCommand checked =
        x10::checkCommand(std::string(1, command.house), command.unit,
                          x10::commandWord(command.command), command.percent);
    fuzz::require(checked.command == command, "checkCommand takes what parseCommandWords reads",
                  checked.refusal);
}

void checkedCommand(std::string_view house, int unit, std::string_view word, int percent,
                    const std::string& input) {
    const x10::CheckedCommand checked = x10::checkCommand(house, unit, word, percent);
    fuzz::require(checked.command.has_value() == checked.refusal.empty(),
                  "checkCommand gives a command or a refusal", input);
    if (checked.command) checkFields(*checked.command, input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const int unit = static_cast<std::int8_t>(input.byte());
    const int percent = static_cast<std::int8_t>(input.byte());
    const std::string text(input.rest());
    const std::vector<std::string> words = fuzz::split(text, '\0');
    for (const std::string& word : words) unitCode(word);
    commandWords(words, text);
    checkedCommand(words[0], unit, words.size() > 1 ? words[1] : std::string(), percent, text);
    return 0;
}
