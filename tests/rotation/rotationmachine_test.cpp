// The rotation's state and the one function that moves it, as a table:
// where it is, what comes, where it goes, what is done and what is refused.

#include "rotationmachine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Phase = RotationPhase;
using Intent = RotationMachine::Intent;
using Input = RotationInput;
using Effect = RotationEffect;
using Refused = RotationRefusal;

// Gives failure messages a word in place of a bare enum value. The switch has no default, so a
// compiler that warns about unhandled enumerators can point here when a phase is added.
const char* phaseName(Phase phase) {
    switch (phase) {
        case Phase::Stopped:
            return "stopped";
        case Phase::Starting:
            return "starting";
        case Phase::Running:
            return "running";
        case Phase::Paused:
            return "paused";
        case Phase::Waiting:
            return "waiting";
    }
    // Reached only by a value that matches none of the cases above, so the function returns a
    // printable string even then.
    return "?";
}

// One row of the table: a state, an input and the facts go into transition(), and the three fields
// after them are the whole expected answer. Rows are filled by position, so the order of the
// fields matters.
struct MachineCase {
    RotationMachine from;
    Input input;
    // What the move depends on besides the state itself. Running with PortLost goes to Waiting
    // with kReopens but to Stopped with kNoStepOut.
    RotationFacts facts;
    // The complete state expected, intent and resumeAs included. A row that expects a refusal
    // repeats its from here.
    RotationMachine to;
    // Effect::None alone does not mean refused: a Pause while Starting has no effect yet is
    // accepted, and shows only in the intent. Rows for port events that change nothing expect
    // Effect::Ignore instead.
    Effect effect;
    Refused refusal;
};

// The ordinary case, also used by rows whose outcome does not turn on a step. In the PortLost rows
// it stands for a port that nobody reopens.
constexpr RotationFacts kNoStepOut{};
// A step has been sent and not yet heard. It turns a Next while Running from TakeNext into
// PostponeNext, with the intent kept until StepHeard arrives with no step out.
constexpr RotationFacts kStepOut{true, false};
constexpr RotationFacts kReopens{false, true};

// The defaults let a row name only what matters to it. resumeAs tells a Waiting machine where
// Reopened leads: Paused goes back to Paused and resends the failed step, while Stopped, left by
// WaitForPort, goes to Running and begins the rotation.
RotationMachine machineAt(Phase phase, Intent intent = Intent::None,
                          Phase resumeAs = Phase::Running) {
    // Filled by position. phase and resumeAs have the same type, so swapping them would still
    // compile.
    return RotationMachine{phase, intent, resumeAs};
}

