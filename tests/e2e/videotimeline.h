#pragma once

// A stretch of a video run as one list in time order: each command the
// decoded wire saw, beside runs of what the virtual capture device showed
// and of what each camera's stream served (its fresh parts, by their
// capture time, with what they showed decoded). For the eye: which frames
// reached which stream, against the wire that decided it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "servedreader.h"
#include "wirerecord.h"

namespace e2e {

struct TimelineStream {
    std::string name;  // "A2.mjpeg"
    std::vector<ServedPicture> pictures;
};

// From `fromNs`, `seconds` long; times are printed from `fromNs`.
void printTimeline(const std::vector<WireEvent>& wire, const std::filesystem::path& captureRecord,
                   const std::vector<TimelineStream>& streams, std::uint64_t fromNs,
                   double seconds);

}  // namespace e2e
