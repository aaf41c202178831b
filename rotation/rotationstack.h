#pragma once

// The rotation as every front end builds it, the window and the service
// alike: the one door to the transmitter on a control object, and the
// controller over it. The controller goes first, then the door, whose thread
// finishes the job on the wire.

#include "alarmclock.h"
#include "rotationcontroller.h"
#include "transmitter.h"

namespace tolvar {
class controlcm;
}

class RotationStack {
public:
    explicit RotationStack(tolvar::controlcm& engine, AlarmClock& clock = QtAlarmClock::instance())
        : m_transmitter(engine, clock), m_rotation(m_transmitter, clock) {}
    RotationStack(const RotationStack&) = delete;
    RotationStack& operator=(const RotationStack&) = delete;

    Transmitter& transmitter() { return m_transmitter; }
    RotationController& rotation() { return m_rotation; }

private:
    Transmitter m_transmitter;
    RotationController m_rotation;
};
