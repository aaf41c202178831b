// [video] by itself: the values a section gives and the defaults of those it
// leaves out, a camera's own settle, and the line at fault with what is
// accepted there. Nothing here opens the device: it is only named.

#include "videosection.h"

#include <gtest/gtest.h>

#include "casename.h"

namespace {

ConfSection videoSectionOf(const char* body) {
    const ConfSections read =
        readConfSections(QStringLiteral("[video]\n") + QString::fromUtf8(body));
    EXPECT_FALSE(read.fault) << read.fault->what.toStdString();
    const ConfSection* section = read.section(QStringLiteral("video"));
    return section ? *section : ConfSection{};
}

struct VideoCase {
    std::string name;
    const char* body;  // the section's lines, after [video] on line 1
    const char* read;  // as summary() writes the config
};
void PrintTo(const VideoCase& c, std::ostream* os) { *os << c.name; }

// Every value in ms where it is a time, a camera's own settle with its line.
std::string summary(const VideoConfig& v) {
    std::string text = v.device.toStdString() + ", " + std::to_string(v.width) + 'x' +
                       std::to_string(v.height) + ", fps " + std::to_string(v.fps) + ", settle " +
                       std::to_string(v.settleMs) + ", quality " + std::to_string(v.quality) +
                       ", keepalive " + std::to_string(v.keepaliveMs) + ", publish_every " +
                       std::to_string(v.publishEveryMs);
    for (const CameraSettle& own : v.cameraSettles)
        text += ", " + own.camera.text() + ' ' + std::to_string(own.settleMs) + " (line " +
                std::to_string(own.line) + ')';
    return text;
}

class VideoSectionReads : public testing::TestWithParam<VideoCase> {};

TEST_P(VideoSectionReads, EveryValueAndTheDefaultsOfTheRest) {
    const VideoCase& c = GetParam();
    VideoConfig v;
    const auto fault = readVideoSection(videoSectionOf(c.body), v);
    ASSERT_FALSE(fault) << fault->what.toStdString();
    EXPECT_EQ(summary(v), c.read);
}

const VideoCase kVideoReads[] = {
    {"TheDeviceAloneKeepsTheDefaults", "device = /dev/video0\n",
     "/dev/video0, 0x0, fps 10, settle 800, quality 80, keepalive 5000, publish_every 5000"},
    {"EveryKeyAtTheEndsOfItsRange",
     "device = /dev/v4l/by-id/usb-capture-video-index0\nsize = 4096x16\nfps = 30\nsettle = 0\n"
     "quality = 1\nkeepalive = 60\npublish_every = 3600\n",
     "/dev/v4l/by-id/usb-capture-video-index0, 4096x16, fps 30, settle 0, quality 1, keepalive "
     "60000, publish_every 3600000"},
    {"OtherEndsAndFractionsOfSeconds",
     "device = /dev/video1\nsize = 16x4096\nfps = 1\nsettle = 10\nquality = 100\n"
     "keepalive = 1.5\npublish_every = 1\n",
     "/dev/video1, 16x4096, fps 1, settle 10000, quality 100, keepalive 1500, publish_every 1000"},
    // A unit code in either case, as everywhere else; a settle of 0 trusts
    // the picture as soon as the On has ended.
    {"CamerasOwnSettles", "device = /dev/video0\nsettle = 0.5\nA3.settle = 1.5\nb12.settle = 0\n",
     "/dev/video0, 0x0, fps 10, settle 500, quality 80, keepalive 5000, publish_every 5000, A3 "
     "1500 (line 4), B12 0 (line 5)"},
};
INSTANTIATE_TEST_SUITE_P(Sections, VideoSectionReads, testing::ValuesIn(kVideoReads), CaseName());

TEST(VideoSection, ACamerasSettleIsItsOwnElseTheCommonOne) {
    VideoConfig v;
    ASSERT_FALSE(readVideoSection(
        videoSectionOf("device = /dev/video0\nsettle = 0.5\nA3.settle = 1.5\n"), v));
    EXPECT_EQ(v.settleMsOf({'A', 3}), 1500);
    EXPECT_EQ(v.settleMsOf({'A', 4}), 500);
    EXPECT_EQ(v.settleMsOf({'B', 3}), 500);
}

struct VideoFault {
    std::string name;
    const char* body;
    int line;
    const char* what;  // the whole message
};
void PrintTo(const VideoFault& c, std::ostream* os) { *os << c.name; }

class VideoSectionFaults : public testing::TestWithParam<VideoFault> {};

TEST_P(VideoSectionFaults, NameTheLineAndWhatIsAccepted) {
    const VideoFault& c = GetParam();
    VideoConfig v;
    const auto fault = readVideoSection(videoSectionOf(c.body), v);
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->line, c.line);
    EXPECT_EQ(fault->what.toStdString(), c.what);
}

