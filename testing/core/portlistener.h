#pragma once

#include <cstdint>

namespace fakes {

// One change of a control line, stamped from the counter the port shares with
// the code under test (without reading it, so stamping costs no counter ticks).
struct LineEvent {
    std::uint64_t tick;
    char line;  // 'D' for DTR, 'R' for RTS
    bool asserted;
    bool portOpen;  // false: the change reached no device
};

// Told by a RecordingPort of each open, close and line change before it takes
// effect, so that a listener can decode the wire as it goes (where keeping
// every change would grow without end), stamp it with its own clock, or fail
// it as a device would: what a listener throws fails the call, and the port
// stays as it was.
class PortListener {
public:
    virtual ~PortListener() = default;
    virtual void portOpening(bool /*open*/, std::uint64_t /*tick*/) {}
    virtual void lineChanging(const LineEvent& /*event*/) {}
};

}  // namespace fakes
