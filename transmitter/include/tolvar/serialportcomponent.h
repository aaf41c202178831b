#pragma once

#include <cstdint>
#include <string>

#include "tolvar/export.h"

namespace tolvar {

/// The serial port as the transmitter control object uses it: the transmitter
/// is powered and clocked by DTR and RTS alone, so nothing is ever read or
/// written. Failures are thrown as tolvar::Error.
///
/// The line operations on a closed port do nothing and fail nothing: after the
/// port is closed the control object may go on clocking frames into it.
class TOLVAR_API SerialPortComponent {
public:
    virtual ~SerialPortComponent() = default;

    /// Port 1 is the first serial port of the computer; takes effect at the next open.
    virtual void setCommPort(std::int16_t port) = 0;
    /// Line settings such as "4800,N,8,1": baud, parity (N, E, O, M, S), data bits, stop bits.
    virtual void setSettings(const std::string& settings) = 0;
    /// Bytes a read returns at most; 0 means all. Kept for the interface, nothing reads.
    virtual void setInputLen(std::int16_t length) = 0;
    virtual void setPortOpen(bool open) = 0;
    virtual bool portOpen() const = 0;
    /// true asserts the line, false de-asserts it.
    virtual void setDTREnable(bool enable) = 0;
    virtual void setRTSEnable(bool enable) = 0;
};

}  // namespace tolvar
