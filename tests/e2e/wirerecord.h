#pragma once

// The virtual transmitter's record read back: what the programs did to the
// port, in order, with every send decoded by the one wire decoder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "wire/decoder.h"

namespace e2e {

struct WireEvent {
    std::uint64_t ns;  // CLOCK_MONOTONIC
    int pid;
    // "open /dev/ttyUSB0 (1:5)" (the node, however it was named),
    // "open /dev/ttyUSB0 (1:5) failed ENOENT",
    // "line failed EIO", "close", or a send: its command ("A1 On") or frame text.
    std::string text;
    std::optional<wire::Send> send;
};

std::vector<WireEvent> readWire(const std::filesystem::path& record);

// The sends only, as their texts: "A1 On", "A1 Off", "cut after 17 pulses".
std::vector<std::string> commandsOn(const std::vector<WireEvent>& wire);
// Every event as its text, opens and failures included.
std::vector<std::string> textsOf(const std::vector<WireEvent>& wire);

// The wire as a reader wants it: one line per event, seconds from the first,
// each send with its pulse widths and the pause after it.
std::string describe(const std::vector<WireEvent>& wire);

}  // namespace e2e
