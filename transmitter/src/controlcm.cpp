#include "tolvar/controlcm.h"

#include <limits>

#include "common/numbers.h"
#include "common/text.h"
#include "frameencoder.h"
#include "lineclock.h"
#include "serialport.h"

namespace tolvar {
namespace {

constexpr const char* kLineSettings = "4800,N,8,1";

// Once closed by ResetCom, a send would clock its whole length on nothing and
// report success; the caller is told instead, before any time is spent.
void refuseWhenClosed(bool ready, const SerialPortComponent& port) {
    if (ready && !port.portOpen())
        throw Error(TOLVAR_ERR_NOT_OPEN,
                    "the port is not open; it was closed and must be opened again");
}

}  // namespace

controlcm::controlcm()
    : m_ownedPort(std::make_unique<SerialPort>()),
      m_ownedCounter(std::make_unique<SteadyCounter>()),
      Comm1(*m_ownedPort),
      m_counter(*m_ownedCounter) {}

controlcm::controlcm(SerialPortComponent& port, Counter& counter)
    : Comm1(port), m_counter(counter) {}

controlcm::~controlcm() {
    try {
        if (Comm1.portOpen()) ResetCom();
    } catch (...) {
        // A destructor has nowhere to report to; the port descriptor is
        // released with the component in any case.
    }
}

void controlcm::recordFailure(const char* description) noexcept {
    std::size_t length = 0;
    while (description && description[length] && length + 1 < m_lastError.size()) {
        m_lastError[length] = description[length];
        ++length;
    }
    m_lastError[length] = '\0';
}

// Every failure a member lets out is recorded first, so that lastError() (and
// through it the C interface) describes it without a copy of its own.
template <typename Body>
void controlcm::recordingFailures(Body&& body) {
    clearFailure();
    try {
        body();
    } catch (const std::exception& e) {
        recordFailure(e.what());
        throw;
    }
}

void controlcm::device(const std::string& path) {
    recordingFailures([&] {
        // The path lives in the port component, so that the object's layout
        // stays as hosts built against earlier versions know it.
        auto* byPath = dynamic_cast<DevicePathPort*>(&Comm1);
        if (!byPath) {
            if (path.empty()) return;
            throw Error(TOLVAR_ERR_ARG, "this serial port component cannot be opened by path");
        }
        byPath->setDevicePath(path);
    });
}

std::string controlcm::device() const {
    const auto* byPath = dynamic_cast<const DevicePathPort*>(&Comm1);
    return byPath ? byPath->devicePath() : std::string();
}

std::int16_t controlcm::Init() {
    clearFailure();
    int code = 0;
    try {
        Comm1.setCommPort(intPort);
        Comm1.setSettings(kLineSettings);
        Comm1.setInputLen(0);
        Comm1.setPortOpen(true);
        blnReady = true;
        return 0;
    } catch (const Error& e) {
        code = e.code();
        recordFailure(e.what());
    } catch (const std::exception& e) {
        code = TOLVAR_ERR_FAIL;
        recordFailure(e.what());
    }
    blnReady = false;
    if (code < std::numeric_limits<std::int16_t>::min() ||
        code > std::numeric_limits<std::int16_t>::max()) {
        const Error overflow(
            TOLVAR_ERR_OVERFLOW,
            "Overflow: failure number " + std::to_string(code) + " does not fit in 16 bits");
        recordFailure(overflow.what());
        throw overflow;
    }
    return static_cast<std::int16_t>(code);
}

void controlcm::Exec(std::string& housecode, const std::string& devicecode, std::int16_t command) {
    std::int16_t omitted = 0;
    Exec(housecode, devicecode, command, omitted);
}

void controlcm::Exec(std::string& housecode, const std::string& devicecode, std::int16_t command,
                     std::int16_t& brightness) {
    recordingFailures([&] { execute(housecode, devicecode, command, brightness); });
}

void controlcm::execute(std::string& housecode, const std::string& devicecode, std::int16_t command,
                        std::int16_t& brightness) {
    if (!blnReady) return;
    refuseWhenClosed(blnReady, Comm1);

    housecode = common::upperCaseAscii(std::move(housecode));
    Frame frame = buildFrame(housecode, devicecode, command);

    switch (command) {
        case kCommandOn:
        case kCommandOff:
            sendFrame(frame, 1);
            return;
        case kCommandDim:
        case kCommandBright: {
            // The built frame carries no Off bit here, so it is an On to the
            // unit, which selects it for the steps that follow.
            if (!devicecode.empty()) sendFrame(frame, 1);
            makeDimOrBright(frame, command);
            if (brightness < 1 || brightness > 100) return;
            // Eight steps span the whole range; 1 to 100 never lands on a half.
            const auto steps = common::roundToInt16(brightness / 100.0 * 8);
            brightness = std::max<std::int16_t>(*steps, 1);
            sendFrame(frame, brightness);
            return;
        }
        default:
            return;
    }
}

void controlcm::SendToTolvar(std::span<const std::uint8_t> buf) {
    recordingFailures([&] {
        refuseWhenClosed(blnReady, Comm1);
        LineClock(Comm1, m_counter).SendToTolvar(buf);
    });
}

void controlcm::ResetCom() {
    recordingFailures([&] { Comm1.setPortOpen(false); });
}

bool controlcm::isOpen() const { return Comm1.portOpen(); }

void controlcm::sendFrame(std::span<const std::uint8_t> frame, int times) {
    LineClock clock(Comm1, m_counter);
    for (int i = 0; i < times; ++i) clock.SendToTolvar(frame);
}

}  // namespace tolvar
