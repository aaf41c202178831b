#include "assumedstates.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>

AssumedStates::AssumedStates(const std::vector<BridgeUnit>& units) {
    for (const BridgeUnit& unit : units) m_units.emplace(unit.code(), unit);
}

int AssumedStates::stepsFor(int brightness) {
    const int steps = static_cast<int>(std::lround(std::clamp(brightness, 0, 255) * 8.0 / 255.0));
    // The dimmest step is still on: 0 would be Off, which the state says.
    return std::clamp(steps, 1, kFullSteps);
}

int AssumedStates::brightnessFor(int steps) {
    return static_cast<int>(std::lround(std::clamp(steps, 0, kFullSteps) * 255.0 / 8.0));
}

int AssumedStates::percentFor(int steps) {
    return static_cast<int>(std::lround(steps * 100.0 / kFullSteps));
}

const BridgeUnit* AssumedStates::unit(const QString& code) const {
    const auto it = m_units.find(code);
    return it == m_units.end() ? nullptr : &it->second;
}

std::optional<UnitState> AssumedStates::state(const QString& code) const {
    const auto it = m_states.find(code);
    if (it == m_states.end()) return std::nullopt;
    return it->second;
}

void AssumedStates::addressed(const QString& house, int unit) {
    m_lastAddressed[house.toUpper()] = unit;
}

bool AssumedStates::isAddressedLast(const QString& code) const {
    const BridgeUnit* configured = unit(code);
    if (!configured) return false;
    const auto it = m_lastAddressed.find(configured->house);
    return it != m_lastAddressed.end() && it->second == configured->unit;
}

QString AssumedStates::apply(const x10::UnitCommand& command) {
    const QString upperHouse = QString(QLatin1Char(command.house)).toUpper();
    int unit = command.unit;
    const bool selected = unit != 0;
    if (selected) {
        addressed(upperHouse, unit);
    } else if (const auto it = m_lastAddressed.find(upperHouse); it != m_lastAddressed.end()) {
        unit = it->second;
    }
    const QString code = upperHouse + QString::number(unit);
    const BridgeUnit* configured = this->unit(code);
    if (!configured) return {};
    UnitState& state = m_states[code];
    if (command.command == x10::Command::On) {
        state.on = true;
        state.steps = kFullSteps;
    } else if (command.command == x10::Command::Off) {
        state.on = false;
    } else if (configured->dimmable) {
        // The selection is an On, which brings the lamp to full; a lamp module
        // that is off comes on when dimmed or brightened, from full.
        if (selected || !state.on) state.steps = kFullSteps;
        state.on = true;
        const int steps = tolvar::stepsOfPercent(command.percent);
        state.steps = command.command == x10::Command::Dim
                          ? std::max(1, state.steps - steps)
                          : std::min(kFullSteps, state.steps + steps);
    } else {
        return {};
    }
    return code;
}

bool AssumedStates::adopt(const QString& code, const UnitState& state) {
    if (!unit(code) || m_states.count(code)) return false;
    m_states[code] = state;
    return true;
}

std::vector<x10::UnitCommand> AssumedStates::plan(const QString& code, bool on,
                                                  std::optional<int> brightness,
                                                  bool selecting) const {
    const BridgeUnit* configured = unit(code);
    if (!configured) return {};
    const char house = configured->house.at(0).toLatin1();
    const auto toUnit = [&](x10::Command command) {
        return x10::UnitCommand{house, configured->unit, command, 0};
    };
    const auto toLastAddressed = [&](x10::Command command, int steps) {
        return x10::UnitCommand{house, 0, command, percentFor(steps)};
    };
    if (!on) return {toUnit(x10::Command::Off)};
    const auto known = state(code);
    const bool isOn = known && known->on;
    if (!configured->dimmable) return {toUnit(x10::Command::On)};
    // "On" means on: a lamp that is on keeps its level.
    if (!brightness)
        return isOn ? std::vector<x10::UnitCommand>{} : std::vector{toUnit(x10::Command::On)};
    const int target = stepsFor(*brightness);
    if (isOn && known->steps == target) return {};
    std::vector<x10::UnitCommand> commands;
    int from = kFullSteps;
    if (isOn && !selecting && isAddressedLast(code)) {
        // Steps from where it is, to the unit addressed last: no On between.
        from = known->steps;
    } else {
        // An On brings it to full, whatever it was; it is dimmed from there.
        commands.push_back(toUnit(x10::Command::On));
    }
    if (target < from) commands.push_back(toLastAddressed(x10::Command::Dim, from - target));
    if (target > from) commands.push_back(toLastAddressed(x10::Command::Bright, target - from));
    return commands;
}

QByteArray AssumedStates::json(const QString& code) const {
    const auto known = state(code);
    const BridgeUnit* configured = unit(code);
    if (!known || !configured) return {};
    QJsonObject object{{QStringLiteral("state"), known->on ? "ON" : "OFF"}};
    if (configured->dimmable)
        object.insert(QStringLiteral("brightness"), brightnessFor(known->steps));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}
