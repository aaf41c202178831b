#include "rotationcontroller.h"

#include "beginchecks.h"
#include "common/numbers.h"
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

}  // namespace

RotationController::RotationController(tolvar::controlcm& engine, QObject* parent)
    : QObject(parent),
      ctrEngine(engine),
      Timer1(this),
      Timer3(this),
      m_intervalMs(kDefaultIntervalMs) {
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

int RotationController::upcomingUnit() const {
    if (m_state == State::Stopped || everyUnitSkipped()) return 0;
    double unit = number(DC);
    for (int i = 0; i < kMaxUnitSteps && isSkipped(unit); ++i) {
        unit = number(m_endText) < unit + 1 ? number(m_startText) : unit + 1;
    }
    return unitNumber(unit);
}

int RotationController::firstUnit() const { return unitNumber(number(m_startText)); }
int RotationController::lastUnit() const { return unitNumber(number(m_endText)); }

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
    stop();
    m_lastError = ::everyUnitSkipped(firstUnit(), lastUnit());
    emit changed();
}

std::int16_t RotationController::openTransmitter() {
    ctrEngine.comport(intComPort);
    const std::int16_t result = ctrEngine.Init();
    m_lastError = result == 0 ? QString() : transmitterError();
    emit changed();
    return result;
}

QString RotationController::transmitterError() const {
    return QString::fromUtf8(ctrEngine.lastError());
}

void RotationController::startRotation(int intervalMs) {
    m_intervalMs = intervalMs;
    DC = common::numberText(number(m_startText));
    m_currentUnit = 0;
    m_pausedStep = Step::None;
    m_failedStep = Step::None;
    Timer3.stop();
    armSwitchOff(intervalMs);
    setState(State::Running);
    emit changed();
}

int RotationController::stop(QString* failure) {
    halt();
    setState(State::Stopped);
    emit changed();
    return closePort(failure);
}

void RotationController::reportFailure(const QString& description) {
    m_lastError = description;
    emit changed();
}

void RotationController::halt() {
    Timer1.stop();
    Timer3.stop();
    m_nextSwitchMs = 0;
    m_pausedStep = Step::None;
}

int RotationController::closePort(QString* failure) {
    try {
        ctrEngine.ResetCom();
    } catch (const tolvar::Error& e) {
        if (failure) *failure = QString::fromUtf8(e.what());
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
    setState(State::Paused);
    return {};
}

QString RotationController::resume() {
    if (m_state != State::Paused) return tr("The rotation is not paused.");
    setState(State::Running);
    if (Timer3.isActive()) return {};  // a Next is under way; its switch-on arms the rest
    if (m_pausedStep == Step::SwitchOn) {
        Timer3.start();
    } else {
        armSwitchOff(m_currentUnit ? intervalFor(m_currentUnit) : m_intervalMs);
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
    if (!send(common::numberText(unitToSwitchOff()), tolvar::kCommandOff, Step::SwitchOff)) return;
    m_currentUnit = 0;
    m_nextSwitchMs = 0;
    Timer3.start();
    Timer1.stop();
    emit changed();
}

void RotationController::switchOnTick() {
    if (m_state == State::Stopped || m_state == State::Waiting) return;
    if (everyUnitSkipped()) {
        stopWithEveryUnitSkipped();
        return;
    }
    for (int i = 0; i < kMaxUnitSteps && isSkipped(number(DC)); ++i) {
        DC = common::numberText(number(DC) + 1);
        if (number(m_endText) < number(DC)) DC = common::numberText(number(m_startText));
    }
    const std::string unit = DC;
    if (!send(unit, tolvar::kCommandOn, Step::SwitchOn)) return;
    m_currentUnit = unitNumber(number(unit));
    // The full interval runs from here, after the send. A Next asked for
    // while paused switches and stays paused.
    if (m_state == State::Running) {
        armSwitchOff(intervalFor(number(unit)));
    } else {
        m_pausedStep = Step::SwitchOff;
    }
    DC = common::numberText(number(DC) + 1);
    if (number(m_endText) < number(DC)) DC = common::numberText(number(m_startText));
    Timer3.stop();
    emit changed();
}

bool RotationController::send(const std::string& unit, std::int16_t command, Step step) {
    try {
        ctrEngine.Exec(strHouseCode, unit, command);
        emit commandSent(houseCode(), QString::fromStdString(unit), command);
        return true;
    } catch (const tolvar::Error& e) {
        m_failedStep = step;
        fail(e.code(), QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        m_failedStep = step;
        fail(TOLVAR_ERR_FAIL, QString::fromUtf8(e.what()));
    }
    return false;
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
    m_nextSwitchMs = QDateTime::currentMSecsSinceEpoch() + intervalMs;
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
    if (!m_skipped.empty() && m_currentUnit != 0) return m_currentUnit;
    const double start = number(m_startText);
    const double end = number(m_endText);
    double unit = start == number(DC) ? end : number(DC) - 1;
    for (int i = 0; i < kMaxUnitSteps && isSkipped(unit); ++i)
        unit = unit == start ? end : unit - 1;
    return unit;
}
