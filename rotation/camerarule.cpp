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
            // Lowest first, as units() lists them; counted through, not built:
            // the rule runs for every On.
            for (int other = x10::kFirstUnit; other <= x10::kLastUnit; ++other) {
                if (other != *unit && m_cameras.contains(house, other) &&
                    after.mayBeOn(house, other))
                    send(x10::UnitCommand{house, other, x10::Command::Off, 0});
            }
        }
        send(command);
    }
    return plan;
}

std::vector<int> CameraRule::camerasOn(const UnitModel& units) const {
    std::vector<int> on;
    // Counted through, not built with units(): every snapshot asks, several times a step.
    for (int unit = x10::kFirstUnit; unit <= x10::kLastUnit; ++unit) {
        if (m_cameras.contains(m_cameras.house, unit) && units.isOn(m_cameras.house, unit))
            on.push_back(unit);
    }
    return on;
}
