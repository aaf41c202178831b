// Whose picture a frame is, on a clock the test steps: each command is heard
// a hop after it ended, each frame judged once FrameOwners says it can be,
// and what is no longer needed is forgotten as the service will forget it.
// The times of a case are ms from its start; an On or Off is 640 ms on the
// wire, and the settle is 800 ms unless a camera has its own.

#include "frameowners.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "casename.h"

namespace {

constexpr std::int64_t kMs = 1'000'000;
constexpr int kWireMs = 640;
constexpr int kHopMs = 50;
// Kept beyond what can still be judged: events heard late within it are
// placed by their wire times.
constexpr int kKeptMs = 2000;
// The clock starts far from 0, as CLOCK_MONOTONIC does on a box up for days.
constexpr std::int64_t kBootNs = 400'000LL * 1'000 * kMs;

x10::UnitCode code(const char* text) { return *x10::unitCode(text); }

struct Step {
    enum Kind { On, Off, Frame } kind;
    const char* camera;  // of On and Off; of a Frame, its owner ("-" for none)
    int atMs;
    int heardAtMs = 0;  // of On and Off; 0: a hop after the command ended
};
Step on(const char* camera, int atMs, int heardAtMs = 0) {
    return {Step::On, camera, atMs, heardAtMs};
}
Step off(const char* camera, int atMs, int heardAtMs = 0) {
    return {Step::Off, camera, atMs, heardAtMs};
}
Step frame(int atMs, const char* owner) { return {Step::Frame, owner, atMs}; }

struct OwnersCase {
    std::string name;
    std::vector<Step> steps;
    std::vector<std::pair<const char*, int>> ownSettlesMs = {};
};
void PrintTo(const OwnersCase& c, std::ostream* os) { *os << c.name; }

std::string judged(int atMs, const std::optional<x10::UnitCode>& owner) {
    return std::to_string(atMs) + ' ' + (owner ? owner->text() : "-");
}

class FrameOwnersOnAClock : public testing::TestWithParam<OwnersCase> {};

TEST_P(FrameOwnersOnAClock, JudgesEachFrameOnceItsCommandsAreHeard) {
    const OwnersCase& c = GetParam();
    FrameOwners owners(800 * kMs);
    for (const auto& [camera, ms] : c.ownSettlesMs) owners.setSettle(code(camera), ms * kMs);

    std::vector<Step> events;
    std::vector<Step> frames;
    std::vector<std::string> expected;
    for (Step step : c.steps) {
        if (step.kind == Step::Frame) {
            frames.push_back(step);
            expected.push_back(judged(step.atMs, step.camera[0] == '-'
                                                     ? std::nullopt
                                                     : std::optional(code(step.camera))));
            continue;
        }
        if (step.heardAtMs == 0) step.heardAtMs = step.atMs + kWireMs + kHopMs;
        events.push_back(step);
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const Step& a, const Step& b) { return a.heardAtMs < b.heardAtMs; });
    std::sort(frames.begin(), frames.end(),
              [](const Step& a, const Step& b) { return a.atMs < b.atMs; });

    std::vector<std::string> got;
    auto event = events.begin();
    auto next = frames.begin();
    const int endMs = std::max(events.empty() ? 0 : events.back().heardAtMs,
                               frames.empty() ? 0 : frames.back().atMs) +
                      3000;
    for (int nowMs = 0; nowMs <= endMs; nowMs += 10) {
        const std::int64_t now = kBootNs + nowMs * kMs;
        for (; event != events.end() && event->heardAtMs <= nowMs; ++event) {
            const WireSpan wire{kBootNs + event->atMs * kMs,
                                kBootNs + (event->atMs + kWireMs) * kMs};
            if (event->kind == Step::On) owners.cameraOn(code(event->camera), wire);
            if (event->kind == Step::Off) owners.cameraOff(code(event->camera), wire);
        }
        const std::int64_t judgeable = FrameOwners::judgeableBefore(now);
        for (; next != frames.end() && kBootNs + next->atMs * kMs < judgeable; ++next)
            got.push_back(judged(next->atMs, owners.owner(kBootNs + next->atMs * kMs)));
        owners.forgetBefore(judgeable - kKeptMs * kMs);
    }
    EXPECT_EQ(got, expected);
}

