#pragma once

// Where the rotation is, and the one thing asked of it that waits to be done,
// moved by one function. Plain C++: it decides, the controller
// (rotationcontroller.h) does what a move says, on the alarms, the steps and
// the transmitter.

#include <cstdint>

enum class RotationPhase {
    Stopped,
    Starting,  // its port is opening
    Running,
    Paused,
    Waiting,  // for a lost port to return, or at launch for one not there yet
};

struct RotationMachine {
    // Asked while the port opens, or while a step is on its way: done once
    // the rotation runs, or the step is heard.
    enum class Intent : std::uint8_t { None, Pause, Next, PauseThenNext };

    RotationPhase phase = RotationPhase::Stopped;
    Intent intent = Intent::None;
    // What a wait goes back to; Stopped: a start that waited for its port.
    RotationPhase resumeAs = RotationPhase::Running;

    bool operator==(const RotationMachine&) const = default;
};

enum class RotationInput {
    Start,       // start() or the window's Begin
    Opened,      // the port a start asked for is open (or, for Begin, failed as designed)
    OpenFailed,  // the port a start() asked for would not open
    Stop,
    Pause,
    Resume,
    Next,
    Show,       // a person switched to a camera of the range
    StepHeard,  // a step's result is in
    PortLost,   // the held port failed mid-rotation
    WaitForPort,
    Reopened,  // the port is back: the failed step goes out again
};

// Why a command is refused now.
enum class RotationRefusal : std::uint8_t {
    None,
    AlreadyRunning,
    AlreadyPaused,
    NotRunning,
    NotPaused,
    Waiting,  // for its serial port
};

// What the controller does to follow a move.
enum class RotationEffect : std::uint8_t {
    None,
    OpenPort,          // hold the port for the start
    ReleasePort,       // the start failed: let the port go
    BeginRotation,     // from the first camera; then the intent, if any
    EndRotation,       // a rotation that ran ends: alarms, alerts, the plan's own seconds
    EndStart,          // a start that had not begun ends: nothing ran yet
    Halt,              // the alarms and the alerts stop, the camera on stays
    Arm,               // the pending step's alarm, unless a step is on its way
    TakeNext,          // the next camera now
    PostponeNext,      // after the step on its way (the alerts end now)
    ShowCamera,        // the alerts end; the rotation is paused on the camera shown
    StepDone,          // nothing asked: the alerts hear the step
    Wait,              // the port is lost: wait for it
    StopLost,          // the port is lost and nobody reopens it: stop
    ResendFailedStep,  // back from a wait
    Ignore,            // a result that no longer matters
};

struct RotationMove {
    RotationMachine next;
    RotationEffect effect = RotationEffect::None;
    RotationRefusal refusal = RotationRefusal::None;
};

// Facts from outside the machine that a move depends on.
struct RotationFacts {
    bool stepOnItsWay = false;
    // A lost port is waited for (a front end reopens it) instead of stopping the rotation.
    bool waitForLostPort = false;
};

RotationMove transition(const RotationMachine& now, RotationInput input, RotationFacts facts = {});
