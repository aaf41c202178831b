#pragma once

// What differs between the front ends: how a rotation starts (the window's
// Begin reads its boxes, the service its options and its adapter) and what
// Stop leaves behind. The bus and the MQTT bridge start and stop through it.

#include <functional>

#include "refusal.h"

class RotationFrontEnd {
public:
    virtual ~RotationFrontEnd() = default;
    // Starts as Begin does; `done` hears none or why it could not, once the
    // port has opened or failed to.
    virtual void start(std::function<void(const Refusal& why)> done) = 0;
    virtual void stop() = 0;
};
