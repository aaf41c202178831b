/*
 * Checks the camera order and on-times that UnitCycle works out. A table of ranges and skip sets
 * runs through one parameterised test, which asks a fresh cycle for all three lookups; two plain
 * tests then change skips and dwell times on a live cycle.
 */
#include "unitcycle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "casename.h"

namespace {

struct CycleCase {
    const char* name;
    x10::UnitRange range;
    std::set<int> skipped;
    int unit;
    // The unit itself if in range and not skipped, else the next that qualifies, or 0 when none is
    // left: 4 skipped in 1 to 4 gives 1.
    int from;    // from(unit)
    int after;   // after(unit)
    // From outside the range this gives the last unit, while after() gives the first: 9 against 3
    // to 5 yields 5 and 3.
    int before;  // before(unit)
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in CycleCase's namespace.
void PrintTo(const CycleCase& c, std::ostream* os) { *os << c.name; }

class Cycle : public testing::TestWithParam<CycleCase> {};

TEST_P(Cycle, WalksTheRangeWrappingAndPastSkippedCameras) {
    const CycleCase& c = GetParam();
    UnitCycle cycle;
    cycle.setRange(c.range);
    cycle.setSkipped(c.skipped);
    EXPECT_EQ(cycle.from(c.unit), c.from);
    EXPECT_EQ(cycle.after(c.unit), c.after);
    EXPECT_EQ(cycle.before(c.unit), c.before);
}

const CycleCase kCycles[] = {
    {"Middle", {1, 4}, {}, 2, 2, 3, 1},
    {"FirstWrapsBack", {1, 4}, {}, 1, 1, 2, 4},
    {"LastWrapsOn", {1, 4}, {}, 4, 4, 1, 3},
    {"OneCamera", {4, 4}, {}, 4, 4, 4, 4},
    {"BelowTheRangeStartsAtTheFirst", {3, 5}, {}, 1, 3, 3, 5},
    {"AboveTheRangeStartsAtTheFirst", {3, 5}, {}, 9, 3, 3, 5},
    {"SkippedIsPassedForward", {1, 4}, {2}, 2, 3, 3, 1},
    {"SkippedIsPassedBackward", {1, 4}, {4}, 1, 1, 2, 3},
    {"SkippedLastWrapsToFirst", {1, 4}, {4}, 4, 1, 1, 3},
    {"EverySkippedGivesNone", {1, 2}, {1, 2}, 1, 0, 2, 1},
    {"SkipsOutsideTheRangeDoNothing", {1, 3}, {5, 6}, 3, 3, 1, 2},
    {"WholeRange", {1, 16}, {}, 16, 16, 1, 15},
};

INSTANTIATE_TEST_SUITE_P(Cases, Cycle, testing::ValuesIn(kCycles), CaseName());

TEST(UnitCycle, EveryCameraSkippedOnlyCountsTheRange) {
    UnitCycle cycle;
    cycle.setRange({2, 3});
    cycle.setSkipped({2});
    EXPECT_FALSE(cycle.everySkipped());
    // Adds to the set given above, so 2 and 3 are now both out.
    cycle.skip(3, true);
    EXPECT_TRUE(cycle.everySkipped());
    cycle.skip(3, false);
    EXPECT_FALSE(cycle.everySkipped());
}

TEST(UnitCycle, DwellIsTheCamerasOwnOrTheCommonSeconds) {
    UnitCycle cycle;
    cycle.setRange({1, 4});
    cycle.setDwell(2, 30);
    cycle.setDwell(3, 0.0015);
    EXPECT_EQ(cycle.dwellMs(1, 5000), 5000);
    EXPECT_EQ(cycle.dwellMs(2, 5000), 30000);
    // Rounded to the millisecond, halves to even.
    EXPECT_EQ(cycle.dwellMs(3, 5000), 2);
    // Zero drops the camera's own entry, leaving only camera 3's in dwell().
    cycle.setDwell(2, 0);
    EXPECT_EQ(cycle.dwellMs(2, 5000), 5000);
    EXPECT_EQ(cycle.dwell().size(), 1u);
}

}  // namespace
