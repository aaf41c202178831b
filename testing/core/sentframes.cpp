#include "sentframes.h"

#include "wire/camerawatch.h"

namespace fakes {

std::vector<wire::Send> sends(const RecordingPort& port) {
    std::vector<wire::Send> result;
    wire::Decoder decoder([&](const wire::Send& s) { result.push_back(s); });
    for (const LineEvent& e : port.events()) {
        decoder.lineChanged(e.tick, e.line == 'D' ? wire::Line::Dtr : wire::Line::Rts, e.asserted);
    }
    decoder.cut();
    return result;
}

std::vector<std::string> sentFrames(const RecordingPort& port) {
    std::vector<std::string> frames;
    for (const wire::Send& s : sends(port)) frames.push_back(s.frameText());
    return frames;
}

std::vector<std::string> commandsSent(const RecordingPort& port) {
    std::vector<std::string> commands;
    for (const wire::Send& s : sends(port)) {
        const auto command = s.command();
        if (!command) {
            commands.push_back(s.frameText().rfind("garbled", 0) == 0
                                   ? s.frameText()
                                   : "not a command: " + s.frameText());
            continue;
        }
        switch (command->kind) {
            case wire::Command::Kind::Dim:
                commands.push_back("Dim");
                break;
            case wire::Command::Kind::Bright:
                commands.push_back("Bright");
                break;
            case wire::Command::Kind::On:
            case wire::Command::Kind::Off:
                commands.push_back((command->kind == wire::Command::Kind::On ? "On " : "Off ") +
                                   std::to_string(command->unit));
                break;
        }
    }
    return commands;
}

std::string twoCamerasOn(const RecordingPort& port, char house, int first, int last) {
    std::vector<wire::Command> commands;
    for (const wire::Send& s : sends(port)) {
        if (const auto command = s.command()) commands.push_back(*command);
    }
    return wire::twoCamerasOn(commands, house, first, last).value_or("");
}

}  // namespace fakes