const OwnersCase kCases[] = {
    // On the wire, then inside the settle, then the camera's.
    {"AroundAnOnsEndAndItsSettle",
     {on("A1", 0), frame(0, "-"), frame(639, "-"), frame(640, "-"), frame(1439, "-"),
      frame(1440, "A1"), frame(9000, "A1")}},
    // The rotation's step: Off, the half second, the next On and its settle.
    {"TheHalfSecondBetweenCameras",
     {on("A1", 0), off("A1", 10000), on("A2", 11140), frame(9999, "A1"), frame(10000, "-"),
      frame(10639, "-"), frame(10640, "-"), frame(11139, "-"), frame(11140, "-"), frame(12579, "-"),
      frame(12580, "A2")}},
    {"AnOffInProgress",
     {on("A1", 0), off("A1", 5000), frame(4999, "A1"), frame(5000, "-"), frame(5320, "-"),
      frame(5639, "-"), frame(5640, "-"), frame(8000, "-")}},
    // An alert's camera, outside the range, comes and goes as the rotation's.
    {"AnAlertsCamera",
     {on("A1", 0), off("A1", 4000), on("A7", 5140), off("A7", 35000), on("A2", 36140),
      frame(4500, "-"), frame(6579, "-"), frame(6580, "A7"), frame(34999, "A7"), frame(35500, "-"),
      frame(37580, "A2")}},
    // Stopped, show switches the camera on off first, then the one asked for.
    {"AShowWhileStopped",
     {on("A3", 0), off("A3", 60000), on("B16", 60640), frame(59000, "A3"), frame(61000, "-"),
      frame(62079, "-"), frame(62080, "B16")}},
    {"ACamerasOwnSettle",
     {on("A2", 0), off("A2", 5000), on("A3", 5640), off("A3", 9000), on("A1", 9640),
      frame(2139, "-"), frame(2140, "A2"), frame(6279, "-"), frame(6280, "A3"), frame(11079, "-"),
      frame(11080, "A1")},
     {{"A2", 1500}, {"A3", 0}, {"A1", 800}}},
    // An On sent to the camera already on: its picture settles again.
    {"ASecondOnOfTheCameraOn",
     {on("A1", 0), on("A1", 3000), frame(2999, "A1"), frame(3000, "-"), frame(4439, "-"),
      frame(4440, "A1")}},
    // A garbled picture; the one left on settles again after the Off.
    {"TwoCamerasOn",
     {on("A1", 0), on("A2", 2000), off("A1", 6000), frame(1999, "A1"), frame(3000, "-"),
      frame(5999, "-"), frame(7000, "-"), frame(7439, "-"), frame(7440, "A2")}},
    // Any camera's command on the wire, also an Off of one that is off.
    {"AnotherCamerasOffOnTheWire",
     {on("A1", 0), off("A2", 3000), frame(2999, "A1"), frame(3000, "-"), frame(3639, "-"),
      frame(3640, "A1")}},
    {"NoCameraEver", {frame(0, "-"), frame(5000, "-")}},
    // Heard late, placed by the wire: the On does not outlive the Off after it.
    {"AnOffHeardBeforeAnOlderOn",
     {on("A1", 0, 2200), off("A1", 1000, 1700), on("A2", 2140), frame(1800, "-"), frame(2500, "-"),
      frame(3580, "A2")}},
    // The Off of the camera before, heard after the next camera's On: that
    // camera is alone from its On, not from the Off's hearing.
    {"AnOnHeardBeforeAnOlderOff",
     {on("A1", 0), off("A1", 5000, 6900), on("A2", 6140, 6830), frame(4000, "A1"), frame(7000, "-"),
      frame(7579, "-"), frame(7580, "A2")}},
};
INSTANTIATE_TEST_SUITE_P(Cases, FrameOwnersOnAClock, testing::ValuesIn(kCases), CaseName());

WireSpan wireAt(std::int64_t startMs) { return {startMs * kMs, (startMs + kWireMs) * kMs}; }

// Beyond what was forgotten a command cannot be placed: its camera may be on
// or off, so no frame is any camera's until a command of its own is heard.
TEST(FrameOwners, ACommandOlderThanWhatWasForgottenLeavesItsCameraUnsure) {
    FrameOwners owners(800 * kMs);
    owners.cameraOn(code("A1"), wireAt(0));
    owners.forgetBefore(5000 * kMs);
    EXPECT_EQ(owners.owner(6000 * kMs), code("A1"));
    EXPECT_EQ(owners.owner(4999 * kMs), std::nullopt) << "forgotten";

    owners.cameraOff(code("A1"), wireAt(1000));
    EXPECT_EQ(owners.owner(6000 * kMs), std::nullopt);
    owners.cameraOn(code("A2"), wireAt(7000));
    EXPECT_EQ(owners.owner(9000 * kMs), std::nullopt) << "A1 may be on too";

    owners.cameraOff(code("A1"), wireAt(10000));
    EXPECT_EQ(owners.owner(11439 * kMs), std::nullopt) << "A2 settles again after A1's Off";
    EXPECT_EQ(owners.owner(11440 * kMs), code("A2"));
}

// A month of ten-second cameras, forgotten as the service forgets: what is
// remembered stays a few commands, and every dwell is still its camera's.
TEST(FrameOwners, MemoryStaysBoundedOverAMonth) {
    FrameOwners owners(800 * kMs);
    const char* const cameras[] = {"A1", "A2", "A3", "A4"};
    constexpr std::int64_t kStepMs = 10000 + kWireMs + 500;
    std::size_t most = 0;
    int wrong = 0;
    for (std::int64_t step = 0; step < 250'000; ++step) {  // 31 days
        const std::int64_t startMs = step * kStepMs;
        const x10::UnitCode camera = code(cameras[step % 4]);
        owners.cameraOn(camera, wireAt(startMs));
        owners.cameraOff(camera, wireAt(startMs + 10000));
        const std::int64_t now = (startMs + 10000 + kWireMs + kHopMs) * kMs;
        if (owners.owner((startMs + 5000) * kMs) != camera) ++wrong;
        owners.forgetBefore(FrameOwners::judgeableBefore(now) - kKeptMs * kMs);
        most = std::max(most, owners.remembered());
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_LE(most, 4u);
}

}  // namespace
