#include "rotationsnapshot.h"

#include "rotationcontroller.h"

QString rotationStateName(RotationState state) {
    switch (state) {
        case RotationState::Running:
            return QStringLiteral("running");
        case RotationState::Paused:
            return QStringLiteral("paused");
        case RotationState::Waiting:
            return QStringLiteral("waiting");
        case RotationState::Stopped:
            break;
    }
    return QStringLiteral("stopped");
}

QString CameraCode::name() const {
    return unit ? QLatin1Char(house) + QString::number(unit) : QString();
}

RotationState stateOf(RotationPhase phase) {
    switch (phase) {
        case RotationPhase::Running:
            return RotationState::Running;
        case RotationPhase::Paused:
            return RotationState::Paused;
        case RotationPhase::Waiting:
            return RotationState::Waiting;
        case RotationPhase::Stopped:
        case RotationPhase::Starting:
            break;
    }
    return RotationState::Stopped;
}

RotationSnapshot snapshotOf(const RotationController& rotation) {
    RotationSnapshot now;
    now.state = rotation.state();
    now.houseCode = rotation.houseCode();
    now.house = rotation.plan().houseLetter();
    now.camera = rotation.camera();
    if (now.camera) now.reason = rotation.reason();
    now.previous = rotation.previousCamera();
    now.nextUnit = rotation.upcomingUnit();
    now.switchOffMs = rotation.nextSwitchMs();
    now.switchOnMs = rotation.nextSwitchOnMs();
    now.alertUnit = rotation.alertUnit();
    now.alertUntilMs = rotation.alertUntilMs();
    now.seconds = rotation.seconds();
    now.firstUnit = rotation.firstUnit();
    now.lastUnit = rotation.lastUnit();
    now.dwell = rotation.dwell();
    now.skipped = rotation.skipped();
    now.port = rotation.port();
    now.device = rotation.device();
    now.portOpen = rotation.portOpen();
    now.lastError = rotation.lastError();
    now.waitingRequests = rotation.waitingRequests();
    now.units = rotation.units();
    return now;
}
