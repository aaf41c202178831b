#pragma once

// What went out, as the events a front end follows (rotationsnapshot.h):
// every command, the cameras it switched off, and a camera another program's
// command switched on. The rotation's own On is told once its step is heard,
// with why it came on; the wire times of each camera's last On wait here for it.

#include <map>
#include <utility>
#include <vector>

#include "camerarule.h"
#include "rotationsnapshot.h"
#include "transmitter.h"

class WireEvents {
public:
    // The events of a command that went out, `cameras` being the rotation's.
    std::vector<RotationEvent> sent(const SentCommand& sent, const CameraSet& cameras);
    // A camera the rotation switched on: its last On's wire times.
    RotationEvent switchedOn(CameraCode camera, CameraCode previous, const QString& reason) const;

private:
    std::map<std::pair<char, int>, WireTimes> m_lastOn;
};
