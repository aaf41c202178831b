#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "tolvar/counter.h"
#include "tolvar/error.h"
#include "tolvar/export.h"
#include "tolvar/serialportcomponent.h"

namespace tolvar {

/// X10 command codes taken by controlcm::Exec. Any other value sends nothing.
inline constexpr std::int16_t kCommandOn = 2;
inline constexpr std::int16_t kCommandOff = 3;
inline constexpr std::int16_t kCommandDim = 4;
inline constexpr std::int16_t kCommandBright = 5;

/// The transmitter control object: give it a port number with comport(), open
/// the port with Init(), then send X10 commands with Exec(); ResetCom() or the
/// destructor closes the port.
///
/// The class name and the member names controlcm, comport, Init, Exec,
/// SendToTolvar and ResetCom are fixed by the control's published interface,
/// which hosts already program against; do not rename them.
///
/// Every member runs on the caller's thread, and a send keeps that thread busy
/// for its whole length (about 640 ms per frame). Failures other than Init's are
/// thrown as tolvar::Error.
class TOLVAR_API controlcm {
public:
    /// Drives the computer's real serial ports with the real counter.
    controlcm();
    /// Drives `port` with `counter`; both must outlive the object.
    controlcm(SerialPortComponent& port, Counter& counter);
    ~controlcm();
    controlcm(const controlcm&) = delete;
    controlcm& operator=(const controlcm&) = delete;

    /// The port number last put; read by the next Init only.
    std::int16_t comport() const { return intPort; }
    void comport(std::int16_t newport) { intPort = newport; }

    /// Opens the port at "4800,N,8,1". Returns 0, or the failure's number (see
    /// lastError()), after which Exec sends nothing until an Init succeeds.
    std::int16_t Init();

    /// Sends one X10 command (kCommandOn ... kCommandBright) to a unit of house
    /// `housecode`, which is upper-cased in place. Does nothing before a
    /// successful Init. Dim and Bright select `devicecode` first when it is not
    /// empty, then send steps of one eighth each.
    void Exec(std::string& housecode, const std::string& devicecode, std::int16_t command);
    /// As above; for Dim and Bright, `brightness` 1 to 100 is the percentage to
    /// dim or brighten by, replaced by the number of steps sent.
    void Exec(std::string& housecode, const std::string& devicecode, std::int16_t command,
              std::int16_t& brightness);

    /// Clocks bytes 0 to 4 of `buf` out twice, then pauses. A buffer shorter
    /// than five bytes fails with TOLVAR_ERR_SUBSCRIPT at the first missing
    /// byte, after the bits before it have gone out.
    void SendToTolvar(std::span<const std::uint8_t> buf);

    /// Closes the port. The object stays ready: later sends reach no device.
    void ResetCom();

    /// The description of the last failure Init reported, "" after a success.
    const std::string& lastError() const { return m_lastError; }

private:
    void sendFrame(std::span<const std::uint8_t> frame, int times);

    std::unique_ptr<SerialPortComponent> m_ownedPort;
    std::unique_ptr<Counter> m_ownedCounter;
    SerialPortComponent& Comm1;
    Counter& m_counter;
    std::int16_t intPort = 0;
    bool blnReady = false;
    std::string m_lastError;
};

}  // namespace tolvar
