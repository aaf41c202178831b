#include "rotationcontroller.h"

#include <QPointer>

namespace {

// What a start or a request that waited hears when Stop came first.
Refusal rotationStopped() {
    return {RefusalKind::Stopping, RotationController::tr("The rotation was stopped.")};
}

// `done` hears what the job's result refuses.
Transmitter::Done refusalTo(RotationController::Finished done) {
    return [done = std::move(done)](const JobResult& result) {
        if (done) done(Transmitter::refusalOf(result));
    };
}

}  // namespace

RotationController::RotationController(Transmitter& transmitter, AlarmClock& clock, QObject* parent)
    : QObject(parent),
      m_transmitter(transmitter),
      m_clock(clock),
      m_steps(
          transmitter, clock, m_plan, [this](const StepEvent& event) { stepReported(event); },
          this) {
    connect(&m_transmitter, &Transmitter::portFailed, this, &RotationController::portFailed);
    connect(&m_transmitter, &Transmitter::sent, this, &RotationController::sentOut);
    connect(&m_transmitter, &Transmitter::portChanged, this, &RotationController::tell);
    connect(&m_transmitter, &Transmitter::closeFailed, this, &RotationController::closeFailed);
}

RotationController::~RotationController() = default;

void RotationController::setUnitTexts(const QString& startText, const QString& endText) {
    m_plan.setUnitTexts(startText, endText);
    // While stopped the range shows what the boxes say; a rotation reads them at its steps.
    if (stopped()) readRange();
    tell();
}

void RotationController::setHouseCode(const QString& houseCode) {
    m_plan.setHouseCode(houseCode);
    updateCameras();
    tell();
}

void RotationController::setPort(std::int16_t port) {
    m_plan.setPort(port);
    tell();
}

void RotationController::setDevice(const QString& device) {
    m_plan.setDevice(device);
    tell();
}

void RotationController::setInterval(int intervalMs) {
    m_plan.setInterval(intervalMs, stopped());
    tell();
}

void RotationController::setIntervalNow(int intervalMs) {
    m_plan.setInterval(intervalMs, true);
    tell();
}

void RotationController::sentOut(const SentCommand& sent) {
    // What went out changes which camera is on, whoever sent it; a step of
    // the rotation's own tells once its result is in, with the rest.
    if (!m_steps.busy()) tell();
    for (const RotationEvent& event : m_wireEvents.sent(sent, m_plan.cameras()))
        emit happened(event);
}

QString RotationController::currentHouse() const {
    const CameraCode on = camera();
    return on ? QString(QLatin1Char(on.house)) : QString();
}

// Use this rather than m_plan.readRange() alone: a range that changes without updateCameras()
// leaves the transmitter guarding the old units.
void RotationController::readRange() {
    m_plan.readRange();
    updateCameras();
}

void RotationController::updateCameras() {
    // From the moment a start is asked: a request waiting behind the port's
    // opening must not switch a camera on beside the rotation's.
    m_transmitter.setCameras(m_plan.cameras(), m_machine.phase != RotationPhase::Stopped);
}

void RotationController::setAlertCameras(const std::set<int>& units) {
    const CameraSet before = m_plan.cameras();
    m_plan.addAlertCameras(units);
    if (m_plan.cameras() == before) return;
    updateCameras();
    // A front end that shows every camera (the video's pictures) follows.
    tell();
}

void RotationController::setConfiguredDwell(const std::map<int, double>& dwell) {
    m_plan.setConfiguredDwell(dwell, stopped());
    tell();
}

void RotationController::setConfiguredSkipped(const std::set<int>& skipped) {
    m_plan.setConfiguredSkipped(skipped, stopped());
    tell();
}

void RotationController::setDwell(int unit, double seconds) {
    m_plan.setDwell(unit, seconds);
    tell();
}

Refusal RotationController::setSkipped(int unit, bool skipped) {
    if (skipped) {
        if (Refusal why = m_plan.skipRefusal(unit)) return why;
    }
    m_plan.setSkipped(unit, skipped);
    tell();
    if (!stopped() && everyUnitSkipped()) stopWithEveryUnitSkipped();
    return {};
}

void RotationController::stopWithEveryUnitSkipped() {
    // Named before the stop puts the configured skips back.
    const QString reason = ::everyUnitSkipped(firstUnit(), lastUnit());
    stop();
    m_lastError = reason;
    tell();
}

RotationMove RotationController::decide(RotationInput input) const {
    return transition(m_machine, input, RotationFacts{m_steps.busy(), m_waitForLostPort});
}

RotationMove RotationController::apply(RotationInput input) {
    const RotationMove moved = decide(input);
    if (moved.refusal == RotationRefusal::None) enter(moved.next);
    return moved;
}

void RotationController::enter(const RotationMachine& next) {
    const bool phaseChanged = next.phase != m_machine.phase;
    m_machine = next;
    m_steps.setRunning(m_machine.phase == RotationPhase::Running);
    if (!phaseChanged) return;
    updateCameras();
    tell();
}

