#include "rotationcontroller.h"

#include <utility>

#include "common/numbers.h"
#include "common/text.h"
#include "tolvar/controlcm.h"

namespace {

constexpr int kSwitchOnDelayMs = 500;
constexpr int kDefaultIntervalMs = 5000;
// More steps than there are units: a walk past skipped cameras always ends.
constexpr int kMaxUnitSteps = 17;

double number(const QString& text) { return common::lenientNumber(text.toStdString()); }
double number(const std::string& text) { return common::lenientNumber(text); }

int unitNumber(double value) {
    const auto unit = common::roundToInt16(value);
    return unit ? *unit : 0;
}

qint64 wallClock() { return QDateTime::currentMSecsSinceEpoch(); }

QString commandName(std::int16_t command) {
    switch (command) {
        case tolvar::kCommandOn:
            return QStringLiteral("on");
        case tolvar::kCommandOff:
            return QStringLiteral("off");
        case tolvar::kCommandDim:
            return QStringLiteral("dim");
        case tolvar::kCommandBright:
            return QStringLiteral("bright");
        default:
            return QString::number(command);
    }
}

}  // namespace

RotationController::RotationController(tolvar::controlcm& engine, QObject* parent)
    : QObject(parent),
      ctrEngine(engine),
      Timer1(this),
      Timer3(this),
      m_clock(wallClock),
      m_intervalMs(kDefaultIntervalMs),
      m_configuredIntervalMs(kDefaultIntervalMs) {
    Timer1.setObjectName(QStringLiteral("Timer1"));
    Timer3.setObjectName(QStringLiteral("Timer3"));
    // A coarse timer may fire 5% late: a quarter of a second on a 5 s camera.
    Timer1.setTimerType(Qt::PreciseTimer);
    Timer3.setTimerType(Qt::PreciseTimer);
    Timer1.setInterval(kDefaultIntervalMs);
    Timer3.setInterval(kSwitchOnDelayMs);
    connect(&Timer1, &QTimer::timeout, this, &RotationController::switchOffTick);
    connect(&Timer3, &QTimer::timeout, this, &RotationController::switchOnTick);
    m_requestTimer.setSingleShot(true);
    m_requestTimer.setInterval(0);
    connect(&m_requestTimer, &QTimer::timeout, this, &RotationController::sendNextRequest);
    m_requestPortIdle.setSingleShot(true);
    m_requestPortIdle.setInterval(kRequestPortIdleMs);
    connect(&m_requestPortIdle, &QTimer::timeout, this, &RotationController::closeIdleRequestPort);
}

RotationController::~RotationController() { refuseWaitingRequests(tr("The rotation has ended.")); }

void RotationController::setUnitTexts(const QString& startText, const QString& endText) {
    m_startText = startText;
    m_endText = endText;
    emit changed();
}

void RotationController::setHouseCode(const QString& houseCode) {
    strHouseCode = houseCode.toStdString();
    emit changed();
}

void RotationController::setPort(std::int16_t port) {
    intComPort = port;
    emit changed();
}

void RotationController::setDevice(const QString& device) {
    m_device = device;
    emit changed();
}

void RotationController::setInterval(int intervalMs) {
    m_configuredIntervalMs = intervalMs;
    if (m_state == State::Stopped) m_intervalMs = intervalMs;
    emit changed();
}

void RotationController::setIntervalNow(int intervalMs) {
    m_configuredIntervalMs = intervalMs;
    m_intervalMs = intervalMs;
    emit changed();
}

void RotationController::setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

QString RotationController::stateName() const {
    switch (m_state) {
        case State::Running:
            return QStringLiteral("running");
        case State::Paused:
            return QStringLiteral("paused");
        case State::Waiting:
            return QStringLiteral("waiting");
        case State::Stopped:
            break;
    }
    return QStringLiteral("stopped");
}

int RotationController::currentUnit() const {
    return m_cameraOn ? unitNumber(number(m_cameraOn->unit)) : 0;
}

QString RotationController::currentHouse() const {
    return m_cameraOn ? QString::fromStdString(m_cameraOn->house) : QString();
}

