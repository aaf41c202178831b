#pragma once

// Which cameras alerts hold, and until when. An alert asks to show its
// camera now and to keep it while the alert lasts: a one-shot alert for its
// seconds, one with a state (motion on ... off) while the state is on and the
// hold after it goes off. Like a camera's seconds, an alert's count from when
// its camera is on screen (shown()): the Off, the half second and the On take
// nearly two seconds of a short hold otherwise. The newest alert's camera is
// the one wanted; when its hold ends, the most recent of those still holding.
// Plain C++: times are ms given by the caller, and nothing here switches a
// camera.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

class AlertBoard {
public:
    // A one-shot alert: `unit` holds until `holdMs` from `now` at least, and
    // `holdMs` from when it is on screen (a new alert extends the hold, never
    // shortens it).
    void trigger(int unit, std::int64_t now, std::int64_t holdMs);
    // The state of one source of alerts for `unit` (a topic, say): on holds
    // the camera while it lasts; off holds it `holdMs` more (from when it is
    // on screen, if it is not yet). An off from a source that was not on
    // changes nothing.
    void setState(int unit, const std::string& source, bool on, std::int64_t now,
                  std::int64_t holdMs);

    // The camera alerts want on the screen now: the most recent of those that
    // hold; none when no alert holds.
    std::optional<int> wanted(std::int64_t now) const;
    bool holding(int unit, std::int64_t now) const;
    // When `unit`'s hold ends, in ms; 0 while a state holds it on, or when
    // nothing holds it.
    std::int64_t untilMs(int unit, std::int64_t now) const;
    // When the next hold ends; 0 when none will (nothing holds, or states only).
    std::int64_t nextEndMs(std::int64_t now) const;
    // `unit` is on its way to the screen for its alerts: it holds until it
    // is there, however long the switch takes.
    void bringing(int unit);
    // `unit` is on screen now: the seconds of its alerts count from `now`.
    void shown(int unit, std::int64_t now);
    // Every alert ends (a person took over).
    void clear() { m_holds.clear(); }
    bool empty() const { return m_holds.empty(); }

private:
    struct Hold {
        std::int64_t untilMs = 0;
        std::set<std::string> onSources;  // sources whose state is on
        std::uint64_t order = 0;          // larger: more recent
        std::int64_t unshownMs = 0;       // held for this long once on screen
        bool bringing = false;            // on its way to the screen
    };
    bool holds(const Hold& hold, std::int64_t now) const {
        return !hold.onSources.empty() || hold.bringing || hold.untilMs > now;
    }

    std::map<int, Hold> m_holds;
    std::uint64_t m_order = 0;
};