std::optional<BeginRefusal> RotationController::startRefusal() const {
    const RotationMove moved = decide(RotationInput::Start);
    // A start waiting for its port is told so without the failure: that is LastError.
    const Refusal refused = rotationRefusal(moved.refusal, QString());
    if (refused) return BeginRefusal{BeginField::Rotation, refused.text, refused.kind};
    return m_plan.refusal();
}

void RotationController::start(Finished done) {
    if (const auto refusal = startRefusal()) {
        if (done) done(refusal->refusal());
        return;
    }
    // Asked from afar, nobody sees a rotation that sends nothing: a port that
    // will not open is the answer, and nothing starts.
    apply(RotationInput::Start);
    QPointer<RotationController> self(this);
    m_transmitter.hold(m_plan.portChoice(), [self, generation = m_generation,
                                             done = std::move(done)](const JobResult& result) {
        if (!self || generation != self->m_generation) {
            if (done) done(rotationStopped());
            return;
        }
        const Refusal why = Transmitter::refusalOf(result);
        if (why) {
            self->apply(RotationInput::OpenFailed);
            self->m_transmitter.release();
            self->m_lastError = why.text;
            self->tell();
        } else {
            self->m_lastError.clear();
            self->beginRotation(self->decide(RotationInput::Opened).next);
        }
        if (done) done(why);
    });
}

Refusal RotationController::begin(
    std::function<void(int number, const QString& description)> portFailed) {
    if (const auto refusal = startRefusal()) return refusal->refusal();
    m_lastError.clear();
    readRange();
    apply(RotationInput::Start);
    QPointer<RotationController> self(this);
    m_transmitter.hold(m_plan.portChoice(),
                       [self, generation = m_generation,
                        portFailed = std::move(portFailed)](const JobResult& result) {
                           if (!self || generation != self->m_generation) return;
                           if (result.kind == JobResult::Kind::Failed) {
                               // As designed, the warning comes first, with no timer armed
                               // behind it, and the rotation runs all the same, sending nothing
                               // and switching no camera; LastError tells why.
                               self->m_lastError = QString::fromStdString(result.description);
                               self->tell();
                               if (portFailed) portFailed(result.number, self->m_lastError);
                               if (!self || generation != self->m_generation) return;
                           }
                           self->beginRotation(self->decide(RotationInput::Opened).next);
                       });
    return {};
}

void RotationController::beginRotation(RotationMachine running) {
    using Intent = RotationMachine::Intent;
    const Intent asked = std::exchange(running.intent, Intent::None);
    ++m_generation;
    m_alerts.end();
    m_plan.begin();
    readRange();
    m_steps.begin(firstUnit());
    enter(running);
    // A camera left on by the last rotation is still on: the first switch-off sees to it.
    if (m_firstStepAtOnce) {
        m_steps.take(false, QStringLiteral("rotation"));
    } else {
        m_steps.arm();
    }
    tell();
    // Asked for while the port was opening.
    if (asked == Intent::Pause || asked == Intent::PauseThenNext) pause();
    if (asked == Intent::Next || asked == Intent::PauseThenNext) next();
}

void RotationController::stop(std::function<void(int number, const QString& failure)> closed) {
    ++m_generation;
    m_steps.forget();
    m_alerts.end();
    if (apply(RotationInput::Stop).effect == RotationEffect::EndRotation) endRotation();
    m_transmitter.refuseWaitingRequests(rotationStopped());
    QPointer<RotationController> self(this);
    m_transmitter.release([self, closed = std::move(closed)](const JobResult& result) {
        const QString why = Transmitter::refusalOf(result).text;
        if (closed) {
            closed(result.number, why);
        } else if (!why.isEmpty() && self) {
            emit self->closeFailed(why);
        }
    });
}

void RotationController::endRotation() {
    m_plan.end();
    updateCameras();
    tell();
}

void RotationController::reportFailure(const QString& description) {
    m_lastError = description;
    tell();
}

Refusal RotationController::pause() {
    const RotationMove moved = decide(RotationInput::Pause);
    if (moved.refusal != RotationRefusal::None) return rotationRefusal(moved.refusal, m_lastError);
    if (moved.effect == RotationEffect::Halt) {
        m_alerts.end();
        m_steps.halt();
    }
    enter(moved.next);
    return {};
}

Refusal RotationController::resume() {
    const RotationMove moved = apply(RotationInput::Resume);
    // A step on its way arms the next one when it is heard.
    if (moved.effect == RotationEffect::Arm && !m_steps.busy()) {
        m_steps.arm();
        tell();
    }
    return rotationRefusal(moved.refusal, m_lastError);
}

Refusal RotationController::next() {
    const RotationMove moved = apply(RotationInput::Next);
    // The camera is being switched right now (or the port opens); the Next follows that.
    if (moved.effect == RotationEffect::PostponeNext) m_alerts.end();
    if (moved.effect == RotationEffect::TakeNext) takeNext();
    return rotationRefusal(moved.refusal, m_lastError);
}

void RotationController::takeNext() {
    m_alerts.end();
    m_steps.take(m_machine.phase == RotationPhase::Paused, QStringLiteral("next"));
}

