#include "camerarule.h"

#include <algorithm>

std::vector<int> CameraSet::units() const {
    std::set<int> all(alertCameras.begin(), alertCameras.end());
    for (int unit = range.first; unit <= range.last; ++unit) all.insert(unit);
    return {all.begin(), all.end()};
}

void CameraRule::setCameras(CameraSet cameras, bool rotating) {
    m_cameras = std::move(cameras);
    m_rotating = rotating;
}

std::optional<int> CameraRule::switchesOn(const x10::UnitCommand& command) {
    if (command.command == x10::Command::Off || command.unit == 0) return std::nullopt;
    return command.unit;
}

CameraRule::Plan CameraRule::plan(const std::vector<x10::UnitCommand>& job, bool fromOutside,
                                  const UnitModel& units) const {
    Plan plan;
    const char house = m_cameras.house;
    // What is on, or may be, as the job goes out, command by command.
    UnitModel after = units;
    const auto send = [&](const x10::UnitCommand& command) {
        plan.commands.push_back(command);
        after.sent(command, m_cameras);
    };
    for (const x10::UnitCommand& command : job) {
        const auto unit = switchesOn(command);
        if (unit && m_cameras.contains(command.house, *unit)) {
            if (fromOutside && m_rotating) {
                plan.commands.clear();
                plan.refusal = m_cameras.range.contains(*unit)
                                   ? "Unit " + std::to_string(*unit) +
                                         " is one of the rotating cameras: use Show to look at it."
                                   : "Unit " + std::to_string(*unit) +
                                         " is one of the alerts' cameras: raise an alert to look "
                                         "at it.";
                return plan;
            }
            for (int other : m_cameras.units()) {
                if (other != *unit && after.mayBeOn(house, other))
                    send(x10::UnitCommand{house, other, x10::Command::Off, 0});
            }
        }
        send(command);
    }
    return plan;
}

std::vector<int> CameraRule::camerasOn(const UnitModel& units) const {
    std::vector<int> on;
    for (int unit : m_cameras.units()) {
        if (units.isOn(m_cameras.house, unit)) on.push_back(unit);
    }
    return on;
}
