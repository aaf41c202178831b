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
            for (std::size_t bit = 0; bit < 8; ++bit) value = value << 1 | (letters[from + byte * 8 + bit] == 'D');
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
    if (pos != letters.size()) frames.push_back("garbled: " + std::to_string(letters.size() - pos) + " stray pulses");
    return frames;
}

}  // namespace fakes
