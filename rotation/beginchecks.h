#pragma once

// The checks Begin makes before a rotation starts, with the texts the window
// shows: the window, the service and the bus all refuse the same input in the
// same words.

#include <QString>
#include <optional>

#include "refusal.h"
#include "rotationmachine.h"

// The entry a refusal is about; Rotation: none, the rotation's state is.
enum class BeginField { HouseCode, StartUnit, EndUnit, Seconds, Rotation };

struct BeginRefusal {
    BeginField field;  // the entry to correct
    QString message;
    // An entry's refusal is of its input; the rotation's is of its state.
    RefusalKind kind = RefusalKind::BadArgument;

    Refusal refusal() const { return {kind, message}; }
};

// Exactly one ASCII letter A to P, either case (x10::isHouseCode).
bool isHouseCode(const QString& text);

// The house code and the unit range, in the order Begin checks them.
std::optional<BeginRefusal> checkUnits(const QString& houseCode, const QString& startText,
                                       const QString& endText);
// The unit range alone: both lenient numbers, whole, from 1 to 16, the first
// not above the last.
std::optional<BeginRefusal> checkUnitRange(const QString& startText, const QString& endText);

// The seconds a camera may stay on: 1 ms to the timer's range.
inline constexpr double kMinSeconds = 0.001;
inline constexpr double kMaxSeconds = 2147483.647;

// Seconds as a timer's milliseconds: nothing unless they are from
// kMinSeconds to kMaxSeconds as given (0.0006 is not rounded up into range).
// Every count of seconds a user gives goes through here.
std::optional<int> secondsMs(double seconds);
// The seconds text as a timer interval: a number as a whole (no trailing
// letters), as secondsMs takes it.
std::optional<int> intervalMs(const QString& secondsText);
Refusal secondsRefusal();
// An alert's seconds: 0 for the configured hold, or as secondsMs takes them.
Refusal alertSecondsRefusal();

// Why a camera's own seconds or its skipping are refused, and why a rotation
// whose every camera is skipped cannot run.
Refusal unitOutsideRotation(int unit, int firstUnit, int lastUnit);
QString everyUnitSkipped(int firstUnit, int lastUnit);
Refusal lastCameraLeft(int unit, int firstUnit, int lastUnit);

// Why a rotation that has not stopped cannot be started again.
QString alreadyRunning();
QString waitingForPort();

// A refusal of the rotation's state (rotationmachine.h): NotNow, or NoPort
// for a wait for its port; a wait names the failure it waits out,
// `lastError`, when there is one. None for RotationRefusal::None.
Refusal rotationRefusal(RotationRefusal refusal, const QString& lastError);
// Why an alert switches nothing in this phase; "" when it acts.
QString alertsIgnored(RotationPhase phase);
// None or why an alert for this unit is refused.
Refusal alertUnitRefusal(int unit);