#define DEVICE "device = /dev/video0\n"
#define SIZES "give width x height in pixels, such as 720x480, each even and from 16 to 4096"

const VideoFault kVideoFaults[] = {
    // Without it there is nothing to capture: the section's own line.
    {"NoDevice", "fps = 10\n", 1,
     "[video]: give device = the capture device, such as /dev/video0 or a /dev/v4l/by-id/ link"},
    {"DeviceRelative", "device = video0\n", 2,
     "device = video0: give the capture device's absolute path, such as /dev/video0 or a "
     "/dev/v4l/by-id/ link"},
    {"SizeOddWidth", DEVICE "size = 721x480\n", 3, "size = 721x480: " SIZES},
    {"SizeOddHeight", DEVICE "size = 720x481\n", 3, "size = 720x481: " SIZES},
    {"SizeTooSmall", DEVICE "size = 14x480\n", 3, "size = 14x480: " SIZES},
    {"SizeTooLarge", DEVICE "size = 720x4098\n", 3, "size = 720x4098: " SIZES},
    {"SizeOneNumber", DEVICE "size = 720\n", 3, "size = 720: " SIZES},
    {"FpsZero", DEVICE "fps = 0\n", 3, "fps = 0: give frames per second from 1 to 30"},
    {"Fps31", DEVICE "fps = 31\n", 3, "fps = 31: give frames per second from 1 to 30"},
    {"FpsAFraction", DEVICE "fps = 7.5\n", 3, "fps = 7.5: give frames per second from 1 to 30"},
    {"SettleAbove10", DEVICE "settle = 10.5\n", 3, "settle = 10.5: give seconds from 0 to 10"},
    {"SettleNegative", DEVICE "settle = -0.1\n", 3, "settle = -0.1: give seconds from 0 to 10"},
    // Not rounded down to 0: what is given is in range or refused.
    {"SettleBelowAMillisecond", DEVICE "settle = 0.0004\n", 3,
     "settle = 0.0004: give seconds from 0 to 10"},
    {"SettleWithAUnit", DEVICE "settle = 0.8s\n", 3, "settle = 0.8s: give seconds from 0 to 10"},
    {"QualityZero", DEVICE "quality = 0\n", 3, "quality = 0: give a JPEG quality from 1 to 100"},
    {"Quality101", DEVICE "quality = 101\n", 3, "quality = 101: give a JPEG quality from 1 to 100"},
    // Not rounded up into range either.
    {"KeepaliveUnderASecond", DEVICE "keepalive = 0.9996\n", 3,
     "keepalive = 0.9996: give seconds from 1 to 60"},
    {"Keepalive61", DEVICE "keepalive = 61\n", 3, "keepalive = 61: give seconds from 1 to 60"},
    {"PublishEveryZero", DEVICE "publish_every = 0\n", 3,
     "publish_every = 0: give seconds from 1 to 3600"},
    {"PublishEvery3601", DEVICE "publish_every = 3601\n", 3,
     "publish_every = 3601: give seconds from 1 to 3600"},
    {"NotAKey", DEVICE "colour = red\n", 3,
     "colour: not a key of [video]; the keys are device, size, fps, settle, quality, keepalive, "
     "publish_every, and a camera's own settle such as A3.settle"},
    {"NotASettleOfACamera", DEVICE "A3.quality = 50\n", 3,
     "A3.quality: not a key of [video]; the keys are device, size, fps, settle, quality, "
     "keepalive, publish_every, and a camera's own settle such as A3.settle"},
    {"SettleOfNoUnit", DEVICE "Q3.settle = 1\n", 3,
     "Q3.settle: Q3 is not a unit; give a house letter A to P and a unit 1 to 16, such as "
     "A3.settle"},
    {"SettleOfUnitWithALeadingZero", DEVICE "A03.settle = 1\n", 3,
     "A03.settle: A03 is not a unit; give a house letter A to P and a unit 1 to 16, such as "
     "A3.settle"},
    {"CamerasSettleAbove10", DEVICE "A3.settle = 11\n", 3,
     "A3.settle = 11: give seconds from 0 to 10"},
    {"CamerasSettleInTwoCases", DEVICE "A3.settle = 1\na3.settle = 2\n", 4,
     "a3.settle: given again (first on line 3)"},
};
#undef DEVICE
#undef SIZES
INSTANTIATE_TEST_SUITE_P(Sections, VideoSectionFaults, testing::ValuesIn(kVideoFaults), CaseName());

}  // namespace
