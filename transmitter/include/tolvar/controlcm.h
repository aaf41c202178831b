#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "tolvar/command.h"
#include "tolvar/counter.h"
#include "tolvar/devicepathport.h"
#include "tolvar/error.h"
#include "tolvar/export.h"
#include "tolvar/serialportcomponent.h"
#include "tolvar/unitcommand.h"

namespace tolvar {

/// The pause after each frame pair, in microseconds: at least this long, and
/// hardly longer. A send ends with it, so its frames ended no later than this
/// before the send returned.
inline constexpr std::int32_t kPauseAfterFramesUs = 600000;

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

    /// Chooses the port by its device path instead of its number: "/dev/ttyUSB0",
    /// or a stable link such as "/dev/serial/by-id/...". While a path is set,
    /// Init opens that device and the number is not used; "" goes back to the
    /// number. Throws tolvar::Error (TOLVAR_ERR_ARG) when the object's port
    /// component cannot be opened by path, TOLVAR_ERR_PORT_OPEN while open.
    void device(const std::string& path);
    /// The device path last set; "" while the port is chosen by number.
    std::string device() const;

    /// Opens the port at "4800,N,8,1". Returns 0, or the failure's number (see
    /// lastError()), after which Exec sends nothing until an Init succeeds.
    std::int16_t Init();

    /// Sends one X10 command (kCommandOn ... kCommandBright) to a unit of house
    /// `housecode`, which is upper-cased in place. Does nothing before a
    /// successful Init. After ResetCom it throws tolvar::Error
    /// (TOLVAR_ERR_NOT_OPEN, since 1.3) and sends nothing until an Init opens
    /// the port again. Dim and Bright select `devicecode` first when it is not
    /// empty, then send steps of one eighth each.
    void Exec(std::string& housecode, const std::string& devicecode, std::int16_t command);
    /// As above; for Dim and Bright, `brightness` 1 to 100 is the percentage to
    /// dim or brighten by, replaced by the number of steps sent.
    void Exec(std::string& housecode, const std::string& devicecode, std::int16_t command,
              std::int16_t& brightness);

    /// Sends one typed command: what Exec sends for the texts that name it, read
    /// once and for all. On and Off go to `unit`; Dim and Bright select `unit`
    /// first unless it is 0, then send `steps` steps of one eighth each. The
    /// house may be lower case. Since 1.5.
    ///
    /// Unlike Exec it sends nothing it cannot send as given, and says why
    /// before anything goes out, as tolvar_send_command does; it throws
    /// tolvar::Error with
    /// - TOLVAR_ERR_ARG for a house outside A to P (which Exec sends to N), a
    ///   unit outside 1 to 16, or 0 to 16 for Dim and Bright (Exec sends unit
    ///   17 to 1, an On for "" to 16), a command other than the four (which
    ///   Exec ignores), or steps outside 0 to kFullRangeSteps;
    /// - TOLVAR_ERR_NOT_OPEN until an Init succeeds (where Exec does nothing)
    ///   and after ResetCom.
    void send(const UnitCommand& command);

    /// Clocks bytes 0 to 4 of `buf` out twice, then pauses. A buffer shorter
    /// than five bytes fails with TOLVAR_ERR_SUBSCRIPT at the first missing
    /// byte, after the bits before it have gone out. After ResetCom it fails
    /// with TOLVAR_ERR_NOT_OPEN (since 1.3).
    void SendToTolvar(std::span<const std::uint8_t> buf);

    /// Closes the port. Later sends fail with TOLVAR_ERR_NOT_OPEN until an
    /// Init opens it again.
    void ResetCom();

    /// Whether the port is open: after a successful Init, until ResetCom or
    /// the object's end. Since 1.3.
    bool isOpen() const;

    /// The description of the last failure of a member: the one Init returned
    /// or the one thrown. Every member call clears it first, so it is "" after
    /// a success. Never NULL; valid until the next member call.
    const char* lastError() const noexcept { return m_lastError.data(); }
    /// Records a host's own failure where lastError() reports it (the C
    /// interface's refusals of NULL arguments). Cut to fit; allocates nothing.
    void recordFailure(const char* description) noexcept;

private:
    TOLVAR_LOCAL void execute(std::string& housecode, const std::string& devicecode,
                              std::int16_t command, std::int16_t& brightness);
    TOLVAR_LOCAL void transmit(const UnitCommand& command);
    TOLVAR_LOCAL void sendFrame(std::span<const std::uint8_t> frame, int times);

    std::unique_ptr<SerialPortComponent> m_ownedPort;
    std::unique_ptr<Counter> m_ownedCounter;
    SerialPortComponent& Comm1;
    Counter& m_counter;
    std::int16_t intPort = 0;
    bool blnReady = false;
    void clearFailure() noexcept { m_lastError[0] = '\0'; }
    template <typename Body>
    void recordingFailures(Body&& body);

    // A fixed buffer, so that recording a failure can never itself fail.
    std::array<char, 512> m_lastError{};
};

}  // namespace tolvar
