#include "tolvar/controlcm.h"

#include <limits>

#include "common/text.h"
#include "exectexts.h"
#include "frameencoder.h"
#include "lineclock.h"
#include "serialport.h"
#include "tolvar/dimsteps.h"
#include "unitcommandcheck.h"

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
    const char house = houseOfText(housecode);
    // Read whatever the command, so that a unit that does not fit fails even
    // for a command that would send nothing.
    const int unit = unitOfText(devicecode);
    const auto typed = [&](int to, std::int16_t steps) {
        return UnitCommand{house, static_cast<std::int16_t>(to), command, steps};
    };

    switch (command) {
        case kCommandOn:
        case kCommandOff:
            send(typed(unit, 0));
            return;
        case kCommandDim:
        case kCommandBright: {
            // The selection and the steps go apart, so that `brightness`
            // becomes the steps only once the selection went out, as hosts
            // have always seen it when a send fails.
            if (!devicecode.empty()) send(typed(unit, 0));
            const std::int16_t steps = stepsOfPercent(brightness);
            if (steps == 0) return;
            brightness = steps;
            send(typed(0, steps));
            return;
        }
        default:
            return;
    }
}

void controlcm::send(const UnitCommand& command) {
    recordingFailures([&] {
        if (const std::string refusal = refusalOf(command); !refusal.empty())
            throw Error(TOLVAR_ERR_ARG, refusal);
        if (!blnReady)
            throw Error(TOLVAR_ERR_NOT_OPEN,
                        "no Init has succeeded: nothing is sent until one does");
        refuseWhenClosed(blnReady, Comm1);
        transmit(command);
    });
}

void controlcm::transmit(const UnitCommand& command) {
    // Checked: a letter A to P in either case.
    const char house =
        command.house >= 'a' ? static_cast<char>(command.house - 'a' + 'A') : command.house;
    if (command.command == kCommandOn || command.command == kCommandOff) {
        sendFrame(buildFrame(house, command.unit, command.command), 1);
        return;
    }
    // The frame built for a Dim or Bright carries no Off bit, so it is an On
    // to the unit, which selects it for the steps that follow.
    if (command.unit != 0) sendFrame(buildFrame(house, command.unit, command.command), 1);
    sendFrame(levelFrame(house, command.command), command.steps);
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
