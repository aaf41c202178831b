/*
 * Steps through a range of units as a ring, passing over skipped ones, and works out how long each
 * stays on. The forward and backward searches take at most one lap, so they end even when every
 * unit is skipped.
 */
#include "unitcycle.h"

#include "common/numbers.h"

void UnitCycle::skip(int unit, bool skipped) {
    if (skipped) {
        m_skipped.insert(unit);
    } else {
        m_skipped.erase(unit);
    }
}

bool UnitCycle::everySkipped() const {
    for (int unit = m_range.first; unit <= m_range.last; ++unit) {
        if (!isSkipped(unit)) return false;
    }
    return true;
}

void UnitCycle::setDwell(int unit, double seconds) {
    if (seconds == 0) {
        m_dwell.erase(unit);
    } else {
        m_dwell[unit] = seconds;
    }
}

int UnitCycle::dwellMs(int unit, int commonMs) const {
    const auto found = m_dwell.find(unit);
    if (found == m_dwell.end()) return commonMs;
    // 2.5 s gives 2500 ms; 0.0001 s rounds to 0 and falls back to commonMs.
    const auto ms = common::roundToInt32(found->second * 1000);
    return ms && *ms > 0 ? *ms : commonMs;
}

int UnitCycle::after(int unit) const {
    // For units 3 to 6, 4 gives 5, while 6 and the outside 9 both give 3.
    return unit < m_range.first || unit >= m_range.last ? m_range.first : unit + 1;
}

int UnitCycle::from(int unit) const {
    if (!m_range.contains(unit)) unit = m_range.first;
    for (int i = m_range.first; i <= m_range.last; ++i) {
        if (!isSkipped(unit)) return unit;
        unit = after(unit);
    }
    return 0;
}

int UnitCycle::before(int unit) const {
    if (!m_range.contains(unit)) unit = m_range.first;
    // With units 1 to 4 and 4 skipped, 1 gives 3. If all are skipped, the lap ends on the starting
    // unit, not on 0 as in from().
    for (int i = m_range.first; i <= m_range.last; ++i) {
        unit = unit == m_range.first ? m_range.last : unit - 1;
        if (!isSkipped(unit)) return unit;
    }
    return unit;
}
