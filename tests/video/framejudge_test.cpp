// Frames between the capture and the pictures served: the receiver's at
// once, a camera's only once the wire after it has been heard, and then
// only its own.

#include "framejudge.h"

#include <gtest/gtest.h>

namespace framejudgetest {

constexpr std::int64_t kMs = 1'000'000;
const x10::UnitCode kA1{'A', 1};
const x10::UnitCode kA2{'A', 2};

JpegFrame captured(std::int64_t atMs, const char* what) {
    JpegFrame frame;
    frame.captureNs = atMs * kMs;
    frame.bytes = std::make_shared<const std::string>(what);
    return frame;
}

std::string bytesOf(const std::optional<JpegFrame>& frame) {
    return frame ? *frame->bytes : std::string("none");
}

class FrameJudgeTest : public testing::Test {
protected:
    void SetUp() override { store.setCameras({kA1, kA2}); }

    FrameStore store;
    std::vector<std::string> heard;
    FrameJudge judge{store, FrameOwners(800 * kMs),
                     [this](const x10::UnitCode& camera, const JpegFrame& frame) {
                         heard.push_back(camera.text() + " " + *frame.bytes);
                     }};
};

TEST_F(FrameJudgeTest, AFrameIsTheReceiversAtOnceAndItsCamerasOnceTheWireIsHeard) {
    // A1's On from 0 to 640 ms, settled from 1440 ms.
    judge.cameraOn(kA1, {0, 640 * kMs});
    judge.frame(captured(1000, "settling"), 1000 * kMs);
    judge.frame(captured(1500, "one"), 1500 * kMs);
    EXPECT_EQ(bytesOf(store.latest(FrameSource{})), "one");
    EXPECT_EQ(bytesOf(store.latest(FrameSource{kA1})), "none") << "judged too soon";
    judge.judge(2499 * kMs);
    EXPECT_EQ(bytesOf(store.latest(FrameSource{kA1})), "none");
    judge.judge(2501 * kMs);
    EXPECT_EQ(bytesOf(store.latest(FrameSource{kA1})), "one");
    EXPECT_EQ(heard, (std::vector<std::string>{"A1 one"}));
    EXPECT_EQ(judge.waiting(), 0u);
}

// The Off heard late still takes the frames captured while it was on the
// wire away from the camera: they waited for it.
TEST_F(FrameJudgeTest, AFrameWaitsForTheOffThatBeganBeforeIt) {
    judge.cameraOn(kA1, {0, 640 * kMs});
    judge.frame(captured(2000, "one"), 2000 * kMs);
    judge.frame(captured(3100, "cut"), 3100 * kMs);
    // The Off began at 3000 ms; it is heard at its end and a hop later.
    judge.cameraOff(kA1, {3000 * kMs, 3640 * kMs});
    judge.cameraOn(kA2, {4140 * kMs, 4780 * kMs});
    judge.frame(captured(5600, "two"), 5600 * kMs);
    judge.judge(7000 * kMs);
    EXPECT_EQ(heard, (std::vector<std::string>{"A1 one", "A2 two"}));
    EXPECT_EQ(store.cameras()[0].kept, 1);
}

// A frame dropped damaged counts against the camera it would have been, and
// against none when it would have been no camera's.
TEST_F(FrameJudgeTest, ADroppedFrameCountsAgainstTheCameraItWouldHaveBeen) {
    judge.cameraOn(kA1, {0, 640 * kMs});
    judge.dropped(1000 * kMs, 1000 * kMs);  // settling: no camera's
    judge.dropped(1500 * kMs, 1500 * kMs);  // A1's
    EXPECT_EQ(store.cameras()[0].dropped, 0) << "judged too soon";
    judge.frame(captured(1600, "one"), 1600 * kMs);
    judge.cameraOff(kA1, {3000 * kMs, 3640 * kMs});
    judge.dropped(3100 * kMs, 3100 * kMs);  // the Off on the wire
    judge.judge(5000 * kMs);
    const std::vector<CameraPictures> cameras = store.cameras();
    EXPECT_EQ(cameras[0].dropped, 1);
    EXPECT_EQ(cameras[0].kept, 1);
    EXPECT_EQ(cameras[1].dropped, 0);
}

TEST_F(FrameJudgeTest, FramesAreJudgedInTheOrderTheyWereCaptured) {
    judge.cameraOn(kA1, {0, 640 * kMs});
    judge.frame(captured(2100, "later"), 2100 * kMs);
    judge.frame(captured(2000, "earlier"), 2100 * kMs);
    judge.judge(4000 * kMs);
    EXPECT_EQ(heard, (std::vector<std::string>{"A1 earlier", "A1 later"}));
    EXPECT_EQ(bytesOf(store.latest(FrameSource{kA1})), "later");
}

}  // namespace framejudgetest