int RotationController::upcomingUnit() const {
    if (m_state == State::Stopped || everyUnitSkipped()) return 0;
    const UnitRange units = range();
    double unit = number(DC);
    for (int i = 0; i < kMaxUnitSteps && isSkipped(unit); ++i) {
        unit = units.end < unit + 1 ? units.start : unit + 1;
    }
    return unitNumber(unit);
}

qint64 RotationController::nextSwitchOnMs() const {
    if (m_nextSwitchMs != 0) return m_nextSwitchMs + kSwitchOnDelayMs;
    return Timer3.isActive() ? m_switchOnMs : 0;
}

int RotationController::firstUnit() const { return unitNumber(range().start); }
int RotationController::lastUnit() const { return unitNumber(range().end); }

RotationController::UnitRange RotationController::range() const {
    if (checkUnitRange(m_startText, m_endText)) return m_range;
    return {number(m_startText), number(m_endText)};
}

void RotationController::readRange() { m_range = range(); }

void RotationController::setConfiguredDwell(const std::map<int, double>& dwell) {
    m_configuredDwell = dwell;
    if (m_state != State::Stopped) return;
    m_dwell = dwell;
    emit changed();
}

void RotationController::setConfiguredSkipped(const std::set<int>& skipped) {
    m_configuredSkipped = skipped;
    if (m_state != State::Stopped) return;
    m_skipped = skipped;
    emit changed();
}

void RotationController::setDwell(int unit, double seconds) {
    if (seconds == 0) {
        m_dwell.erase(unit);
    } else {
        m_dwell[unit] = seconds;
    }
    emit changed();
}

void RotationController::setSkipped(int unit, bool skipped) {
    if (skipped) {
        m_skipped.insert(unit);
    } else {
        m_skipped.erase(unit);
    }
    emit changed();
    if (m_state != State::Stopped && everyUnitSkipped()) stopWithEveryUnitSkipped();
}

void RotationController::stopWithEveryUnitSkipped() {
    // Named before the stop puts the configured skips back.
    const QString reason = ::everyUnitSkipped(firstUnit(), lastUnit());
    stop();
    m_lastError = reason;
    emit changed();
}

void RotationController::setDevicePath(const QString& path) { m_devicePath = path; }

std::optional<BeginRefusal> RotationController::startRefusal() const {
    if (m_state == State::Waiting) return BeginRefusal{BeginField::Rotation, waitingForPort()};
    if (m_state != State::Stopped) return BeginRefusal{BeginField::Rotation, alreadyRunning()};
    if (auto refusal = checkUnits(houseCode(), m_startText, m_endText)) return refusal;
    // An Off would go to a skipped camera before the rotation found out.
    if (everyUnitSkipped()) {
        return BeginRefusal{BeginField::StartUnit, ::everyUnitSkipped(firstUnit(), lastUnit())};
    }
    return std::nullopt;
}

QString RotationController::start() {
    if (const auto refusal = startRefusal()) return refusal->message;
    // Asked from afar, nobody sees a rotation that sends nothing: it is a
    // refusal, and nothing starts.
    if (openTransmitter() != 0) return m_lastError;
    startRotation();
    return {};
}

QString RotationController::begin(
    const std::function<void(std::int16_t number, const QString& description)>& portFailed) {
    if (const auto refusal = startRefusal()) return refusal->message;
    const std::int16_t opened = openTransmitter();
    if (opened != 0 && portFailed) portFailed(opened, m_lastError);
    // As designed, the rotation runs even when the port would not open; it
    // then sends nothing and switches no camera. LastError tells why.
    startRotation();
    return {};
}

std::int16_t RotationController::openTransmitter() {
    // A port opened for requests while stopped is opened afresh by the rotation.
    m_requestPortIdle.stop();
    if (m_portOpen) closePort(nullptr);
    const std::int16_t result = openPort();
    m_portOpen = result == 0;
    m_lastError = result == 0 ? QString() : transmitterError();
    emit changed();
    return result;
}

