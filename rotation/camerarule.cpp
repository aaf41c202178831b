#include "camerarule.h"

#include <algorithm>

void CameraRule::setCameras(char house, x10::UnitRange range, bool rotating) {
    m_house = house;
    m_range = range;
    m_rotating = rotating;
}

std::optional<int> CameraRule::switchesOn(const x10::UnitCommand& command) {
    if (command.command == x10::Command::Off || command.unit == 0) return std::nullopt;
    return command.unit;
}

bool CameraRule::isCamera(char house, int unit) const {
    return house == m_house && m_range.contains(unit);
}

CameraRule::Plan CameraRule::plan(const std::vector<x10::UnitCommand>& job,
                                  bool fromOutside) const {
    Plan plan;
    // What is on as the job goes out, command by command.
    auto on = m_on;
    for (const x10::UnitCommand& command : job) {
        const auto unit = switchesOn(command);
        if (unit && isCamera(command.house, *unit)) {
            if (fromOutside && m_rotating) {
                plan.commands.clear();
                plan.refusal = "Unit " + std::to_string(*unit) +
                               " is one of the rotating cameras: use Show to look at it.";
                return plan;
            }
            for (int other = m_range.first; other <= m_range.last; ++other) {
                if (other == *unit || !on[m_house][static_cast<std::size_t>(other)]) continue;
                plan.commands.push_back(x10::UnitCommand{m_house, other, x10::Command::Off, 0});
                on[m_house][static_cast<std::size_t>(other)] = false;
            }
        }
        plan.commands.push_back(command);
        if (command.command == x10::Command::Off) {
            on[command.house][static_cast<std::size_t>(command.unit)] = false;
        } else if (unit) {
            on[command.house][static_cast<std::size_t>(*unit)] = true;
        }
    }
    return plan;
}

void CameraRule::sent(const x10::UnitCommand& command) {
    if (command.command == x10::Command::Off) {
        if (command.unit != 0) m_on[command.house][static_cast<std::size_t>(command.unit)] = false;
    } else if (const auto unit = switchesOn(command)) {
        m_on[command.house][static_cast<std::size_t>(*unit)] = true;
    }
}

bool CameraRule::isOn(char house, int unit) const {
    const auto it = m_on.find(house);
    return it != m_on.end() && x10::isUnit(unit) && it->second[static_cast<std::size_t>(unit)];
}

std::vector<int> CameraRule::camerasOn() const {
    std::vector<int> units;
    for (int unit = m_range.first; unit <= m_range.last; ++unit) {
        if (isOn(m_house, unit)) units.push_back(unit);
    }
    return units;
}
