#include "unitmodel.h"

#include <algorithm>

int UnitModel::houseIndex(char house) {
    if (house >= 'a' && house <= 'p') return house - 'a';
    if (house >= 'A' && house <= 'P') return house - 'A';
    return -1;
}

UnitBelief* UnitModel::find(char house, int unit) {
    const int index = houseIndex(house);
    if (index < 0 || !x10::isUnit(unit)) return nullptr;
    return &m_units[static_cast<std::size_t>(index)][static_cast<std::size_t>(unit)];
}

const UnitBelief& UnitModel::unit(char house, int unit) const {
    static const UnitBelief kNothing;
    const UnitBelief* belief = const_cast<UnitModel*>(this)->find(house, unit);
    return belief ? *belief : kNothing;
}

int UnitModel::addressedLast(char house) const {
    const int index = houseIndex(house);
    return index < 0 ? 0 : m_addressed[static_cast<std::size_t>(index)];
}

int UnitModel::reaches(const x10::UnitCommand& command) const {
    if (command.unit != 0) return x10::isUnit(command.unit) ? command.unit : 0;
    const bool steps =
        command.command == x10::Command::Dim || command.command == x10::Command::Bright;
    return steps ? addressedLast(command.house) : 0;
}

void UnitModel::sent(const x10::UnitCommand& command, const CameraSet& cameras) {
    const int reached = reaches(command);
    UnitBelief* belief = find(command.house, reached);
    if (!belief || (command.unit == 0 && cameras.contains(command.house, reached))) return;
    if (command.unit != 0)
        m_addressed[static_cast<std::size_t>(houseIndex(command.house))] =
            static_cast<std::int8_t>(command.unit);
    belief->told = true;
    belief->maybeOn = false;
    if (command.command == x10::Command::Off) {
        belief->on = false;
        belief->knownOff = true;
        return;
    }
    // An On, and the On that selects a unit for its dim, bring a lamp to
    // full; a lamp that is off comes on when dimmed or brightened, from full.
    if (command.unit != 0 || !belief->on) belief->steps = kFullSteps;
    belief->on = true;
    belief->knownOff = false;
    const int steps = tolvar::stepsOfPercent(command.percent);
    const int level = static_cast<int>(belief->steps);
    if (command.command == x10::Command::Dim)
        belief->steps = static_cast<unsigned>(std::max(1, level - steps));
    if (command.command == x10::Command::Bright)
        belief->steps = static_cast<unsigned>(std::min(kFullSteps, level + steps));
}

void UnitModel::setMaybeOn(char house, const std::vector<int>& units) {
    for (int unit : units) {
        if (UnitBelief* belief = find(house, unit)) belief->maybeOn = true;
    }
}

bool UnitModel::adopt(char house, int unit, const UnitBelief& belief) {
    UnitBelief* kept = find(house, unit);
    if (!kept || kept->told) return false;
    kept->on = belief.on;
    kept->told = true;
    kept->steps = static_cast<unsigned>(std::clamp(static_cast<int>(belief.steps), 1, kFullSteps));
    return true;
}
