// The capture thread on the fake capture stick: the rate it keeps by capture
// time, a stick pulled out and plugged in again, one that stops giving
// frames, and destruction while it waits, streams or is held in the driver.
// The stick's clock is moved by the test, a frame at a time, and each step
// waits until the thread has given every buffer back.

#include "capturethread.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "casename.h"
#include "fakev4l2.h"
#include "testpattern.h"

namespace {

using namespace std::chrono_literals;
using Kind = CaptureFailure::Kind;
using Stick = fakes::FakeV4l2::Stick;

int cameraOf(const std::vector<std::uint8_t>& jpeg) {
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    std::vector<std::uint8_t> rgb;
    if (tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &width, &height, &subsampling,
                            &colourspace) == 0) {
        rgb.resize(static_cast<std::size_t>(width) * height * 3);
        if (tjDecompress2(handle, jpeg.data(), jpeg.size(), rgb.data(), width, 0, height, TJPF_RGB,
                          0) != 0)
            rgb.clear();
    }
    tjDestroy(handle);
    return rgb.empty() ? -1 : fakes::cameraInPicture(rgb.data(), width, height);
}

Stick smallStick(std::int64_t frameNs = Stick{}.frameNs) {
    Stick stick;
    stick.sizes = {{160, 120}};
    stick.frameNs = frameNs;
    stick.jitterNs = 2'000'000;
    return stick;
}

// The stick, the thread and what it reported.
class CaptureThreadTest : public testing::Test {
public:
    // `prepare` has the stick as it is before the thread first opens it.
    void start(Stick config, CaptureThread::Options options = quick(),
               const std::function<void(fakes::FakeV4l2&)>& prepare = {}) {
        stick = std::make_shared<fakes::FakeV4l2>(config);
        if (prepare) prepare(*stick);
        options.device.path = config.path;
        thread = std::make_unique<CaptureThread>(
            stick, options,
            CaptureThread::Reports{[this](CapturedJpeg frame) {
                                       const std::lock_guard lock(m_mutex);
                                       frames.push_back(std::move(frame));
                                       m_changed.notify_all();
                                   },
                                   [this](const CaptureState& state) {
                                       const std::lock_guard lock(m_mutex);
                                       states.push_back(state);
                                       m_changed.notify_all();
                                   },
                                   [this](std::int64_t captureNs) {
                                       const std::lock_guard lock(m_mutex);
                                       dropped.push_back(captureNs);
                                   }});
    }
    static CaptureThread::Options quick() {
        CaptureThread::Options options;
        options.firstRetry = 10ms;
        options.longestRetry = 40ms;
        options.fps = 0;
        return options;
    }
    // Until a state of `kind` (for `reason`) is reported after the one
    // waited for last; false after 5 s.
    bool waitForState(CaptureState::Kind kind, std::optional<Kind> reason = {}) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 5s, [&] {
            for (; m_seen < states.size(); ++m_seen) {
                const CaptureState& state = states[m_seen];
                if (state.kind == kind && (!reason || state.reason.kind == *reason)) {
                    ++m_seen;
                    return true;
                }
            }
            return false;
        });
    }
    // A frame's time on the stick's clock, and the thread has taken it.
    void step(std::int64_t ns = Stick{}.frameNs) {
        stick->advance(ns);
        ASSERT_TRUE(stick->waitUntilAllQueued(5s));
    }
    std::size_t reported() {
        const std::lock_guard lock(m_mutex);
        return frames.size() + states.size();
    }
    // Destroys the thread; false when that did not return.
    bool destroy() {
        auto done = std::async(std::launch::async, [this] { thread.reset(); });
        return done.wait_for(5s) == std::future_status::ready;
    }

    std::shared_ptr<fakes::FakeV4l2> stick;
    std::unique_ptr<CaptureThread> thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<CapturedJpeg> frames;
    std::vector<CaptureState> states;
    std::vector<std::int64_t> dropped;  // capture times
    std::size_t m_seen = 0;
};

struct RateCase {
    std::string name;
    std::int64_t frameNs;  // the stick's
    int fps;               // kept
    int seconds;           // of capture time
    std::size_t kept;      // at least, and at most one more than that
};
void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

class CaptureRate : public CaptureThreadTest, public testing::WithParamInterface<RateCase> {};