std::int16_t RotationController::openPort() {
    ctrEngine.comport(intComPort);
    std::int16_t result = 0;
    const std::string path = m_devicePath.toStdString();
    try {
        if (ctrEngine.device() != path) ctrEngine.device(path);
    } catch (const tolvar::Error& e) {
        result = static_cast<std::int16_t>(e.code());
    }
    if (result == 0) result = ctrEngine.Init();
    return result;
}

QString RotationController::transmitterError() const {
    return QString::fromUtf8(ctrEngine.lastError());
}

void RotationController::startRotation() {
    m_intervalMs = m_configuredIntervalMs;
    readRange();
    DC = common::numberText(m_range.start);
    // A camera left on by the last rotation stays current: it is still on,
    // and the first switch-off sees to it.
    m_pausedStep = Step::None;
    m_failedStep = Step::None;
    Timer3.stop();
    m_switchOnMs = 0;
    armSwitchOff(m_intervalMs);
    setState(State::Running);
    emit changed();
}

void RotationController::startRotation(int intervalMs) {
    setInterval(intervalMs);
    startRotation();
}

int RotationController::stop(QString* failure) {
    const bool wasStopped = m_state == State::Stopped;
    m_requestPortIdle.stop();
    halt();
    setState(State::Stopped);
    if (!wasStopped) endRotation();
    emit changed();
    return closePort(failure);
}

void RotationController::endRotation() {
    if (m_configuredDwell) m_dwell = *m_configuredDwell;
    if (m_configuredSkipped) m_skipped = *m_configuredSkipped;
    m_intervalMs = m_configuredIntervalMs;
}

void RotationController::reportFailure(const QString& description) {
    m_lastError = description;
    emit changed();
}

void RotationController::halt() {
    Timer1.stop();
    Timer3.stop();
    m_nextSwitchMs = 0;
    m_switchOnMs = 0;
    m_lateCarriedMs = 0;
    m_pausedStep = Step::None;
}

int RotationController::closePort(QString* failure) {
    m_portOpen = false;
    try {
        ctrEngine.ResetCom();
    } catch (const tolvar::Error& e) {
        // A caller that takes no description still has it reported.
        if (failure) {
            *failure = QString::fromUtf8(e.what());
        } else {
            emit closeFailed(QString::fromUtf8(e.what()));
        }
        return e.code();
    }
    return 0;
}

QString RotationController::pause() {
    if (m_state == State::Paused) return tr("The rotation is paused already.");
    if (m_state != State::Running) return tr("The rotation is not running.");
    m_pausedStep = Timer3.isActive() ? Step::SwitchOn : Step::SwitchOff;
    Timer1.stop();
    Timer3.stop();
    m_nextSwitchMs = 0;
    m_switchOnMs = 0;
    // A Resume starts the schedule afresh: nothing held back is made up.
    m_lateCarriedMs = 0;
    setState(State::Paused);
    return {};
}

QString RotationController::resume() {
    if (m_state != State::Paused) return tr("The rotation is not paused.");
    setState(State::Running);
    if (Timer3.isActive()) return {};  // a Next is under way; its switch-on arms the rest
    if (m_pausedStep == Step::SwitchOn) {
        // Paused between an Off and the next On: no camera is on, so the
        // next one comes after the half second, not after a whole interval.
        armSwitchOn(kSwitchOnDelayMs);
    } else {
        // The camera on keeps its own seconds.
        armSwitchOff(currentUnit() ? intervalFor(currentUnit()) : m_intervalMs);
    }
    m_pausedStep = Step::None;
    emit changed();
    return {};
}

QString RotationController::next() {
    if (m_state == State::Waiting) return tr("The rotation is waiting for its serial port.");
    if (m_state == State::Stopped) return tr("The rotation is not running.");
    const bool switchOnPending =
        Timer3.isActive() || (m_state == State::Paused && m_pausedStep == Step::SwitchOn);
    Timer1.stop();
    Timer3.stop();
    // Between an Off and the next On, the camera is off already: a second
    // Off would only cost a frame.
    if (switchOnPending) {
        switchOnTick();
    } else {
        switchOffTick();
    }
    // The switch failed: the rotation has stopped or waits for its port.
    if (m_state == State::Stopped || m_state == State::Waiting) return m_lastError;
    return {};
}

