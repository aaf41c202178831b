#include "rotationplan.h"

#include "common/numbers.h"

void RotationPlan::setUnitTexts(const QString& startText, const QString& endText) {
    m_startText = startText;
    m_endText = endText;
}

void RotationPlan::readRange() {
    if (checkUnitRange(m_startText, m_endText)) return;
    m_cycle.setRange(
        x10::UnitRange{static_cast<int>(common::lenientNumber(m_startText.toStdString())),
                       static_cast<int>(common::lenientNumber(m_endText.toStdString()))});
}

char RotationPlan::houseLetter() const {
    return x10::houseLetter(m_houseCode.toStdString()).value_or('A');
}

PortChoice RotationPlan::portChoice() const {
    return PortChoice{m_port, m_devicePath.toStdString()};
}

void RotationPlan::setInterval(int intervalMs, bool now) {
    m_configuredIntervalMs = intervalMs;
    if (now) m_intervalMs = intervalMs;
}

void RotationPlan::setConfiguredDwell(const std::map<int, double>& dwell, bool stopped) {
    m_configuredDwell = dwell;
    if (stopped) m_cycle.setDwell(dwell);
}

void RotationPlan::setConfiguredSkipped(const std::set<int>& skipped, bool stopped) {
    m_configuredSkipped = skipped;
    if (stopped) m_cycle.setSkipped(skipped);
}

Refusal RotationPlan::skipRefusal(int unit) const {
    if (m_cycle.skipped().count(unit)) return {};
    UnitCycle after = m_cycle;
    after.skip(unit, true);
    // Left with nothing to rotate, the rotation would stop and call it done.
    if (!after.everySkipped()) return {};
    return lastCameraLeft(unit, range().first, range().last);
}

void RotationPlan::addAlertCameras(const std::set<int>& units) {
    for (int unit : units) {
        if (x10::isUnit(unit)) m_alertCameras.insert(unit);
    }
}

bool RotationPlan::everyUnitSkipped() const {
    return !m_cycle.skipped().empty() && m_cycle.everySkipped();
}

void RotationPlan::end() {
    if (m_configuredDwell) m_cycle.setDwell(*m_configuredDwell);
    if (m_configuredSkipped) m_cycle.setSkipped(*m_configuredSkipped);
    m_intervalMs = m_configuredIntervalMs;
    readRange();
}

std::optional<BeginRefusal> RotationPlan::refusal() const {
    if (auto refusal = checkUnits(m_houseCode, m_startText, m_endText)) return refusal;
    // An Off would go to a skipped camera before the rotation found out.
    if (everyUnitSkipped()) {
        return BeginRefusal{BeginField::StartUnit,
                            ::everyUnitSkipped(m_cycle.range().first, m_cycle.range().last),
                            RefusalKind::NotNow};
    }
    return std::nullopt;
}
