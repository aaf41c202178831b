/*
 * Replays the commands against a set of the units that are on and stops at the first On that
 * leaves two in it.
 */
#include "wire/camerawatch.h"

#include <set>

namespace wire {

std::optional<std::string> twoCamerasOn(const std::vector<Command>& commands, char house, int first,
                                        int last) {
    std::set<int> on;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const Command& command = commands[i];
        if (command.house != house || command.unit < first || command.unit > last) continue;
        if (command.kind == Command::Kind::Off) on.erase(command.unit);
        if (command.kind != Command::Kind::On) continue;
        on.insert(command.unit);
        // A set counts a repeated On once: A1 On twice is no clash, A1 On then A2 On is.
        if (on.size() < 2) continue;
        std::string text = "after #" + std::to_string(i + 1) + ' ' + command.text() + ':';
        for (int unit : on) text += ' ' + std::string(1, house) + std::to_string(unit);
        return text + " on";
    }
    return std::nullopt;
}

}  // namespace wire