void RotationController::waitForPort(const QString& reason) {
    m_lastError = reason;
    setState(State::Waiting);
    emit changed();
}

void RotationController::retryFailedStep() {
    const Step step = m_failedStep;
    m_failedStep = Step::None;
    // A Next asked for while paused goes on paused once it has been sent.
    setState(m_failedWhilePaused ? State::Paused : State::Running);
    switch (step) {
        case Step::SwitchOff:
            switchOffTick();
            break;
        case Step::SwitchOn:
            switchOnTick();
            break;
        case Step::None:
            // A request failed, with the camera on not yet due to switch off.
            if (m_state == State::Running) {
                armSwitchOff(currentUnit() ? intervalFor(currentUnit()) : m_intervalMs);
            } else {
                m_pausedStep =
                    m_pausedStepAtFailure != Step::None ? m_pausedStepAtFailure : Step::SwitchOff;
            }
            m_pausedStepAtFailure = Step::None;
            emit changed();
            break;
    }
}

void RotationController::switchOffTick() {
    if (m_state == State::Stopped || m_state == State::Waiting) return;
    const qint64 late = lateness(m_nextSwitchMs);
    readRange();
    const double unit = unitToSwitchOff();
    const Sent sent =
        send(strHouseCode, common::numberText(unit), tolvar::kCommandOff, Step::SwitchOff);
    if (sent == Sent::Failed) return;
    if (sent == Sent::Out && m_cameraOn && !isCameraOn(strHouseCode, unit)) {
        // The designed Off named another camera than the one on (left on by
        // the last rotation, or the units were edited meanwhile): without a
        // second Off two cameras would transmit at once.
        std::string house = m_cameraOn->house;
        if (send(house, m_cameraOn->unit, tolvar::kCommandOff, Step::SwitchOff) == Sent::Failed)
            return;
    }
    if (sent == Sent::Out) m_cameraOn.reset();
    m_nextSwitchMs = 0;
    // The half second stays whole, so that a request that came while this
    // Off was on the wire goes out right after it, never behind the On too;
    // the lateness is made up after the On instead.
    m_lateCarriedMs = std::min<qint64>(late, m_intervalMs);
    armSwitchOn(kSwitchOnDelayMs);
    Timer1.stop();
    emit changed();
}

void RotationController::switchOnTick() {
    if (m_state == State::Stopped || m_state == State::Waiting) return;
    const qint64 late = (m_state == State::Running ? lateness(m_switchOnMs) : 0) +
                        std::exchange(m_lateCarriedMs, 0);
    readRange();
    if (everyUnitSkipped()) {
        stopWithEveryUnitSkipped();
        return;
    }
    for (int i = 0; i < kMaxUnitSteps && isSkipped(number(DC)); ++i) {
        DC = common::numberText(number(DC) + 1);
        if (m_range.end < number(DC)) DC = common::numberText(m_range.start);
    }
    const std::string unit = DC;
    const Sent sent = send(strHouseCode, unit, tolvar::kCommandOn, Step::SwitchOn);
    if (sent == Sent::Failed) return;
    if (sent == Sent::Out) m_cameraOn = Camera{strHouseCode, unit};
    // The full interval runs from here, after the send, less the time a
    // request held the step back. A Next asked for while paused switches and
    // stays paused.
    if (m_state == State::Running) {
        const int interval = intervalFor(number(unit));
        armSwitchOff(
            static_cast<int>(std::max<qint64>(0, interval - std::min<qint64>(late, interval))));
    } else {
        m_pausedStep = Step::SwitchOff;
    }
    DC = common::numberText(number(DC) + 1);
    if (m_range.end < number(DC)) DC = common::numberText(m_range.start);
    Timer3.stop();
    m_switchOnMs = 0;
    emit changed();
}

