// The cameras' pictures on the broker, as Home Assistant's image entity
// reads them: retained, a camera's first of its own after it came on at
// once, then at most one every so often; the capture's state beside them.

#include "brokerfixture.h"
#include "fakev4l2.h"
#include "rotationcontroller.h"
#include "videofeed.h"

namespace brokertest {
namespace {

JpegFrame picture(const char* bytes, std::int64_t capturedAtS) {
    JpegFrame frame;
    frame.bytes = std::make_shared<const std::string>(bytes);
    frame.captureNs = capturedAtS * 1'000'000'000;
    return frame;
}

class BrokerImages : public BridgeFixture {
protected:
    void SetUp() override {
        BridgeFixture::SetUp();
        // A stick that is not there: the pictures are handed in by the test.
        auto stick = std::make_shared<fakes::FakeV4l2>();
        stick->unplug();
        VideoFeed::Options options;
        options.device = "/dev/video0";
        feed = std::make_unique<VideoFeed>(options, service->rotation(), store, stick);
        beforeStart = [this](MqttBridge& started) {
            started.showVideo(*feed, VideoOffer{{QStringLiteral("A1"), QStringLiteral("A2")}, {}},
                              5000);
        };
    }
    void cameraOn(int unit) {
        RotationEvent on;
        on.kind = RotationEvent::Kind::CameraOn;
        on.camera = {'A', unit};
        emit service->rotation().happened(on);
    }
    // What a subscriber that comes now is given for the camera: the retained picture.
    std::string retained(int unit) {
        const std::string topic = topicOf(QStringLiteral("camera/A%1/image").arg(unit));
        support::Subscription& now = subscribe({topic});
        const auto last = waitForLast(now, topic, [](const support::MqttMessage&) { return true; });
        return last ? last->payload : "none";
    }

    FrameStore store;
    std::unique_ptr<VideoFeed> feed;
};

TEST_F(BrokerImages, ACamerasPictureIsRetainedFirstAtOnceThenAtMostEverySoOften) {
    connectBridge();
    support::Subscription& live = subscribe({topicOf(QStringLiteral("camera/A2/image"))});
    live.sync();
    cameraOn(2);
    emit feed->cameraFrame({'A', 2}, picture("two, first", 100));
    emit feed->cameraFrame({'A', 2}, picture("two, too soon", 102));
    emit feed->cameraFrame({'A', 2}, picture("two, five seconds on", 105));
    ASSERT_TRUE(waitFor(live, [](const Messages& all) { return all.size() == 2; }));
    // On again: its first picture goes at once, however soon.
    cameraOn(2);
    emit feed->cameraFrame({'A', 2}, picture("two, on again", 106));
    ASSERT_TRUE(waitFor(live, [](const Messages& all) { return all.size() == 3; }));
    std::vector<std::string> payloads;
    for (const support::MqttMessage& m : live.messages()) payloads.push_back(m.payload);
    EXPECT_EQ(payloads,
              (std::vector<std::string>{"two, first", "two, five seconds on", "two, on again"}));
    EXPECT_EQ(retained(2), "two, on again");
}

TEST_F(BrokerImages, TheCapturesStateIsRetainedBesideThem) {
    connectBridge();
    const std::string topic = topicOf(QStringLiteral("video"));
    support::Subscription& state = subscribe({topic});
    const auto last = waitForLast(state, topic, [](const support::MqttMessage& m) {
        return m.payload.rfind("waiting: ", 0) == 0;
    });
    ASSERT_TRUE(last) << state.describe();
}

}  // namespace
}  // namespace brokertest
