// A camera's picture over the bus: Snapshot reads the pictures the video
// has, and Video says whether it captures.

#include <QDBusMessage>

#include "busfixture.h"
#include "framestore.h"

namespace {

class BusSnapshot : public BusFixture {
protected:
    void SetUp() override {
        BusFixture::SetUp();
        store.setCameras({{'A', 1}, {'A', 2}, {'A', 3}, {'A', 4}});
    }
    FrameStore store;
};

TEST_F(BusSnapshot, GivesACamerasPictureOrSaysWhyNot) {
    EXPECT_EQ(property("Video").toString(), "off");
    EXPECT_EQ(errorOf(rotationCall(QStringLiteral("Snapshot"), {QVariant::fromValue(short(2))})),
              kNotPossible +
                  "Nothing captures the cameras' video: give rotavued.conf a [video] section.");

    service->busObject().setVideo(QStringLiteral("capturing"), &store);
    EXPECT_EQ(property("Video").toString(), "capturing");
    JpegFrame frame;
    frame.bytes = std::make_shared<const std::string>("\xff\xd8 two \xff\xd9");
    store.putCamera({'A', 2}, frame);

    const QDBusMessage two =
        rotationCall(QStringLiteral("Snapshot"), {QVariant::fromValue(short(2))});
    ASSERT_EQ(errorOf(two), "");
    EXPECT_EQ(two.arguments().value(0).toByteArray(), QByteArray("\xff\xd8 two \xff\xd9"));
    EXPECT_EQ(errorOf(rotationCall(QStringLiteral("Snapshot"), {QVariant::fromValue(short(3))})),
              kNotPossible +
                  "A3 has no picture yet: it has not been on long enough since the video started.");
    EXPECT_EQ(errorOf(rotationCall(QStringLiteral("Snapshot"), {QVariant::fromValue(short(9))})),
              kBadArgumentError + "A9 is not one of the cameras.");
}

}  // namespace