TEST(RotationMachine, MovesAsTheTableSays) {
    // Each row stands alone with its own from, so rows can be added or moved freely. Together they
    // still trace whole paths: Starting takes Pause and becomes intent Pause, takes Next and
    // becomes PauseThenNext, and Opened then moves it to Running with that intent still set.
    // Asking Next before Pause ends in the same PauseThenNext. resumeAs is not reset on leaving
    // Waiting, so the rows for Reopened and for Stop from there spell it out in the expected
    // state.
    const std::vector<MachineCase> cases = {
        // A start, its port, and what was asked while it opened.
        {machineAt(Phase::Stopped), Input::Start, kNoStepOut, machineAt(Phase::Starting),
         Effect::OpenPort, Refused::None},
        {machineAt(Phase::Starting), Input::Start, kNoStepOut, machineAt(Phase::Starting),
         Effect::None, Refused::AlreadyRunning},
        {machineAt(Phase::Running), Input::Start, kNoStepOut, machineAt(Phase::Running),
         Effect::None, Refused::AlreadyRunning},
        {machineAt(Phase::Paused), Input::Start, kNoStepOut, machineAt(Phase::Paused), Effect::None,
         Refused::AlreadyRunning},
        {machineAt(Phase::Waiting), Input::Start, kNoStepOut, machineAt(Phase::Waiting),
         Effect::None, Refused::Waiting},
        {machineAt(Phase::Starting), Input::Pause, kNoStepOut,
         machineAt(Phase::Starting, Intent::Pause), Effect::None, Refused::None},
        {machineAt(Phase::Starting), Input::Next, kNoStepOut,
         machineAt(Phase::Starting, Intent::Next), Effect::PostponeNext, Refused::None},
        {machineAt(Phase::Starting, Intent::Next), Input::Pause, kNoStepOut,
         machineAt(Phase::Starting, Intent::PauseThenNext), Effect::None, Refused::None},
        {machineAt(Phase::Starting, Intent::Pause), Input::Next, kNoStepOut,
         machineAt(Phase::Starting, Intent::PauseThenNext), Effect::PostponeNext, Refused::None},
        {machineAt(Phase::Starting, Intent::PauseThenNext), Input::Opened, kNoStepOut,
         machineAt(Phase::Running, Intent::PauseThenNext), Effect::BeginRotation, Refused::None},
        {machineAt(Phase::Starting, Intent::Next), Input::OpenFailed, kNoStepOut,
         machineAt(Phase::Stopped), Effect::ReleasePort, Refused::None},
        {machineAt(Phase::Stopped), Input::Opened, kNoStepOut, machineAt(Phase::Stopped),
         Effect::Ignore, Refused::None},
        {machineAt(Phase::Starting), Input::Show, kNoStepOut, machineAt(Phase::Starting),
         Effect::None, Refused::None},
        {machineAt(Phase::Starting), Input::PortLost, kReopens, machineAt(Phase::Starting),
         Effect::Ignore, Refused::None},

        // Stop from everywhere; only a rotation that ran has a rotation to end.
        {machineAt(Phase::Stopped), Input::Stop, kNoStepOut, machineAt(Phase::Stopped),
         Effect::EndStart, Refused::None},
        {machineAt(Phase::Starting, Intent::PauseThenNext), Input::Stop, kNoStepOut,
         machineAt(Phase::Stopped), Effect::EndStart, Refused::None},
        {machineAt(Phase::Running, Intent::Next), Input::Stop, kNoStepOut,
         machineAt(Phase::Stopped), Effect::EndRotation, Refused::None},
        {machineAt(Phase::Paused), Input::Stop, kNoStepOut, machineAt(Phase::Stopped),
         Effect::EndRotation, Refused::None},
        {machineAt(Phase::Waiting, Intent::None, Phase::Stopped), Input::Stop, kNoStepOut,
         machineAt(Phase::Stopped, Intent::None, Phase::Stopped), Effect::EndRotation,
         Refused::None},

        // Pause, Resume and Next.
        {machineAt(Phase::Running), Input::Pause, kNoStepOut, machineAt(Phase::Paused),
         Effect::Halt, Refused::None},
        {machineAt(Phase::Running, Intent::Next), Input::Pause, kStepOut,
         machineAt(Phase::Paused, Intent::Next), Effect::Halt, Refused::None},
        {machineAt(Phase::Paused), Input::Pause, kNoStepOut, machineAt(Phase::Paused), Effect::None,
         Refused::AlreadyPaused},
        {machineAt(Phase::Stopped), Input::Pause, kNoStepOut, machineAt(Phase::Stopped),
         Effect::None, Refused::NotRunning},
        {machineAt(Phase::Waiting), Input::Pause, kNoStepOut, machineAt(Phase::Waiting),
         Effect::None, Refused::Waiting},
        {machineAt(Phase::Paused), Input::Resume, kNoStepOut, machineAt(Phase::Running),
         Effect::Arm, Refused::None},
        {machineAt(Phase::Running), Input::Resume, kNoStepOut, machineAt(Phase::Running),
         Effect::None, Refused::NotPaused},
        {machineAt(Phase::Starting), Input::Resume, kNoStepOut, machineAt(Phase::Starting),
         Effect::None, Refused::NotPaused},
        {machineAt(Phase::Waiting), Input::Resume, kNoStepOut, machineAt(Phase::Waiting),
         Effect::None, Refused::Waiting},
        {machineAt(Phase::Running), Input::Next, kNoStepOut, machineAt(Phase::Running),
         Effect::TakeNext, Refused::None},
        {machineAt(Phase::Paused), Input::Next, kNoStepOut, machineAt(Phase::Paused),
         Effect::TakeNext, Refused::None},
        {machineAt(Phase::Running), Input::Next, kStepOut, machineAt(Phase::Running, Intent::Next),
         Effect::PostponeNext, Refused::None},
        {machineAt(Phase::Stopped), Input::Next, kNoStepOut, machineAt(Phase::Stopped),
         Effect::None, Refused::NotRunning},
        {machineAt(Phase::Waiting), Input::Next, kNoStepOut, machineAt(Phase::Waiting),
         Effect::None, Refused::Waiting},

        // A step heard takes the Next that waited for it, once no step is out.
        {machineAt(Phase::Running, Intent::Next), Input::StepHeard, kNoStepOut,
         machineAt(Phase::Running), Effect::TakeNext, Refused::None},
        {machineAt(Phase::Running, Intent::Next), Input::StepHeard, kStepOut,
         machineAt(Phase::Running, Intent::Next), Effect::StepDone, Refused::None},
        {machineAt(Phase::Running), Input::StepHeard, kNoStepOut, machineAt(Phase::Running),
         Effect::StepDone, Refused::None},

        // Show pauses a rotation on the camera and drops a Next that waited.
        {machineAt(Phase::Running, Intent::Next), Input::Show, kStepOut, machineAt(Phase::Paused),
         Effect::ShowCamera, Refused::None},
        {machineAt(Phase::Stopped), Input::Show, kNoStepOut, machineAt(Phase::Stopped),
         Effect::None, Refused::None},
        {machineAt(Phase::Waiting), Input::Show, kNoStepOut, machineAt(Phase::Waiting),
         Effect::None, Refused::Waiting},

        // A lost port: waited for when a front end reopens it, or the end.
        {machineAt(Phase::Paused, Intent::Next), Input::PortLost, kReopens,
         machineAt(Phase::Waiting, Intent::None, Phase::Paused), Effect::Wait, Refused::None},
        {machineAt(Phase::Running), Input::PortLost, kReopens,
         machineAt(Phase::Waiting, Intent::None, Phase::Running), Effect::Wait, Refused::None},
        {machineAt(Phase::Running), Input::PortLost, kNoStepOut, machineAt(Phase::Stopped),
         Effect::StopLost, Refused::None},
        {machineAt(Phase::Waiting), Input::PortLost, kReopens, machineAt(Phase::Waiting),
         Effect::Ignore, Refused::None},
        {machineAt(Phase::Stopped), Input::PortLost, kNoStepOut, machineAt(Phase::Stopped),
         Effect::Ignore, Refused::None},
        {machineAt(Phase::Stopped), Input::WaitForPort, kNoStepOut,
         machineAt(Phase::Waiting, Intent::None, Phase::Stopped), Effect::Wait, Refused::None},
        {machineAt(Phase::Waiting, Intent::None, Phase::Paused), Input::Reopened, kNoStepOut,
         machineAt(Phase::Paused, Intent::None, Phase::Paused), Effect::ResendFailedStep,
         Refused::None},
        {machineAt(Phase::Waiting, Intent::None, Phase::Stopped), Input::Reopened, kNoStepOut,
         machineAt(Phase::Running, Intent::None, Phase::Stopped), Effect::BeginRotation,
         Refused::None},
        {machineAt(Phase::Running), Input::Reopened, kNoStepOut, machineAt(Phase::Running),
         Effect::Ignore, Refused::None},
    };
    // The checks are EXPECT, not ASSERT, so one wrong row does not hide those after it.
    for (const MachineCase& c : cases) {
        const RotationMove moved = transition(c.from, c.input, c.facts);
        // Names the row by its starting phase and the number of its input. Intent and facts are
        // left out, so the two rows for StepHeard while Running with a Next waiting print the same
        // text.
        const std::string what = std::string(phaseName(c.from.phase)) + " on input " +
                                 std::to_string(static_cast<int>(c.input));
        // One side is made a std::string so that the text is compared, not two pointers. The phase
        // is part of the next check too, but here a mismatch prints as words.
        EXPECT_EQ(phaseName(moved.next.phase), std::string(phaseName(c.to.phase))) << what;
        EXPECT_EQ(moved.next, c.to) << what;
        EXPECT_EQ(moved.effect, c.effect) << what;
        EXPECT_EQ(moved.refusal, c.refusal) << what;
    }
}

