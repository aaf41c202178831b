#pragma once

#include <set>
#include <vector>

#include "x10/x10.h"

// Every camera that can come on: the rotation's range, skipped or not, and
// the units of its house that alerts bring to the screen.
struct CameraSet {
    char house = 'A';
    x10::UnitRange range{1, 1};
    std::set<int> alertCameras;

    bool contains(char inHouse, int unit) const {
        return inHouse == house && (range.contains(unit) || alertCameras.count(unit) != 0);
    }
    // Lowest first.
    std::vector<int> units() const;
    bool operator==(const CameraSet&) const = default;
};
