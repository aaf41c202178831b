#include "beginchecks.h"

#include <QCoreApplication>

#include "common/numbers.h"
#include "x10/x10.h"

namespace {

QString text(const char* source) { return QCoreApplication::translate("MainWindow", source); }

}  // namespace

bool isHouseCode(const QString& houseCode) { return x10::isHouseCode(houseCode.toStdString()); }

std::optional<BeginRefusal> checkUnits(const QString& houseCode, const QString& startText,
                                       const QString& endText) {
    // Any other house text would silently command house N.
    if (!isHouseCode(houseCode)) {
        return BeginRefusal{BeginField::HouseCode,
                            text("The House Code must be one letter from A to P.")};
    }
    return checkUnitRange(startText, endText);
}

std::optional<BeginRefusal> checkUnitRange(const QString& startText, const QString& endText) {
    // A box is read as a person typed it ("3x" is 3), but a unit is a whole
    // number: 2.5 would switch on whatever unit the frame rounds it to.
    const double s = common::lenientNumber(startText.toStdString());
    if (s < 1 || s > 16) {
        return BeginRefusal{BeginField::StartUnit,
                            text("The Starting Unit Code must be between 1 and 16.")};
    }
    if (s != static_cast<int>(s)) {
        return BeginRefusal{BeginField::StartUnit,
                            text("The Starting Unit Code must be a whole number.")};
    }
    const double e = common::lenientNumber(endText.toStdString());
    if (e > 16 || e < 1) {
        return BeginRefusal{BeginField::EndUnit,
                            text("The Ending Unit code must be between 1 and 16.")};
    }
    if (e != static_cast<int>(e)) {
        return BeginRefusal{BeginField::EndUnit,
                            text("The Ending Unit Code must be a whole number.")};
    }
    // Otherwise the last camera would stay on for ever and the rest never come.
    if (s > e) {
        return BeginRefusal{
            BeginField::StartUnit,
            text("The Starting Unit Code must not be greater than the Ending Unit Code.")};
    }
    return std::nullopt;
}

std::optional<int> secondsMs(double seconds) {
    // Zero would flood the transmitter with commands.
    if (!(seconds >= kMinSeconds && seconds <= kMaxSeconds)) return std::nullopt;
    return common::roundToInt32(seconds * 1000);
}

std::optional<int> intervalMs(const QString& secondsText) {
    const auto seconds = common::strictNumber(secondsText.toStdString());
    if (!seconds) return std::nullopt;
    return secondsMs(*seconds);
}

Refusal secondsRefusal() {
    return {RefusalKind::BadArgument, text("The Number of Seconds must be a number from %1 to %2.")
                                          .arg(kMinSeconds, 0, 'f', 3)
                                          .arg(kMaxSeconds, 0, 'f', 3)};
}

Refusal alertSecondsRefusal() {
    return {RefusalKind::BadArgument,
            text("An alert's seconds are 0 (the configured hold) or from %1 to %2.")
                .arg(kMinSeconds, 0, 'f', 3)
                .arg(kMaxSeconds, 0, 'f', 3)};
}

Refusal unitOutsideRotation(int unit, int firstUnit, int lastUnit) {
    return {RefusalKind::BadArgument,
            text("Unit %1 is not in the rotation, which runs from %2 to %3.")
                .arg(unit)
                .arg(firstUnit)
                .arg(lastUnit)};
}

QString everyUnitSkipped(int firstUnit, int lastUnit) {
    return text("Every camera from %1 to %2 is skipped: there is nothing to rotate.")
        .arg(firstUnit)
        .arg(lastUnit);
}

Refusal lastCameraLeft(int unit, int firstUnit, int lastUnit) {
    // The unit is a camera of the rotation: it is the other skips that stand in the way.
    return {RefusalKind::NotNow,
            text("Unit %1 is the last camera from %2 to %3 that is not skipped: skipped, there "
                 "would be nothing to rotate.")
                .arg(unit)
                .arg(firstUnit)
                .arg(lastUnit)};
}

QString alreadyRunning() { return text("The rotation is running already."); }

QString waitingForPort() {
    return text("The rotation is waiting for its serial port; Stop ends the wait.");
}

Refusal rotationRefusal(RotationRefusal refusal, const QString& lastError) {
    switch (refusal) {
        case RotationRefusal::AlreadyRunning:
            return {RefusalKind::NotNow, alreadyRunning()};
        case RotationRefusal::AlreadyPaused:
            return {RefusalKind::NotNow, text("The rotation is paused already.")};
        case RotationRefusal::NotRunning:
            return {RefusalKind::NotNow, text("The rotation is not running.")};
        case RotationRefusal::NotPaused:
            return {RefusalKind::NotNow, text("The rotation is not paused.")};
        case RotationRefusal::Waiting:
            return {RefusalKind::NoPort,
                    lastError.isEmpty()
                        ? waitingForPort()
                        : text("The rotation is waiting for its serial port: %1").arg(lastError)};
        case RotationRefusal::None:
            break;
    }
    return {};
}

QString alertsIgnored(RotationPhase phase) {
    switch (phase) {
        case RotationPhase::Running:
            return {};
        case RotationPhase::Starting:
            return text("the rotation is starting");
        case RotationPhase::Paused:
            return text("the rotation is paused");
        case RotationPhase::Waiting:
            return text("the rotation is waiting for its serial port");
        case RotationPhase::Stopped:
            break;
    }
    return text("the rotation is stopped");
}

Refusal alertUnitRefusal(int unit) {
    if (unit >= x10::kFirstUnit && unit <= x10::kLastUnit) return {};
    return {RefusalKind::BadArgument, text("Unit %1 is not a unit from 1 to 16.").arg(unit)};
}