RotationController::Sent RotationController::send(std::string& house, const std::string& unit,
                                                  std::int16_t command, Step step) {
    try {
        ctrEngine.Exec(house, unit, command);
    } catch (const tolvar::Error& e) {
        m_failedStep = step;
        fail(e.code(), QString::fromUtf8(e.what()));
        return Sent::Failed;
    } catch (const std::exception& e) {
        m_failedStep = step;
        fail(TOLVAR_ERR_FAIL, QString::fromUtf8(e.what()));
        return Sent::Failed;
    }
    // With the port shut the engine sends nothing (Begin goes on when its
    // port would not open): no camera has changed.
    if (!m_portOpen) return Sent::Nowhere;
    emit commandSent(QString::fromStdString(house), QString::fromStdString(unit), command);
    emit transmitted(QString::fromStdString(house), unitNumber(number(unit)), commandName(command),
                     0, QStringLiteral("rotation"));
    return Sent::Out;
}

void RotationController::fail(int number, const QString& description) {
    // Halt the timers before anyone shows a message: the failing tick's timer
    // is still armed, and would tick again under a modal box.
    // Stopped before anyone hears of it: a message box runs an event loop,
    // and nothing may steer a rotation that has failed meanwhile. A front end
    // that reopens the port turns this into waiting.
    m_lastError = description;
    m_failedWhilePaused = m_state == State::Paused;
    // The adapter is gone for them as well.
    refuseWaitingRequests(description);
    halt();
    closePort(nullptr);
    m_state = State::Stopped;
    emit rotationFailed(number, description);
    if (m_state == State::Stopped) endRotation();
    emit changed();
}

void RotationController::setState(State state) {
    if (m_state == state) return;
    m_state = state;
    emit changed();
}

void RotationController::armSwitchOff(int intervalMs) {
    m_requestSinceArm = false;
    Timer1.setInterval(intervalMs);
    Timer1.start();
    m_nextSwitchMs = now() + intervalMs;
}

void RotationController::armSwitchOn(int delayMs) {
    m_requestSinceArm = false;
    Timer3.start(delayMs);
    m_switchOnMs = now() + delayMs;
}

qint64 RotationController::lateness(qint64 dueMs) const {
    if (!m_requestSinceArm || dueMs == 0) return 0;
    return std::max<qint64>(0, now() - dueMs);
}

int RotationController::intervalFor(double unit) const {
    if (m_dwell.empty() || unit != static_cast<int>(unit)) return m_intervalMs;
    const auto found = m_dwell.find(static_cast<int>(unit));
    if (found == m_dwell.end()) return m_intervalMs;
    const auto ms = common::roundToInt32(found->second * 1000);
    return ms ? *ms : m_intervalMs;
}

bool RotationController::isSkipped(double unit) const {
    return !m_skipped.empty() && unit == static_cast<int>(unit) &&
           m_skipped.count(static_cast<int>(unit)) != 0;
}

bool RotationController::isCameraOn(const std::string& house, double unit) const {
    return m_cameraOn && m_cameraOn->house == common::upperCaseAscii(house) &&
           number(m_cameraOn->unit) == unit;
}

bool RotationController::everyUnitSkipped() const {
    if (m_skipped.empty() || firstUnit() > lastUnit()) return false;
    for (int unit = firstUnit(); unit <= lastUnit(); ++unit) {
        if (m_skipped.count(unit) == 0) return false;
    }
    return true;
}

double RotationController::unitToSwitchOff() const {
    // The camera before the first is the last one. Numbers are compared, not
    // texts: a starting code typed as "01" must still switch off the last unit.
    // With cameras left out, the one to switch off is the one on: stepping
    // back past skipped cameras must not pass it, and a camera skipped while
    // it is on is still switched off once.
    if (!m_skipped.empty() && m_cameraOn) return number(m_cameraOn->unit);
    const double start = m_range.start;
    const double end = m_range.end;
    double unit = start == number(DC) ? end : number(DC) - 1;
    for (int i = 0; i < kMaxUnitSteps && isSkipped(unit); ++i)
        unit = unit == start ? end : unit - 1;
    return unit;
}

void RotationController::setRequestPortChooser(std::function<QString()> choose) {
    m_requestPortChooser = std::move(choose);
}

