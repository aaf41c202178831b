#include "rotationsteps.h"

#include <utility>

namespace {

constexpr int kSwitchOnDelayMs = 500;

}  // namespace

RotationSteps::RotationSteps(Transmitter& transmitter, AlarmClock& clock, RotationPlan& plan,
                             Report report, QObject* owner)
    : m_transmitter(transmitter), m_clock(clock), m_plan(plan), m_report(std::move(report)) {
    Timer1 = m_clock.makeAlarm(QStringLiteral("Timer1"), owner, [this] { switchOff(); });
    Timer3 = m_clock.makeAlarm(QStringLiteral("Timer3"), owner, [this] { switchOn(); });
}

// Results still on their way find nothing to tell.
RotationSteps::~RotationSteps() { *m_alive = false; }

void RotationSteps::report(StepEvent::Kind kind) { m_report(StepEvent{kind, {}, {}, {}}); }

template <typename Heard>
Transmitter::Done RotationSteps::heard(Heard heard) {
    return [this, alive = m_alive, generation = m_generation,
            heard = std::move(heard)](const JobResult& result) {
        if (*alive && generation == m_generation) heard(result);
    };
}

void RotationSteps::begin(int firstUnit) {
    forget();
    m_nextUnit = firstUnit;
    m_step = Step::SwitchOff;
    m_firstSwitchOff = true;
}

void RotationSteps::forget() {
    ++m_generation;
    halt();
    m_out = 0;
    m_failed = m_advancing = false;
    m_showing.reset();
    m_switchReason = QStringLiteral("rotation");
}

void RotationSteps::halt() {
    Timer1->stop();
    Timer3->stop();
    m_switchOffDueMs = 0;
    m_switchOnDueMs = 0;
}

qint64 RotationSteps::switchOnDueMs() const {
    // The next camera comes on after its switch-off's Offs have gone out and the half second.
    if (m_switchOffDueMs != 0) {
        const auto offs = static_cast<qint64>(plannedOffs().size());
        return m_switchOffDueMs + offs * Transmitter::kCommandMs + kSwitchOnDelayMs;
    }
    return m_switchOnDueMs;
}

CameraCode RotationSteps::cameraOn() const {
    const std::vector<int> on = m_transmitter.camerasOn();
    if (!on.empty()) return {m_plan.houseLetter(), on.front()};
    if (m_lastOn && m_transmitter.isOn(m_lastOn.house, m_lastOn.unit)) return m_lastOn;
    return {};
}

void RotationSteps::arm() {
    halt();
    if (m_step == Step::SwitchOff) {
        const auto on = cameraOn();
        const int ms =
            on ? m_plan.cycle().dwellMs(on.unit, m_plan.intervalMs()) : m_plan.intervalMs();
        Timer1->start(ms);
        m_switchOffDueMs = m_clock.now() + ms;
    } else {
        Timer3->start(kSwitchOnDelayMs);
        m_switchOnDueMs = m_clock.now() + kSwitchOnDelayMs;
    }
}

void RotationSteps::take(bool advancing, const QString& reason) {
    halt();
    m_advancing = advancing;
    m_switchReason = reason;
    // Between an Off and the next On the camera is off already: a second Off
    // would only cost a frame.
    if (m_step == Step::SwitchOn) {
        switchOn();
    } else {
        switchOff();
    }
}

bool RotationSteps::resendFailed() {
    if (!m_failed) return false;
    m_failed = false;
    // A Next asked for while paused goes on paused once it has been sent, still a Next.
    take(m_advancing, m_switchReason);
    return true;
}

void RotationSteps::switchOff() {
    halt();
    m_plan.readRange();
    std::vector<x10::UnitCommand> offs = plannedOffs();
    m_firstSwitchOff = false;
    sendOffs(std::move(offs));
}

std::vector<x10::UnitCommand> RotationSteps::plannedOffs() const {
    // With cameras left out the one to switch off is the one on: stepping
    // back past skipped cameras must not pass it, and a camera skipped while
    // it is on is still switched off once.
    const auto on = cameraOn();
    const char house = m_plan.houseLetter();
    const bool onHere = on && on.house == house;
    const int designed =
        !m_plan.cycle().skipped().empty() && onHere ? on.unit : m_plan.cycle().before(m_nextUnit);
    std::vector<x10::UnitCommand> offs;
    // The designed Off names another camera than the one on (an alert's, one
    // left on by the last rotation, in this house or another, or the units
    // were edited meanwhile): without the Off of the one on two cameras
    // would transmit at once. Within a rotation the designed one's goes too
    // only unless an Off for it went out already: another would only cost a
    // frame; a rotation's first switch-off is as designed.
    const bool another = on && (on.house != house || on.unit != designed);
    if (!another || m_firstSwitchOff || !m_transmitter.isKnownOff(house, designed))
        offs.push_back(x10::UnitCommand{house, designed, x10::Command::Off, 0});
    if (another) offs.push_back(x10::UnitCommand{on.house, on.unit, x10::Command::Off, 0});
    return offs;
}

void RotationSteps::sendOffs(std::vector<x10::UnitCommand> offs) {
    ++m_out;
    m_step = Step::SwitchOff;
    m_transmitter.sendStep(std::move(offs),
                           heard([this](const JobResult& result) { switchedOff(result); }));
    report(StepEvent::Kind::Taken);
}