void RotationController::stepReported(const StepEvent& event) {
    switch (event.kind) {
        case StepEvent::Kind::Taken:
            tell();
            return;
        case StepEvent::Kind::Heard:
            // What was asked while the step was on its way follows it.
            if (apply(RotationInput::StepHeard).effect == RotationEffect::TakeNext) {
                takeNext();
                return;
            }
            m_alerts.stepHeard();
            tell();
            return;
        case StepEvent::Kind::SwitchedOn:
            // An alert's camera is on screen from now, not from when it was asked for.
            if (event.reason == QLatin1String("alert")) m_alerts.shownNow(event.camera.unit);
            emit happened(m_wireEvents.switchedOn(event.camera, event.previous, event.reason));
            return;
        case StepEvent::Kind::EveryCameraSkipped:
            stopWithEveryUnitSkipped();
            return;
    }
}

void RotationController::alertReported(const AlertEvent& event) {
    if (event.kind == AlertEvent::Kind::Changed) {
        tell();
        return;
    }
    RotationEvent heard;
    heard.kind = RotationEvent::Kind::AlertHeard;
    heard.camera = {m_plan.houseLetter(), event.unit};
    heard.ignored = event.ignored;
    emit happened(heard);
    // One that acts makes its unit a camera of the rule before it switches anything.
    if (event.ignored.isEmpty()) setAlertCameras({event.unit});
}

Refusal RotationController::show(int unit, Finished done) {
    if (m_machine.phase == RotationPhase::Waiting)
        return rotationRefusal(RotationRefusal::Waiting, m_lastError);
    readRange();
    if (unit < firstUnit() || unit > lastUnit())
        return unitOutsideRotation(unit, firstUnit(), lastUnit());
    const x10::UnitCommand on{m_plan.houseLetter(), unit, x10::Command::On, 0};
    Transmitter::Done finished = refusalTo(std::move(done));
    const RotationMove moved = decide(RotationInput::Show);
    if (moved.effect != RotationEffect::ShowCamera) {
        // Nothing rotates: the switch goes out as a request of the rotation's
        // own, the port opened for it and freed after it.
        QPointer<RotationController> self(this);
        return m_transmitter.request(
            {on},
            [self, on, finished = std::move(finished)](const JobResult& result) {
                if (self && result.kind == JobResult::Kind::Done)
                    self->m_steps.switchedOnByRequest({on.house, on.unit}, QStringLiteral("show"));
                finished(result);
            },
            false);
    }
    // From here the rotation is paused on this camera, whatever was due; the
    // rule switches the camera on now off first.
    m_alerts.end();
    enter(moved.next);
    m_steps.show(unit, QStringLiteral("show"), std::move(finished));
    return {};
}

Refusal RotationController::request(const QString& house, int unit, const QString& command,
                                    int percent, Finished done) {
    const x10::CheckedCommand checked =
        x10::checkCommand(house.toStdString(), unit, command.toStdString(), percent);
    if (!checked.command)
        return {RefusalKind::BadArgument, QString::fromStdString(checked.refusal)};
    return request({*checked.command}, std::move(done));
}

Refusal RotationController::request(std::vector<x10::UnitCommand> commands, Finished done,
                                    std::optional<IfAddressed> ifAddressed) {
    if (m_machine.phase == RotationPhase::Waiting)
        return rotationRefusal(RotationRefusal::Waiting, m_lastError);
    return m_transmitter.request(std::move(commands), refusalTo(std::move(done)), true,
                                 std::move(ifAddressed));
}

void RotationController::portFailed(int number, const QString& description) {
    const RotationMove moved = decide(RotationInput::PortLost);
    if (moved.effect == RotationEffect::Ignore) return;
    m_lastError = description;
    m_alerts.end();
    m_steps.halt();
    // The adapter is gone for them as well.
    m_transmitter.refuseWaitingRequests(Refusal(RefusalKind::NoPort, description));
    if (moved.effect == RotationEffect::Wait) {
        emit rotationFailed(number, description);
        enter(moved.next);
        return;
    }
    // Stopped before anyone hears of it: a message box runs an event loop,
    // and nothing may steer a rotation that has failed meanwhile.
    ++m_generation;
    m_steps.forget();
    enter(moved.next);
    endRotation();
    m_transmitter.release();
    emit rotationFailed(number, description);
}

void RotationController::waitForPort(const QString& reason) {
    m_lastError = reason;
    apply(RotationInput::WaitForPort);
}

void RotationController::retryFailedStep() {
    if (m_machine.phase != RotationPhase::Waiting) return;
    m_lastError.clear();
    const RotationMove moved = decide(RotationInput::Reopened);
    if (moved.effect == RotationEffect::BeginRotation) {
        beginRotation(moved.next);
        return;
    }
    enter(moved.next);
    if (m_steps.resendFailed()) return;
    // A request failed, with the camera's step not yet due: it comes in its time.
    if (m_machine.phase == RotationPhase::Running) {
        m_steps.arm();
        tell();
    }
}