QString RotationController::checkRequest(const QString& house, int unit, const QString& command,
                                         int percent, Request& request) {
    if (!isHouseCode(house)) {
        return tr("House code \"%1\" is not a letter from A to P.").arg(house);
    }
    const std::string name = common::lowerCaseAscii(command.toStdString());
    // The words are those CommandSent reports: one table for both ways.
    request.command = 0;
    for (std::int16_t code :
         {tolvar::kCommandOn, tolvar::kCommandOff, tolvar::kCommandDim, tolvar::kCommandBright}) {
        if (commandName(code) == QLatin1String(name.c_str())) request.command = code;
    }
    if (request.command == 0) {
        return tr("Command \"%1\" is not on, off, dim or bright.").arg(command);
    }
    const bool level =
        request.command == tolvar::kCommandDim || request.command == tolvar::kCommandBright;
    const int lowestUnit = level ? 0 : 1;
    if (unit < lowestUnit || unit > 16) {
        return tr("Unit %1 is not a unit from %2 to 16.").arg(unit).arg(lowestUnit);
    }
    if (level && (percent < 1 || percent > 100)) {
        return tr("Percent %1 is not from 1 to 100.").arg(percent);
    }
    if (!level && percent != 0) {
        return tr("Percent %1 is not 0: on and off take no percent.").arg(percent);
    }
    request.house = common::upperCaseAscii(house.toStdString());
    request.unit = unit;
    request.commandName = QString::fromStdString(name);
    request.percent = percent;
    return {};
}

QString RotationController::cameraRefusal(const Request& request) const {
    // Another camera on would put two pictures on one receiver; Show
    // switches the one on off first.
    const bool rotating = m_state == State::Running || m_state == State::Paused;
    if (!rotating || request.command != tolvar::kCommandOn) return {};
    if (request.house != common::upperCaseAscii(strHouseCode) || request.unit < firstUnit() ||
        request.unit > lastUnit() || isSkipped(request.unit)) {
        return {};
    }
    return tr("Unit %1 is one of the rotating cameras: use Show to look at it.").arg(request.unit);
}

QString RotationController::waitingRefusal() const {
    return m_lastError.isEmpty()
               ? waitingForPort()
               : tr("The rotation is waiting for its serial port: %1").arg(m_lastError);
}

QString RotationController::request(const QString& house, int unit, const QString& command,
                                    int percent, RequestDone done) {
    Request request;
    if (QString why = checkRequest(house, unit, command, percent, request); !why.isEmpty())
        return why;
    if (m_state == State::Waiting) return waitingRefusal();
    if (QString why = cameraRefusal(request); !why.isEmpty()) return why;
    if (waitingRequests() >= kMaxWaitingRequests) {
        return tr("%1 commands are waiting for the transmitter; try again later.")
            .arg(kMaxWaitingRequests);
    }
    request.done = std::move(done);
    m_requests.push_back(std::move(request));
    if (!m_requestTimer.isActive()) m_requestTimer.start();
    return {};
}

void RotationController::sendNextRequest() {
    if (m_requests.empty()) return;
    Request request = std::move(m_requests.front());
    m_requests.pop_front();
    const QString failure = sendRequest(request);
    if (request.done) request.done(failure);
    // The next one on the next turn: a step due meanwhile goes first.
    if (!m_requests.empty()) m_requestTimer.start();
}

