#pragma once

// At most so many frames a second, by capture time, spread out evenly: a
// frame is kept once its step on a grid of 1/fps has come, and the frames
// between are dropped before anything is spent on them. The grid moves on a
// step for each frame kept, so the rate holds over time whatever the
// device's own; a frame up to a quarter of a step early still counts for its
// step, since a capture stick's timestamps wander by a millisecond or two
// and a device at just the rate asked for would otherwise lose every other
// frame. Over any stretch of capture time: at most `fps` a second, give or
// take the frame it begins with. After a gap the grid starts again.

#include <cstdint>
#include <optional>

class FramePacer {
public:
    // Whether the frame captured at `captureNs` is kept; `fps` 0 or below keeps all.
    bool keep(std::int64_t captureNs, int fps);
    void restart() { m_dueNs.reset(); }

private:
    std::optional<std::int64_t> m_dueNs;
};
