// The video as the service runs it, on a fake capture stick whose clock the
// test moves: the stick's frames reach the receiver's pictures at once and a
// camera's once the wire after them is heard, only while that camera alone
// was on and settled; the cameras follow the rotation's plan.

#include "videofeed.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <QTest>

#include "fakecounter.h"
#include "fakev4l2.h"
#include "recordingport.h"
#include "rotationcontroller.h"
#include "testpattern.h"
#include "tolvar/controlcm.h"

namespace videofeedtest {

constexpr std::int64_t kMs = 1'000'000;

// The camera a JPEG shows, as the test pattern reads back after decoding; 0 for none.
int cameraIn(const std::string& jpeg) {
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(jpeg.data());
    int camera = 0;
    if (tjDecompressHeader3(handle, bytes, jpeg.size(), &width, &height, &subsampling,
                            &colourspace) == 0) {
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
        if (tjDecompress2(handle, bytes, jpeg.size(), rgb.data(), width, 0, height, TJPF_RGB, 0) ==
            0)
            camera = fakes::cameraInPicture(rgb.data(), width, height);
    }
    tjDestroy(handle);
    return camera;
}

// A small picture: whose frames they are is what is tested, not their size,
// and a sanitized build pays for every pixel the capture and the test touch.
fakes::CaptureStick smallStick() {
    fakes::CaptureStick stick;
    stick.sizes = {{160, 120}};
    return stick;
}

class VideoFeedTest : public testing::Test {
protected:
    void SetUp() override {
        rotation.setHouseCode(QStringLiteral("A"));
        rotation.setUnitTexts(QStringLiteral("1"), QStringLiteral("3"));
        stick->advance(1'000'000 * kMs);
        VideoFeed::Options options;
        options.device = fakes::CaptureStick{}.path;
        options.fps = 10;
        options.clockNs = [stick = stick] { return stick->now(); };
        feed = std::make_unique<VideoFeed>(options, rotation, store, stick);
        QObject::connect(feed.get(), &VideoFeed::cameraFrame,
                         [this](const x10::UnitCode& camera, const JpegFrame& frame) {
                             judged.push_back(camera.text() + " shows " +
                                              std::to_string(cameraIn(*frame.bytes)));
                         });
        ASSERT_TRUE(QTest::qWaitFor([this] { return feed->state() == "capturing"; }, 5000))
            << feed->state().toStdString();
    }
    void TearDown() override { feed.reset(); }

    // As the rotation tells it: a camera's On or Off on the wire from now,
    // its frames 80 ms and the pause after them to 640 ms.
    void command(int unit, bool on) {
        RotationEvent event;
        event.kind = on ? RotationEvent::Kind::CameraOn : RotationEvent::Kind::CameraOff;
        event.camera = {'A', unit};
        event.wire = {stick->now(), stick->now() + 640 * kMs, stick->now() + 80 * kMs};
        if (on) stick->showCamera(unit);
        emit rotation.happened(event);
    }
    // The stick's clock moves on by `ms`, a frame at a time, each taken by the capture.
    void run(int ms) {
        for (int t = 0; t < ms; t += 33) {
            stick->advance(33 * kMs);
            ASSERT_TRUE(stick->waitUntilAllQueued(std::chrono::seconds(5)));
        }
        QTest::qWait(300);  // the judge's turn, and the main thread's
    }

    fakes::FakeCounter counter{0, 625};
    fakes::RecordingPort port{counter};
    tolvar::controlcm engine{port, counter};
    Transmitter transmitter{engine};
    RotationController rotation{transmitter};
    std::shared_ptr<fakes::FakeV4l2> stick = std::make_shared<fakes::FakeV4l2>(smallStick());
    FrameStore store;
    std::unique_ptr<VideoFeed> feed;
    std::vector<std::string> judged;
};

TEST_F(VideoFeedTest, ACamerasPicturesAreItsOwnOnceSettled) {
    EXPECT_EQ(store.cameras().size(), 3u) << "the range's cameras";
    command(2, true);
    run(3000);
    EXPECT_TRUE(store.latest(FrameSource{}).has_value()) << "the receiver's at once";
    ASSERT_TRUE(store.latest(FrameSource{x10::UnitCode{'A', 2}}));
    EXPECT_EQ(cameraIn(*store.latest(FrameSource{x10::UnitCode{'A', 2}})->bytes), 2);
    EXPECT_TRUE(store.cameras()[1].on);
    command(2, false);
    command(3, true);
    run(3000);
    ASSERT_FALSE(judged.empty());
    // Every frame judged a camera's shows that camera, none from the settle or the cut.
    for (const std::string& line : judged)
        EXPECT_TRUE(line == "A2 shows 2" || line == "A3 shows 3") << line;
    EXPECT_NE(std::find(judged.begin(), judged.end(), "A3 shows 3"), judged.end());
    // At 10 frames a second, 3 s with 0.8 s of settle and 0.08 s of frames: about 20 each.
    EXPECT_GT(store.cameras()[1].kept, 5);
}

TEST_F(VideoFeedTest, ShortFramesCountAgainstTheCameraThatWasOn) {
    command(2, true);
    run(1500);
    stick->shortFrames(3);
    run(2000);
    EXPECT_EQ(feed->dropped(), 3u);
    const std::vector<CameraPictures> cameras = store.cameras();
    EXPECT_EQ(cameras[1].dropped, 3);
    EXPECT_EQ(cameras[0].dropped + cameras[2].dropped, 0);
}

TEST_F(VideoFeedTest, TheCamerasFollowThePlan) {
    rotation.setUnitTexts(QStringLiteral("2"), QStringLiteral("6"));
    rotation.setAlertCameras({9});
    std::vector<std::string> codes;
    for (const CameraPictures& camera : store.cameras()) codes.push_back(camera.camera.text());
    EXPECT_EQ(codes, (std::vector<std::string>{"A2", "A3", "A4", "A5", "A6", "A9"}));
}

TEST_F(VideoFeedTest, APulledStickIsAStateAndComesBack) {
    stick->unplug();
    ASSERT_TRUE(QTest::qWaitFor([this] { return feed->state().startsWith("waiting: "); }, 5000));
    stick->plugIn();
    EXPECT_TRUE(QTest::qWaitFor([this] { return feed->state() == "capturing"; }, 10000))
        << feed->state().toStdString();
}

}  // namespace videofeedtest
