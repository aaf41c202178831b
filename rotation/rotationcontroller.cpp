#include "rotationcontroller.h"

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
}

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
    if (m_nextSwitchMs != 0) return m_nextSwitchMs + Timer3.interval();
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
    ctrEngine.comport(intComPort);
    std::int16_t result = 0;
    const std::string path = m_devicePath.toStdString();
    try {
        if (ctrEngine.device() != path) ctrEngine.device(path);
    } catch (const tolvar::Error& e) {
        result = static_cast<std::int16_t>(e.code());
    }
    if (result == 0) result = ctrEngine.Init();
    m_portOpen = result == 0;
    m_lastError = result == 0 ? QString() : transmitterError();
    emit changed();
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
        armSwitchOn();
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
            armSwitchOff(m_intervalMs);
            break;
    }
}

void RotationController::switchOffTick() {
    if (m_state == State::Stopped || m_state == State::Waiting) return;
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
    armSwitchOn();
    Timer1.stop();
    emit changed();
}

void RotationController::switchOnTick() {
    if (m_state == State::Stopped || m_state == State::Waiting) return;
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
    // The full interval runs from here, after the send. A Next asked for
    // while paused switches and stays paused.
    if (m_state == State::Running) {
        armSwitchOff(intervalFor(number(unit)));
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
    Timer1.setInterval(intervalMs);
    Timer1.start();
    m_nextSwitchMs = now() + intervalMs;
}

void RotationController::armSwitchOn() {
    Timer3.start();
    m_switchOnMs = now() + Timer3.interval();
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
