#include "rotationsnapshot.h"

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
