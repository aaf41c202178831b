#include "rotationmachine.h"

namespace {

using Phase = RotationPhase;
using Intent = RotationMachine::Intent;
using Effect = RotationEffect;
using Refusal = RotationRefusal;

RotationMove stay(const RotationMachine& now, Effect effect = Effect::None) {
    return {now, effect, Refusal::None};
}

RotationMove refuse(const RotationMachine& now, Refusal refusal) {
    return {now, Effect::None, refusal};
}

RotationMove to(RotationMachine now, Phase phase, Effect effect, Intent intent = Intent::None) {
    now.phase = phase;
    now.intent = intent;
    return {now, effect, Refusal::None};
}

Intent withPause(Intent intent) {
    return intent == Intent::Next || intent == Intent::PauseThenNext ? Intent::PauseThenNext
                                                                     : Intent::Pause;
}

Intent withNext(Intent intent) {
    return intent == Intent::Pause || intent == Intent::PauseThenNext ? Intent::PauseThenNext
                                                                      : Intent::Next;
}

bool running(Phase phase) { return phase == Phase::Running || phase == Phase::Paused; }

}  // namespace

RotationMove transition(const RotationMachine& now, RotationInput input, RotationFacts facts) {
    const Phase phase = now.phase;
    switch (input) {
        case RotationInput::Start:
            if (phase == Phase::Waiting) return refuse(now, Refusal::Waiting);
            if (phase != Phase::Stopped) return refuse(now, Refusal::AlreadyRunning);
            return to(now, Phase::Starting, Effect::OpenPort);

        case RotationInput::Opened:
            // The intent goes with the move: the controller applies it once the rotation runs.
            if (phase != Phase::Starting) return stay(now, Effect::Ignore);
            return {RotationMachine{Phase::Running, now.intent, now.resumeAs},
                    Effect::BeginRotation, Refusal::None};

        case RotationInput::OpenFailed:
            if (phase != Phase::Starting) return stay(now, Effect::Ignore);
            return to(now, Phase::Stopped, Effect::ReleasePort);

        case RotationInput::Stop:
            if (phase == Phase::Stopped) return to(now, Phase::Stopped, Effect::EndStart);
            return to(now, Phase::Stopped,
                      phase == Phase::Starting ? Effect::EndStart : Effect::EndRotation);

        case RotationInput::Pause:
            if (phase == Phase::Paused) return refuse(now, Refusal::AlreadyPaused);
            if (phase == Phase::Waiting) return refuse(now, Refusal::Waiting);
            if (phase == Phase::Starting)
                return to(now, Phase::Starting, Effect::None, withPause(now.intent));
            if (phase != Phase::Running) return refuse(now, Refusal::NotRunning);
            return to(now, Phase::Paused, Effect::Halt, now.intent);

        case RotationInput::Resume:
            if (phase == Phase::Waiting) return refuse(now, Refusal::Waiting);
            if (phase != Phase::Paused) return refuse(now, Refusal::NotPaused);
            return to(now, Phase::Running, Effect::Arm, now.intent);

        case RotationInput::Next:
            if (phase == Phase::Waiting) return refuse(now, Refusal::Waiting);
            if (phase == Phase::Stopped) return refuse(now, Refusal::NotRunning);
            if (phase == Phase::Starting || facts.stepOnItsWay)
                return to(now, phase, Effect::PostponeNext, withNext(now.intent));
            return stay(now, Effect::TakeNext);

        case RotationInput::Show:
            if (phase == Phase::Waiting) return refuse(now, Refusal::Waiting);
            // While stopped (or starting) the switch goes out on its own and the rotation stays.
            if (!running(phase)) return stay(now);
            return to(now, Phase::Paused, Effect::ShowCamera);

        case RotationInput::StepHeard:
            if (!facts.stepOnItsWay && now.intent == Intent::Next)
                return to(now, phase, Effect::TakeNext);
            return stay(now, Effect::StepDone);

        case RotationInput::PortLost: {
            if (!running(phase)) return stay(now, Effect::Ignore);
            RotationMachine lost{phase, Intent::None,
                                 phase == Phase::Paused ? Phase::Paused : Phase::Running};
            if (facts.waitForLostPort) return to(lost, Phase::Waiting, Effect::Wait);
            return to(lost, Phase::Stopped, Effect::StopLost);
        }

        case RotationInput::WaitForPort:
            return {RotationMachine{Phase::Waiting, Intent::None, Phase::Stopped}, Effect::Wait,
                    Refusal::None};

        case RotationInput::Reopened:
            if (phase != Phase::Waiting) return stay(now, Effect::Ignore);
            if (now.resumeAs == Phase::Stopped)
                return to(now, Phase::Running, Effect::BeginRotation);
            return to(now, now.resumeAs, Effect::ResendFailedStep);
    }
    return stay(now);
}
