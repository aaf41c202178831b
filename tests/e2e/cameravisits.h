#pragma once

// Each camera's visits as the decoded wire tells them: from the end of the
// frames of its On (the last pulse's rise, when a receiver acts on it) to
// the start of its next Off (or of another On of it, from whose end its
// picture settles anew). A frame captured in a visit, its settle past, is
// the one kind a camera may keep.

#include <climits>
#include <cstdint>
#include <vector>

#include "wirerecord.h"

namespace e2e {

struct CameraVisit {
    static constexpr std::int64_t kNotEnded = INT64_MAX;
    int unit = 0;
    std::int64_t fromNs = 0;        // the On's frames' end
    std::int64_t toNs = kNotEnded;  // the Off's start
    bool ended() const { return toNs != kNotEnded; }
    double seconds() const { return static_cast<double>(toNs - fromNs) / 1e9; }
};

// Every visit of units 1 to `lastUnit` of `house`, by its end; those still
// going on when the record ends last.
std::vector<CameraVisit> cameraVisits(const std::vector<WireEvent>& wire, char house, int lastUnit);

}  // namespace e2e