QString RotationController::sendRequest(const Request& request) {
    if (m_state == State::Waiting) return waitingRefusal();
    // The rotation may have started since the request came.
    if (QString why = cameraRefusal(request); !why.isEmpty()) return why;
    const bool rotating = m_state != State::Stopped;
    if (!rotating && !m_portOpen) {
        if (m_requestPortChooser) {
            if (QString why = m_requestPortChooser(); !why.isEmpty()) return why;
        }
        if (openPort() != 0) {
            const QString why = transmitterError();
            closePort(nullptr);
            return why;
        }
        m_portOpen = true;
    }
    // A window's rotation runs on when its port would not open, sending nothing.
    if (!m_portOpen)
        return m_lastError.isEmpty() ? tr("The serial port is not open.") : m_lastError;
    std::string house = request.house;
    const std::string unit = request.unit == 0 ? std::string() : std::to_string(request.unit);
    try {
        if (request.command == tolvar::kCommandDim || request.command == tolvar::kCommandBright) {
            auto brightness = static_cast<std::int16_t>(request.percent);
            ctrEngine.Exec(house, unit, request.command, brightness);
        } else {
            ctrEngine.Exec(house, unit, request.command);
        }
    } catch (const tolvar::Error& e) {
        return requestFailed(e.code(), QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        return requestFailed(TOLVAR_ERR_FAIL, QString::fromUtf8(e.what()));
    }
    if (rotating) {
        m_requestSinceArm = true;
    } else {
        m_requestPortIdle.start();
    }
    trackRequestedCamera(request);
    emit transmitted(QString::fromStdString(house), request.unit, request.commandName,
                     request.percent, QStringLiteral("request"));
    return {};
}

void RotationController::trackRequestedCamera(const Request& request) {
    if (request.house != common::upperCaseAscii(strHouseCode) || request.unit < firstUnit() ||
        request.unit > lastUnit())
        return;
    // A camera switched on while nothing rotates is one the next start must
    // switch off; one switched off by hand is on no more.
    if (request.command == tolvar::kCommandOn && m_state == State::Stopped) {
        m_cameraOn = Camera{request.house, std::to_string(request.unit)};
    } else if (request.command == tolvar::kCommandOff && isCameraOn(request.house, request.unit)) {
        m_cameraOn.reset();
    } else {
        return;
    }
    emit changed();
}

QString RotationController::requestFailed(int number, const QString& description) {
    if (m_state == State::Stopped) {
        m_requestPortIdle.stop();
        closePort(nullptr);
        return description;
    }
    // The adapter is gone for the rotation as well: it fails as at its own
    // command, and on its return goes on with the step that was due next.
    // Paused, nothing was due: on the return it stays paused where it was
    // (between an Off and an On, no camera is switched on behind the pause).
    const bool paused = m_state == State::Paused;
    m_failedStep = !paused && Timer3.isActive() ? Step::SwitchOn : Step::None;
    const Step pausedStep = m_pausedStep;
    fail(number, description);
    m_pausedStepAtFailure = paused ? pausedStep : Step::None;
    return description;
}

void RotationController::refuseWaitingRequests(const QString& reason) {
    std::deque<Request> refused;
    refused.swap(m_requests);
    m_requestTimer.stop();
    for (Request& request : refused) {
        if (request.done) request.done(reason);
    }
}

void RotationController::closeIdleRequestPort() {
    if (m_state != State::Stopped || !m_portOpen) return;
    closePort(nullptr);
    emit changed();
}

QString RotationController::show(int unit) {
    if (m_state == State::Waiting) return waitingRefusal();
    if (m_state == State::Stopped) return tr("The rotation is not running.");
    readRange();
    if (unit < firstUnit() || unit > lastUnit()) {
        return unitOutsideRotation(unit, firstUnit(), lastUnit());
    }
    // From here the rotation is paused on this camera, whatever was due.
    const bool wasRunning = m_state == State::Running;
    halt();
    m_state = State::Paused;
    m_pausedStep = Step::SwitchOff;
    // Should the Off or the On fail, it is this camera the return switches on.
    DC = common::numberText(unit);
    if (m_cameraOn && !isCameraOn(strHouseCode, unit)) {
        std::string house = m_cameraOn->house;
        const Sent sent = send(house, m_cameraOn->unit, tolvar::kCommandOff, Step::SwitchOff);
        if (sent == Sent::Failed) return m_lastError;
        if (sent == Sent::Out) m_cameraOn.reset();
    }
    const std::string unitText = DC;
    const Sent sent = send(strHouseCode, unitText, tolvar::kCommandOn, Step::SwitchOn);
    if (sent == Sent::Failed) return m_lastError;
    if (sent == Sent::Out) m_cameraOn = Camera{strHouseCode, unitText};
    DC = common::numberText(unit + 1);
    if (m_range.end < number(DC)) DC = common::numberText(m_range.start);
    // Announced after the switch: no one sees a pause on the old camera.
    m_state = wasRunning ? State::Running : State::Paused;
    setState(State::Paused);
    emit changed();
    return {};
}
