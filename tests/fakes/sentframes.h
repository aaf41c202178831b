#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "recordingport.h"

namespace fakes {

// Reads the pulses a port saw back into frames: every send is the same five
// bytes twice. Returns one "D5 AA 60 00 AD" text per send; a send whose two
// halves differ, or a trailing partial send, shows as "garbled: ..." so that a
// test comparing frames fails on it.
inline std::vector<std::string> sentFrames(const RecordingPort& port) {
    const std::string letters = port.pulseLetters();
    auto bytesOf = [&](std::size_t from) {
        std::string text;
        for (std::size_t byte = 0; byte < 5; ++byte) {
            unsigned value = 0;
            for (std::size_t bit = 0; bit < 8; ++bit)
                value = value << 1 | (letters[from + byte * 8 + bit] == 'D');
            char hex[4];
            std::snprintf(hex, sizeof hex, byte ? " %02X" : "%02X", value);
            text += hex;
        }
        return text;
    };
    std::vector<std::string> frames;
    std::size_t pos = 0;
    for (; pos + 80 <= letters.size(); pos += 80) {
        const std::string first = bytesOf(pos);
        const std::string second = bytesOf(pos + 40);
        frames.push_back(first == second ? first : "garbled: " + first + " / " + second);
    }
    if (pos != letters.size())
        frames.push_back("garbled: " + std::to_string(letters.size() - pos) + " stray pulses");
    return frames;
}

}  // namespace fakes

namespace fakes {

// The commands a port saw, read from its frames: "On 3", "Off 16", "Dim",
// "Bright" (house left out: these tests use one house at a time).
inline std::vector<std::string> commandsSent(const RecordingPort& port) {
    std::vector<std::string> commands;
    for (const std::string& frame : sentFrames(port)) {
        if (frame.rfind("garbled", 0) == 0) {
            commands.push_back(frame);
            continue;
        }
        const unsigned b2 = std::stoul(frame.substr(6, 2), nullptr, 16);
        const unsigned b3 = std::stoul(frame.substr(9, 2), nullptr, 16);
        if (b3 == 0x98 || b3 == 0x88) {
            commands.push_back(b3 == 0x98 ? "Dim" : "Bright");
            continue;
        }
        const unsigned u =
            (b3 & 0x10 ? 1 : 0) | (b3 & 0x08 ? 2 : 0) | (b3 & 0x40 ? 4 : 0) | (b2 & 0x04 ? 8 : 0);
        commands.push_back(std::string(b3 & 0x20 ? "Off " : "On ") + std::to_string(u + 1));
    }
    return commands;
}

}  // namespace fakes
