#pragma once

// Never two cameras on: a rotation's cameras share one receiver, and two on
// at once put both pictures on one screen. This plans each job so that
// whatever switches one of the cameras on first switches off any camera on
// or maybe on, as the model of the units (unitmodel.h) believes them. Plain
// C++: the transmitter's thread asks it before every job.

#include <optional>
#include <string>
#include <vector>

#include "cameraset.h"
#include "unitmodel.h"
#include "x10/x10.h"

class CameraRule {
public:
    // The cameras. While `rotating`, a command from outside that would switch
    // one on is refused (Show, or an alert, is how to look at one); the
    // rotation's own are planned as any other.
    void setCameras(CameraSet cameras, bool rotating);
    const CameraSet& cameras() const { return m_cameras; }
    bool rotating() const { return m_rotating; }

    struct Plan {
        std::vector<x10::UnitCommand> commands;  // what to send, in order
        std::string refusal;                     // or why nothing may be sent
    };
    // The commands of one job as they must go out, the units being as
    // `units` believes; `fromOutside` for a command another program asked for.
    Plan plan(const std::vector<x10::UnitCommand>& job, bool fromOutside,
              const UnitModel& units) const;

    // The cameras `units` believes on, lowest first.
    std::vector<int> camerasOn(const UnitModel& units) const;
    // The unit a command switches on as the rule sees it: an On's, and the
    // unit a dim or bright selects; nothing for an Off or a dim of the unit
    // addressed last, which the rule never plans around.
    static std::optional<int> switchesOn(const x10::UnitCommand& command);

private:
    CameraSet m_cameras;
    bool m_rotating = false;
};