TEST_P(CaptureRate, KeepsAtMostTheRateAskedForByCaptureTime) {
    const RateCase& row = GetParam();
    CaptureThread::Options options = quick();
    options.fps = row.fps;
    start(smallStick(row.frameNs), options);
    ASSERT_TRUE(waitForState(CaptureState::Kind::Capturing));
    const std::int64_t made = row.seconds * 1'000'000'000LL / row.frameNs;
    for (std::int64_t i = 0; i < made; ++i) step(row.frameNs);
    const std::lock_guard lock(m_mutex);
    ASSERT_FALSE(frames.empty());
    const std::int64_t first = frames.front().captureNs;
    std::size_t inTime = 0;
    for (const CapturedJpeg& frame : frames)
        if (frame.captureNs < first + row.seconds * 1'000'000'000LL) ++inTime;
    EXPECT_GE(inTime, row.kept);
    EXPECT_LE(inTime, row.fps > 0 ? static_cast<std::size_t>(row.fps * row.seconds) : row.kept);
}

INSTANTIATE_TEST_SUITE_P(CaptureThread, CaptureRate,
                         testing::Values(RateCase{"TenOfNtscsThirty", 33'366'667, 10, 4, 39},
                                         RateCase{"TwentyFiveOfNtscsThirty", 33'366'667, 25, 4, 99},
                                         RateCase{"AllOfPalsTwentyFiveAtTwentyFive", 40'000'000, 25,
                                                  4, 100},
                                         RateCase{"AllWithNoLimit", 33'366'667, 0, 4, 119}),
                         CaseName{});

TEST_F(CaptureThreadTest, APulledStickIsWaitedForAndCapturedAgainOnceBack) {
    start(smallStick());
    ASSERT_TRUE(waitForState(CaptureState::Kind::Capturing));
    step();
    stick->unplug();
    ASSERT_TRUE(waitForState(CaptureState::Kind::Waiting, Kind::Unplugged));
    // Tried again by the same path, and let go between the tries.
    ASSERT_TRUE(waitForState(CaptureState::Kind::Waiting, Kind::Missing));
    EXPECT_EQ(stick->openCount(), 0);
    EXPECT_EQ(stick->mappedCount(), 0);
    stick->showCamera(3);
    stick->plugIn();
    ASSERT_TRUE(waitForState(CaptureState::Kind::Capturing));
    step();

    const std::lock_guard lock(m_mutex);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(cameraOf(frames[0].jpeg), 1);
    EXPECT_EQ(cameraOf(frames[1].jpeg), 3);
    EXPECT_EQ(frames[1].width, 160u);
    EXPECT_EQ(frames[1].height, 120u);
    ASSERT_EQ(states.size(), 4u);
    EXPECT_EQ(states[1].reason,
              (CaptureFailure{Kind::Unplugged,
                              smallStick().path + " went away (VIDIOC_DQBUF: No such device)"}));
}

TEST_F(CaptureThreadTest, ShortFramesAreReportedByTheirCaptureTimesAndCounted) {
    start(smallStick());
    ASSERT_TRUE(waitForState(CaptureState::Kind::Capturing));
    step();
    stick->shortFrames(2);
    step();
    step();
    step();
    EXPECT_EQ(thread->dropped(), 2u);
    const std::lock_guard lock(m_mutex);
    ASSERT_EQ(frames.size(), 2u);
    ASSERT_EQ(dropped.size(), 2u);
    EXPECT_LT(frames[0].captureNs, dropped[0]);
    EXPECT_LT(dropped[0], dropped[1]);
    EXPECT_LT(dropped[1], frames[1].captureNs);
}

TEST_F(CaptureThreadTest, AStickThatStopsGivingFramesIsOpenedAnew) {
    CaptureThread::Options options = quick();
    options.silentAfter = 200ms;
    start(smallStick(), options);
    ASSERT_TRUE(waitForState(CaptureState::Kind::Capturing));
    ASSERT_TRUE(waitForState(CaptureState::Kind::Waiting, Kind::Silent));
    ASSERT_TRUE(waitForState(CaptureState::Kind::Capturing));
    step();
    const std::lock_guard lock(m_mutex);
    EXPECT_EQ(states[1].reason.description, smallStick().path + " gave no whole frame for 200 ms");
    EXPECT_EQ(frames.size(), 1u);
}

// Where the thread is when it is destroyed: the stick before it starts, and
// until when to wait.
struct StopCase {
    std::string name;
    std::function<void(fakes::FakeV4l2&)> prepare;
    std::function<bool(CaptureThreadTest&)> reached;
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class CaptureStop : public CaptureThreadTest, public testing::WithParamInterface<StopCase> {};

TEST_P(CaptureStop, DestructionReturnsAndNothingIsReportedAfter) {
    CaptureThread::Options options = quick();
    options.firstRetry = 30s;
    options.stopGrace = 100ms;
    start(smallStick(), options, GetParam().prepare);
    ASSERT_TRUE(GetParam().reached(*this));
    ASSERT_TRUE(destroy());
    const std::size_t before = reported();
    // A thread left inside the driver goes on once it lets go, and closes all.
    stick->release();
    EXPECT_TRUE(stick->waitUntilLetGo(5s));
    EXPECT_EQ(reported(), before);
}

INSTANTIATE_TEST_SUITE_P(
    CaptureThread, CaptureStop,
    testing::Values(
        StopCase{"WhileWaitingToTryAgain", [](fakes::FakeV4l2& stick) { stick.unplug(); },
                 [](CaptureThreadTest& test) {
                     return test.waitForState(CaptureState::Kind::Waiting, Kind::Missing);
                 }},
        StopCase{"WhileStreaming",
                 {},
                 [](CaptureThreadTest& test) {
                     return test.waitForState(CaptureState::Kind::Capturing);
                 }},
        StopCase{"WhileHeldInTheDriver",
                 [](fakes::FakeV4l2& stick) { stick.holdNext(VIDIOC_STREAMON); },
                 [](CaptureThreadTest& test) { return test.stick->waitUntilHeld(5s); }}),
    CaseName{});

}  // namespace