// A refusal never moves the machine: what was asked before still holds.
TEST(RotationMachine, ARefusalLeavesItWhereItWas) {
    // One state for each phase, carrying an intent or a resumeAs other than the default where it
    // can, so that a refusal that cleared either would show.
    const std::vector<RotationMachine> states = {
        machineAt(Phase::Stopped), machineAt(Phase::Starting, Intent::PauseThenNext),
        machineAt(Phase::Running, Intent::Next), machineAt(Phase::Paused, Intent::Next),
        machineAt(Phase::Waiting, Intent::None, Phase::Paused)};
    // The requests a user can make. The port events and StepHeard are left out, as the table
    // expects no refusal for them.
    const std::vector<Input> inputs = {Input::Start,  Input::Stop, Input::Pause,
                                       Input::Resume, Input::Next, Input::Show};
    for (const RotationMachine& from : states) {
        for (const Input input : inputs) {
            // The same facts serve all thirty pairs of state and input.
            const RotationMove moved = transition(from, input, kStepOut);
            // Accepted moves are passed over here; which requests are refused, and why, is settled
            // by the table above.
            if (moved.refusal != Refused::None) {
                EXPECT_EQ(moved.next, from)
                    << phaseName(from.phase) << ' ' << static_cast<int>(input);
                // A refused request must leave the caller nothing to carry out, and the value is
                // None, not Ignore.
                EXPECT_EQ(moved.effect, Effect::None);
            }
        }
    }
}

}  // namespace
