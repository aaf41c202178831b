#pragma once

// rotavued.conf's [video]: the capture device the cameras' one receiver
// feeds, what is kept of its pictures and how they are served, and how long
// after a camera's On its picture is not yet trusted (its settle), for every
// camera and for one. The device is only named here; it is opened later, by
// the capture.

#include <QString>
#include <optional>
#include <vector>

#include "conffile.h"
#include "x10/x10.h"

// A camera's own settle, "A3.settle = 1.5".
struct CameraSettle {
    x10::UnitCode camera;
    int settleMs = 0;
    int line = 0;
};

struct VideoConfig {
    // An absolute path; a /dev/v4l/by-id/ link is followed when it is opened.
    QString device;
    // 0 by 0: the size the device has.
    int width = 0;
    int height = 0;
    // Frames kept per second, at most.
    int fps = 10;
    int settleMs = 800;
    // Of the JPEG frames served, 1 to 100.
    int quality = 80;
    // How often a camera's stream repeats its last frame while it is off.
    int keepaliveMs = 5000;
    // The least time between two MQTT images of a camera while it is on.
    int publishEveryMs = 5000;
    // In the file's order, one per camera at most.
    std::vector<CameraSettle> cameraSettles;
    // The settle of `camera`: its own, else the common one.
    int settleMsOf(const x10::UnitCode& camera) const;
};

// Reads [video], whose first line is `section.line`, into `config`: none, or
// the line at fault and what is accepted there.
std::optional<ConfFault> readVideoSection(const ConfSection& section, VideoConfig& config);
