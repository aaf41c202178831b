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
#include <set>
#include <string>
#include <vector>

#include "x10/x10.h"

// Every camera that can come on: the rotation's range, skipped or not, and
// the units of its house that alerts bring to the screen.
struct CameraSet {
    char house = 'A';
    x10::UnitRange range{1, 1};
    std::set<int> alertCameras;

    bool contains(char inHouse, int unit) const {
        return inHouse == house && (range.contains(unit) || alertCameras.count(unit) != 0);
    }
    // Lowest first.
    std::vector<int> units() const;
};

class CameraRule {
public:
    // The cameras. While `rotating`, a command from outside that would switch
    // one on is refused (Show, or an alert, is how to look at one); the
    // rotation's own are planned as any other.
    void setCameras(CameraSet cameras, bool rotating);
    const CameraSet& cameras() const { return m_cameras; }
    bool rotating() const { return m_rotating; }
    // Cameras that may be on though no command that went out says so (left
    // on by an earlier run): they go off before any camera comes on. An Off
    // or an On that goes out for one makes it known.
    void setMaybeOn(const std::vector<int>& units);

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
    // Whether an Off went out for the unit since it was last switched on: it
    // is off for sure (a unit never addressed may be either).
    bool isKnownOff(char house, int unit) const;
    // The cameras known to be on, lowest first.
    std::vector<int> camerasOn() const;
    // The unit a command switches on: an On's, and the unit a dim or bright
    // selects; nothing for an Off or a dim of the unit addressed last.
    static std::optional<int> switchesOn(const x10::UnitCommand& command);

private:
    using Units = std::array<bool, x10::kLastUnit + 1>;

    CameraSet m_cameras;
    bool m_rotating = false;
    // Per house, unit 1 to 16: on from what went out. Every unit of a house
    // is kept, so that a camera left on is still known when the range changes.
    std::map<char, Units> m_on;
    // Per house, unit 1 to 16: may be on, as nothing tells.
    std::map<char, Units> m_maybeOn;
    // Per house, unit 1 to 16: an Off went out last.
    std::map<char, Units> m_off;
};
