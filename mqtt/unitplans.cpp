#include "unitplans.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>

namespace {

char houseOf(const BridgeUnit& unit) { return unit.house.at(0).toUpper().toLatin1(); }

}  // namespace

UnitPlans::UnitPlans(const std::vector<BridgeUnit>& units) {
    for (const BridgeUnit& unit : units) m_units.emplace(unit.code(), unit);
}

int UnitPlans::stepsFor(int brightness) {
    const int steps = static_cast<int>(std::lround(std::clamp(brightness, 0, 255) * 8.0 / 255.0));
    // The dimmest step is still on: 0 would be Off, which the state says.
    return std::clamp(steps, 1, kFullSteps);
}

int UnitPlans::brightnessFor(int steps) {
    return static_cast<int>(std::lround(std::clamp(steps, 0, kFullSteps) * 255.0 / 8.0));
}

int UnitPlans::percentFor(int steps) {
    return static_cast<int>(std::lround(steps * 100.0 / kFullSteps));
}

const BridgeUnit* UnitPlans::unit(const QString& code) const {
    const auto it = m_units.find(code);
    return it == m_units.end() ? nullptr : &it->second;
}

QString UnitPlans::reached(const x10::UnitCommand& command, const UnitModel& units) const {
    const int reached = units.reaches(command);
    if (reached == 0) return {};
    const QString code = QString(QLatin1Char(command.house)).toUpper() + QString::number(reached);
    return unit(code) ? code : QString();
}

std::optional<UnitBelief> UnitPlans::belief(const QString& code, const UnitModel& units) const {
    const BridgeUnit* configured = unit(code);
    if (!configured) return std::nullopt;
    const UnitBelief& believed = units.unit(houseOf(*configured), configured->unit);
    if (!believed.told) return std::nullopt;
    return believed;
}

std::vector<x10::UnitCommand> UnitPlans::plan(const QString& code, bool on,
                                              std::optional<int> brightness, const UnitModel& units,
                                              bool selecting) const {
    const BridgeUnit* configured = unit(code);
    if (!configured) return {};
    const char house = houseOf(*configured);
    const auto toUnit = [&](x10::Command command) {
        return x10::UnitCommand{house, configured->unit, command, 0};
    };
    const auto toLastAddressed = [&](x10::Command command, int steps) {
        return x10::UnitCommand{house, 0, command, percentFor(steps)};
    };
    if (!on) return {toUnit(x10::Command::Off)};
    const auto known = belief(code, units);
    const bool isOn = known && known->on;
    if (!configured->dimmable) return {toUnit(x10::Command::On)};
    // "On" means on: a lamp that is on keeps its level.
    if (!brightness)
        return isOn ? std::vector<x10::UnitCommand>{} : std::vector{toUnit(x10::Command::On)};
    const int target = stepsFor(*brightness);
    if (isOn && known->steps == target) return {};
    std::vector<x10::UnitCommand> commands;
    int from = kFullSteps;
    if (isOn && !selecting && units.addressedLast(house) == configured->unit) {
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

QByteArray UnitPlans::json(const QString& code, const UnitModel& units) const {
    const auto known = belief(code, units);
    if (!known) return {};
    QJsonObject object{{QStringLiteral("state"), known->on ? "ON" : "OFF"}};
    if (unit(code)->dimmable)
        object.insert(QStringLiteral("brightness"), brightnessFor(known->steps));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<UnitBelief> UnitPlans::beliefOfJson(const QString& code,
                                                  const QByteArray& payload) const {
    const BridgeUnit* configured = unit(code);
    if (!configured) return std::nullopt;
    const QJsonObject object = QJsonDocument::fromJson(payload).object();
    const QString state = object.value(QStringLiteral("state")).toString();
    if (state != QLatin1String("ON") && state != QLatin1String("OFF")) return std::nullopt;
    UnitBelief belief;
    belief.on = state == QLatin1String("ON");
    if (configured->dimmable && object.contains(QStringLiteral("brightness")))
        belief.steps =
            static_cast<unsigned>(stepsFor(object.value(QStringLiteral("brightness")).toInt()));
    return belief;
}
