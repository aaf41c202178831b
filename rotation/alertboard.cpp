#include "alertboard.h"

#include <algorithm>

void AlertBoard::trigger(int unit, std::int64_t now, std::int64_t holdMs) {
    Hold& hold = m_holds[unit];
    hold.untilMs = std::max(hold.untilMs, now + holdMs);
    hold.unshownMs = std::max(hold.unshownMs, holdMs);
    hold.order = ++m_order;
}

void AlertBoard::bringing(int unit) {
    if (const auto it = m_holds.find(unit); it != m_holds.end()) it->second.bringing = true;
}

void AlertBoard::shown(int unit, std::int64_t now) {
    const auto it = m_holds.find(unit);
    if (it == m_holds.end()) return;
    Hold& hold = it->second;
    hold.untilMs = std::max(hold.untilMs, now + hold.unshownMs);
    hold.unshownMs = 0;
    hold.bringing = false;
}

void AlertBoard::setState(int unit, const std::string& source, bool on, std::int64_t now,
                          std::int64_t holdMs) {
    if (on) {
        Hold& hold = m_holds[unit];
        // A state that stays on is not news: only its coming on makes the camera the newest.
        if (hold.onSources.insert(source).second) hold.order = ++m_order;
        return;
    }
    const auto it = m_holds.find(unit);
    if (it == m_holds.end() || it->second.onSources.erase(source) == 0) return;
    if (it->second.onSources.empty()) {
        it->second.untilMs = std::max(it->second.untilMs, now + holdMs);
        it->second.unshownMs = std::max(it->second.unshownMs, holdMs);
    }
}

std::optional<int> AlertBoard::wanted(std::int64_t now) const {
    std::optional<int> unit;
    std::uint64_t newest = 0;
    for (const auto& [u, hold] : m_holds) {
        if (holds(hold, now) && hold.order >= newest) {
            newest = hold.order;
            unit = u;
        }
    }
    return unit;
}

bool AlertBoard::holding(int unit, std::int64_t now) const {
    const auto it = m_holds.find(unit);
    return it != m_holds.end() && holds(it->second, now);
}

std::int64_t AlertBoard::untilMs(int unit, std::int64_t now) const {
    const auto it = m_holds.find(unit);
    if (it == m_holds.end() || !holds(it->second, now) || !it->second.onSources.empty()) return 0;
    // Not on screen yet: at the earliest its seconds from now.
    return std::max(it->second.untilMs, now + it->second.unshownMs);
}

std::int64_t AlertBoard::nextEndMs(std::int64_t now) const {
    std::int64_t next = 0;
    for (const auto& [unit, hold] : m_holds) {
        if (!hold.onSources.empty() || hold.bringing || hold.untilMs <= now) continue;
        if (next == 0 || hold.untilMs < next) next = hold.untilMs;
    }
    return next;
}
