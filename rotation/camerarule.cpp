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

void CameraRule::setMaybeOn(const std::vector<int>& units) {
    Units& maybe = m_maybeOn[m_cameras.house];
    for (int unit : units) {
        if (x10::isUnit(unit)) maybe[static_cast<std::size_t>(unit)] = true;
    }
}

std::optional<int> CameraRule::switchesOn(const x10::UnitCommand& command) {
    if (command.command == x10::Command::Off || command.unit == 0) return std::nullopt;
    return command.unit;
}

CameraRule::Plan CameraRule::plan(const std::vector<x10::UnitCommand>& job,
                                  bool fromOutside) const {
    Plan plan;
    const char house = m_cameras.house;
    // What is on, or may be, as the job goes out, command by command.
    auto on = m_on;
    auto maybe = m_maybeOn;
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
                const auto index = static_cast<std::size_t>(other);
                if (other == *unit || !(on[house][index] || maybe[house][index])) continue;
                plan.commands.push_back(x10::UnitCommand{house, other, x10::Command::Off, 0});
                on[house][index] = maybe[house][index] = false;
            }
        }
        plan.commands.push_back(command);
        if (command.command == x10::Command::Off) {
            const auto index = static_cast<std::size_t>(command.unit);
            on[command.house][index] = maybe[command.house][index] = false;
        } else if (unit) {
            on[command.house][static_cast<std::size_t>(*unit)] = true;
            maybe[command.house][static_cast<std::size_t>(*unit)] = false;
        }
    }
    return plan;
}

void CameraRule::sent(const x10::UnitCommand& command) {
    if (command.command == x10::Command::Off) {
        if (command.unit == 0) return;
        const auto index = static_cast<std::size_t>(command.unit);
        m_on[command.house][index] = m_maybeOn[command.house][index] = false;
        m_off[command.house][index] = true;
    } else if (const auto unit = switchesOn(command)) {
        const auto index = static_cast<std::size_t>(*unit);
        m_on[command.house][index] = true;
        m_maybeOn[command.house][index] = m_off[command.house][index] = false;
    }
}

bool CameraRule::isKnownOff(char house, int unit) const {
    const auto it = m_off.find(house);
    return it != m_off.end() && x10::isUnit(unit) && it->second[static_cast<std::size_t>(unit)];
}

bool CameraRule::isOn(char house, int unit) const {
    const auto it = m_on.find(house);
    return it != m_on.end() && x10::isUnit(unit) && it->second[static_cast<std::size_t>(unit)];
}

std::vector<int> CameraRule::camerasOn() const {
    std::vector<int> units;
    for (int unit : m_cameras.units()) {
        if (isOn(m_cameras.house, unit)) units.push_back(unit);
    }
    return units;
}
