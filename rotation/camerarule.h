#pragma once

// Never two cameras on: a rotation's cameras share one receiver, and two on
// at once put both pictures on one screen. This knows which units of the
// cameras' house are on from every command that went out (the unit a dim or
// bright selects first is switched on by it), and plans each job so that
// whatever switches one of the cameras on first switches off the one on.
// Plain C++: the transmitter's thread asks it before every job.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "x10/x10.h"

class CameraRule {
public:
    // The rotation's cameras: the units `range` of `house`. While `rotating`,
    // a command from outside that would switch one on is refused (Show is
    // how to look at one); the rotation's own are planned as any other.
    void setCameras(char house, x10::UnitRange range, bool rotating);
    char house() const { return m_house; }
    x10::UnitRange range() const { return m_range; }
    bool rotating() const { return m_rotating; }

    struct Plan {
        std::vector<x10::UnitCommand> commands;  // what to send, in order
        std::string refusal;                     // or why nothing may be sent
    };
    // The commands of one job as they must go out; `fromOutside` for a
    // command another program asked for.
    Plan plan(const std::vector<x10::UnitCommand>& job, bool fromOutside) const;

    // A command went out.
    void sent(const x10::UnitCommand& command);
    // Whether the unit is on, as far as the commands that went out tell.
    bool isOn(char house, int unit) const;
    // The cameras on, lowest first.
    std::vector<int> camerasOn() const;
    // The unit a command switches on: an On's, and the unit a dim or bright
    // selects; nothing for an Off or a dim of the unit addressed last.
    static std::optional<int> switchesOn(const x10::UnitCommand& command);

private:
    bool isCamera(char house, int unit) const;

    char m_house = 'A';
    x10::UnitRange m_range{1, 1};
    bool m_rotating = false;
    // Per house, unit 1 to 16: on from what went out. Every unit of a house
    // is kept, so that a camera left on is still known when the range changes.
    std::map<char, std::array<bool, x10::kLastUnit + 1>> m_on;
};
