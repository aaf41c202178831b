#pragma once

// The cameras of a rotation and their order: a range of units, the ones left
// out, and the seconds of those that have their own. Plain C++: no time, no
// transmitter.

#include <map>
#include <set>

#include "x10/x10.h"

class UnitCycle {
public:
    void setRange(x10::UnitRange range) { m_range = range; }
    x10::UnitRange range() const { return m_range; }

    // Units outside the range are kept but never reached.
    void setSkipped(std::set<int> skipped) { m_skipped = std::move(skipped); }
    void skip(int unit, bool skipped);
    const std::set<int>& skipped() const { return m_skipped; }
    bool isSkipped(int unit) const { return m_skipped.count(unit) != 0; }
    // Every camera of the range is left out: there is nothing to rotate.
    bool everySkipped() const;

    // Seconds of a camera's own; 0 gives it back the common seconds.
    void setDwell(std::map<int, double> dwell) { m_dwell = std::move(dwell); }
    void setDwell(int unit, double seconds);
    const std::map<int, double>& dwell() const { return m_dwell; }
    // How long `unit` stays on, in ms: its own seconds, or `commonMs`.
    int dwellMs(int unit, int commonMs) const;

    // The first camera from `unit` on that is not left out, wrapping from the
    // last unit to the first; a unit outside the range starts at the first.
    // 0 when every camera is left out.
    int from(int unit) const;
    // The unit after `unit`, wrapping; skipped or not (the next switch-on
    // passes over skipped ones).
    int after(int unit) const;
    // The camera before `unit`, stepping back past those left out: the one a
    // rotation about to switch `unit` on switches off first.
    int before(int unit) const;

private:
    x10::UnitRange m_range{1, 1};
    std::set<int> m_skipped;
    std::map<int, double> m_dwell;
};
