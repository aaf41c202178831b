#pragma once

// What kind of refusal an operation met, so that a caller can branch on it
// (the bus names its error by it, rotavuectl exits by it) instead of reading
// the words. Plain C++: the transmitter's thread tells the kind of what it
// refuses too.

#include <cstdint>

enum class RefusalKind : std::uint8_t {
    None,         // not refused
    BadArgument,  // the input itself is wrong: a unit, seconds, a house, a command, a percent
    NotNow,       // the rotation's state, or the rule that never two cameras are on, refuses it now
    NoPort,       // its serial port is not there, will not open, or is waited for
    Busy,         // too many commands are waiting for the transmitter
    Stopping,     // the rotation or the service stopped, or is stopping, while it waited
    Failed,       // the port failed while the command went out
};

// Every kind but None, in order: for tables that must cover each.
inline constexpr RefusalKind kRefusalKinds[] = {
    RefusalKind::BadArgument, RefusalKind::NotNow,   RefusalKind::NoPort,
    RefusalKind::Busy,        RefusalKind::Stopping, RefusalKind::Failed,
};
