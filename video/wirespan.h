#pragma once

// A command's frames on the wire as the transmitter's thread stamps them
// (WireTimes), on CLOCK_MONOTONIC in ns: from just before its first pulse to
// the end of its frames, which a receiver acts on; the quiet pause after them
// is not part of it. Its own type, so that the video's rules need nothing of
// the rotation.

#include <cstdint>

struct WireSpan {
    std::int64_t startNs = 0;
    std::int64_t endNs = 0;
    bool operator==(const WireSpan&) const = default;
};
