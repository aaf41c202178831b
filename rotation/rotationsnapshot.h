#pragma once

// The rotation as a front end sees it: one value with everything the window,
// the bus, MQTT and the log show, taken whole at one moment (so that no
// front end reads the camera of one moment and the next switch of another),
// and the events a front end follows as they happen. A front end connects to
// RotationController::changed and ::happened, reads these, and steers with
// the controller's commands; it derives nothing of its own.

#include <QString>
#include <cstdint>
#include <map>
#include <set>

#include "rotationmachine.h"
#include "transmitterthread.h"
#include "unitmodel.h"
#include "x10/x10.h"

enum class RotationState { Stopped, Running, Paused, Waiting };

// "stopped", "running", "paused" or "waiting", as the bus, MQTT and the log say it.
QString rotationStateName(RotationState state);
// A rotation starting is stopped to the outside until its port is open.
RotationState stateOf(RotationPhase phase);

// A camera by its house and unit; unit 0 is none.
struct CameraCode {
    char house = 0;
    int unit = 0;
    explicit operator bool() const { return unit != 0; }
    // "A3"; "" for none.
    QString name() const;
    bool operator==(const CameraCode&) const = default;
};

struct RotationSnapshot {
    RotationState state = RotationState::Stopped;
    QString stateName() const { return rotationStateName(state); }
    // The house code as set (upper case once a rotation sent to it), and its
    // letter (A while it is none).
    QString houseCode;
    char house = 'A';

    // The camera on, as the commands that went out tell (also one a request
    // switched on, or the last rotation left on), and why: "rotation",
    // "show", "alert" or "next" ("" when none or not known).
    CameraCode camera;
    QString reason;
    // The camera on screen before it; none at the first.
    CameraCode previous;

    // The camera the next switch-on step switches on (of the house), 0 while stopped.
    int nextUnit = 0;
    CameraCode next() const { return nextUnit ? CameraCode{house, nextUnit} : CameraCode{}; }
    // When the camera on is due to be switched off, and when the next is due
    // to come on (its Offs' time on the wire and the half second after them
    // counted), in ms since the epoch; 0 when not planned.
    qint64 switchOffMs = 0;
    qint64 switchOnMs = 0;
    // switchOnMs while it will happen on its own: the rotation runs.
    qint64 nextOnMs() const { return state == RotationState::Running ? switchOnMs : 0; }

    // The unit an alert holds on screen, 0 when none; when the hold ends, in
    // ms since the epoch, 0 when none or while its state is on.
    int alertUnit = 0;
    CameraCode alert() const { return alertUnit ? CameraCode{house, alertUnit} : CameraCode{}; }
    qint64 alertUntilMs = 0;

    // The running rotation's seconds, or while stopped those of the next start.
    double seconds = 0;
    int firstUnit = 1;
    int lastUnit = 1;
    std::map<int, double> dwell;
    std::set<int> skipped;

    // The port: its number, the device it stood for ("" for none), whether it
    // is open, and the last failure ("" when none since the last start).
    std::int16_t port = 0;
    QString device;
    bool portOpen = false;
    QString lastError;
    int waitingRequests = 0;

    // What every unit of every house is believed to be: on or off, a lamp's
    // level, the unit each house addressed last (unitmodel.h).
    UnitModel units;
};

class RotationController;
// The rotation as its controller (rotationcontroller.h) tells it now, read whole.
RotationSnapshot snapshotOf(const RotationController& rotation);

// What a front end follows as it happens. Wire times are CLOCK_MONOTONIC, in
// nanoseconds, as the transmitter's thread stamped the command: from just
// before its first pulse to the end of the pause after its frames; a video
// frame stamped with the same clock tells by them whose picture it is.
struct RotationEvent {
    enum class Kind {
        CommandSent,  // any command that went out: `command`, `fromOutside`, `wire`
        CameraOn,     // a camera came on: `camera`, `previous`, `reason`, `wire`
        CameraOff,    // a camera went off: `camera`, `wire`
        AlertHeard,   // an alert for `camera`; `ignored` says why it switches nothing
    };
    Kind kind = Kind::CommandSent;
    x10::UnitCommand command;
    bool fromOutside = false;
    WireTimes wire;
    CameraCode camera;
    CameraCode previous;
    // Of CameraOn: "rotation", "show", "alert", "next", or "request" for a
    // command from another program.
    QString reason;
    QString ignored;
};