void RotationSteps::switchedOff(const JobResult& result) {
    --m_out;
    // Failed, or refused behind a port that failed: sent again on the return.
    if (result.kind == JobResult::Kind::Failed || result.kind == JobResult::Kind::Refused) {
        m_failed = true;
        return;
    }
    if (result.kind == JobResult::Kind::Done) m_plan.houseCodeSent();
    m_step = Step::SwitchOn;
    if (m_running || m_advancing) {
        // The half second stays whole: a request that came while this Off was
        // on the wire goes out right after it, never behind the On too.
        Timer3->start(kSwitchOnDelayMs);
        m_switchOnDueMs = m_clock.now() + kSwitchOnDelayMs;
    }
    report(StepEvent::Kind::Heard);
}

void RotationSteps::switchOn() {
    halt();
    m_plan.readRange();
    if (!m_showing && m_plan.everyUnitSkipped()) {
        report(StepEvent::Kind::EveryCameraSkipped);
        return;
    }
    const int unit = m_showing ? *m_showing : m_plan.cycle().from(m_nextUnit);
    if (!m_showing) m_nextUnit = unit;
    ++m_out;
    m_step = Step::SwitchOn;
    m_transmitter.sendStep(
        {x10::UnitCommand{m_plan.houseLetter(), unit, x10::Command::On, 0}},
        heard([this, unit](const JobResult& result) { switchedOn(unit, result); }));
    report(StepEvent::Kind::Taken);
}

void RotationSteps::switchedOn(int unit, const JobResult& result) {
    --m_out;
    if (result.kind == JobResult::Kind::Failed || result.kind == JobResult::Kind::Refused) {
        // The return switches on this camera.
        if (!m_showing) m_nextUnit = unit;
        m_failed = true;
        return;
    }
    if (result.kind == JobResult::Kind::Done) {
        m_plan.houseCodeSent();
        cameraCameOn({m_plan.houseLetter(), unit});
    }
    if (m_showing) {
        // The alert holds this camera; the rotation goes on where it was once it ends.
        m_step = Step::SwitchOff;
        report(StepEvent::Kind::Heard);
        return;
    }
    m_nextUnit = m_plan.cycle().after(unit);
    m_step = Step::SwitchOff;
    m_advancing = false;
    // The camera's full seconds count from the end of its On.
    if (m_running) arm();
    report(StepEvent::Kind::Heard);
}

void RotationSteps::cameraCameOn(CameraCode camera) {
    m_cameraBefore = std::exchange(m_lastOn, camera);
    m_reasonOnScreen = std::exchange(m_switchReason, QStringLiteral("rotation"));
    m_report(StepEvent{StepEvent::Kind::SwitchedOn, m_lastOn, m_cameraBefore, m_reasonOnScreen});
}

void RotationSteps::switchedOnByRequest(CameraCode camera, const QString& reason) {
    m_switchReason = reason;
    cameraCameOn(camera);
}

void RotationSteps::showFor(int unit) {
    halt();
    m_advancing = false;
    m_showing = unit;
    const auto on = cameraOn();
    if (on && on.house == m_plan.houseLetter() && on.unit == unit) {
        m_step = Step::SwitchOff;
        m_reasonOnScreen = QStringLiteral("alert");
        return;
    }
    m_switchReason = QStringLiteral("alert");
    if (!on) {
        switchOn();
        return;
    }
    sendOffs({x10::UnitCommand{on.house, on.unit, x10::Command::Off, 0}});
}

void RotationSteps::returnTo(int unit) {
    halt();
    m_advancing = false;
    m_showing.reset();
    m_nextUnit = unit;
    const auto on = cameraOn();
    if (on && on.house == m_plan.houseLetter() && on.unit == m_plan.cycle().from(unit)) {
        m_nextUnit = m_plan.cycle().after(on.unit);
        m_step = Step::SwitchOff;
        m_reasonOnScreen = QStringLiteral("rotation");
        arm();
        return;
    }
    m_switchReason = QStringLiteral("rotation");
    if (!on) {
        switchOn();
        return;
    }
    sendOffs({x10::UnitCommand{on.house, on.unit, x10::Command::Off, 0}});
}

void RotationSteps::endShowing() {
    if (!m_showing) return;
    m_showing.reset();
    // A switch-on on its way is the rotation's from now.
    m_switchReason = QStringLiteral("rotation");
    const auto on = cameraOn();
    if (on && on.house == m_plan.houseLetter() && on.unit == upcomingUnit())
        m_nextUnit = m_plan.cycle().after(on.unit);
}

void RotationSteps::show(int unit, const QString& reason, Transmitter::Done done) {
    halt();
    m_advancing = false;
    m_showing.reset();
    m_switchReason = reason;
    // Should the switch fail, it is this camera the return switches on.
    m_nextUnit = unit;
    m_step = Step::SwitchOn;
    ++m_out;
    m_transmitter.sendStep({x10::UnitCommand{m_plan.houseLetter(), unit, x10::Command::On, 0}},
                           [this, alive = m_alive, generation = m_generation, unit,
                            done = std::move(done)](const JobResult& result) {
                               if (*alive && generation == m_generation) switchedOn(unit, result);
                               if (done) done(result);
                           });
}
