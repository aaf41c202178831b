#include "tolvar/controlcm.h"

#include <limits>

#include "common/numbers.h"
#include "frameencoder.h"
#include "lineclock.h"
#include "tolvar/serialport.h"

namespace tolvar {
namespace {

constexpr const char* kLineSettings = "4800,N,8,1";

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

std::int16_t controlcm::Init() {
    int code = 0;
    try {
        Comm1.setCommPort(intPort);
        Comm1.setSettings(kLineSettings);
        Comm1.setInputLen(0);
        Comm1.setPortOpen(true);
        blnReady = true;
        m_lastError.clear();
        return 0;
    } catch (const Error& e) {
        code = e.code();
        m_lastError = e.what();
    } catch (const std::exception& e) {
        code = TOLVAR_ERR_FAIL;
        m_lastError = e.what();
    }
    blnReady = false;
    if (code < std::numeric_limits<std::int16_t>::min() ||
        code > std::numeric_limits<std::int16_t>::max()) {
        throw Error(TOLVAR_ERR_OVERFLOW, "Overflow: failure number " + std::to_string(code) +
                                             " does not fit in 16 bits");
    }
    return static_cast<std::int16_t>(code);
}

void controlcm::Exec(std::string& housecode, const std::string& devicecode, std::int16_t command) {
    std::int16_t omitted = 0;
    Exec(housecode, devicecode, command, omitted);
}

void controlcm::Exec(std::string& housecode, const std::string& devicecode, std::int16_t command,
                     std::int16_t& brightness) {
    if (!blnReady) return;

    housecode = upperCaseAscii(std::move(housecode));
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
    LineClock(Comm1, m_counter).SendToTolvar(buf);
}

void controlcm::ResetCom() { Comm1.setPortOpen(false); }

void controlcm::sendFrame(std::span<const std::uint8_t> frame, int times) {
    for (int i = 0; i < times; ++i) SendToTolvar(frame);
}

}  // namespace tolvar
