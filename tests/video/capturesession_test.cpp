// A capture session on the fake capture stick: what it refuses and how it
// says so, the format it chooses, the frames it drops, and the time each
// frame carries. Every refusal leaves the stick closed and unmapped.

#include "capturesession.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "casename.h"
#include "fakev4l2.h"

namespace {

using Kind = CaptureFailure::Kind;
using Stick = fakes::FakeV4l2::Stick;

const std::string kPath = Stick{}.path;

std::int64_t monotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

struct RefusalCase {
    std::string name;
    std::function<void(Stick&)> stick;
    std::function<void(fakes::FakeV4l2&)> act;
    std::string path;
    Kind kind;
    std::string text;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class SessionRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(SessionRefusal, SaysWhyAndLeavesNothingOpen) {
    const RefusalCase& row = GetParam();
    Stick config;
    if (row.stick) row.stick(config);
    fakes::FakeV4l2 stick(config);
    if (row.act) row.act(stick);
    CaptureSession session(stick);
    const auto failure = session.open({row.path.empty() ? kPath : row.path});
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, row.kind) << failure->description;
    EXPECT_EQ(failure->description, row.text);
    EXPECT_FALSE(session.isOpen());
    EXPECT_EQ(stick.openCount(), 0);
    EXPECT_EQ(stick.mappedCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Session, SessionRefusal,
    testing::Values(
        RefusalCase{"NothingAtThePath",
                    {},
                    {},
                    "/dev/v4l/by-id/usb-Other-video-index0",
                    Kind::Missing,
                    "/dev/v4l/by-id/usb-Other-video-index0: No such file or directory "
                    "(unplugged, or another name?)"},
        RefusalCase{"OpenRefusedBusy",
                    {},
                    [](auto& s) { s.refuseOpens(EBUSY); },
                    "",
                    Kind::Busy,
                    kPath + " is in use by another program (open: Device or resource busy)"},
        RefusalCase{
            "AnotherProgramStreams",
            {},
            [](auto& s) { s.takenByAnother(true); },
            "",
            Kind::Busy,
            kPath + " is in use by another program (VIDIOC_S_FMT: Device or resource busy)"},
        RefusalCase{"ARegularFile",
                    [](Stick& s) { s.mode = S_IFREG | 0644; },
                    {},
                    "",
                    Kind::NotADevice,
                    kPath + " is not a device node (a regular file)"},
        RefusalCase{"TheMetadataNode",
                    [](Stick& s) { s.capabilities = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING; },
                    {},
                    "",
                    Kind::NotCapture,
                    kPath + " (USB2.0 Video Capture) is not a video capture device: it is the "
                            "metadata node; the picture is on another /dev/videoN"},
        RefusalCase{"ReadOnlyNoStreaming",
                    [](Stick& s) { s.capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_READWRITE; },
                    {},
                    "",
                    Kind::NotCapture,
                    kPath + " (USB2.0 Video Capture) cannot stream, only be read"},
        RefusalCase{"NoneOfTheThreeFormats",
                    [](Stick& s) {
                        s.formats = {V4L2_PIX_FMT_GREY, V4L2_PIX_FMT_NV12};
                    },
                    {},
                    "",
                    Kind::NoFormat,
                    kPath + " offers GREY, NV12; the capture takes YUYV, UYVY or MJPEG"}),
    CaseName{});

TEST(Session, AnotherKindOfCharacterDeviceIsNeverOpened) {
    Stick config;
    config.major = 4;  // a serial port's
    fakes::FakeV4l2 stick(config);
    CaptureSession session(stick);
    EXPECT_EQ(session.open({kPath}),
              (CaptureFailure{Kind::NotCapture,
                              kPath + " is not a video device (character device 4:0)"}));
    EXPECT_EQ(stick.timesOpened(), 0);
}

// Refused for its permissions: the node's group is named, and whether this
// process is in it.
struct AccessCase {
    std::string name;
    std::function<std::optional<gid_t>()> group;
    std::function<std::string(const std::string& group)> tail;
};
void PrintTo(const AccessCase& c, std::ostream* os) { *os << c.name; }

std::optional<gid_t> aGroupNotOurs() {
    std::vector<gid_t> ours(static_cast<std::size_t>(getgroups(0, nullptr)) + 1);
    ours.resize(static_cast<std::size_t>(getgroups(static_cast<int>(ours.size()), ours.data())));
    ours.push_back(getegid());
    std::optional<gid_t> found;
    setgrent();
    while (const group* entry = getgrent()) {
        if (std::find(ours.begin(), ours.end(), entry->gr_gid) == ours.end()) {
            found = entry->gr_gid;
            break;
        }
    }
    endgrent();
    return found;
}

std::string userName() {
    const passwd* entry = getpwuid(geteuid());
    return entry ? entry->pw_name : "$USER";
}

class SessionAccess : public testing::TestWithParam<AccessCase> {};

TEST_P(SessionAccess, NamesTheGroupOfTheNode) {
    const std::optional<gid_t> gid = GetParam().group();
    if (!gid) GTEST_SKIP() << "this machine has no such group";
    Stick config;
    config.group = *gid;
    fakes::FakeV4l2 stick(config);
    stick.refuseOpens(EACCES);
    CaptureSession session(stick);
    const auto failure = session.open({kPath});
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, Kind::NoAccess);
    const group* entry = getgrgid(*gid);
    const std::string name = entry ? entry->gr_name : "number " + std::to_string(*gid);
    EXPECT_EQ(failure->description, kPath +
                                        ": Permission denied; the node (mode 0660) belongs to "
                                        "group " +
                                        name + GetParam().tail(name));
}

INSTANTIATE_TEST_SUITE_P(
    Session, SessionAccess,
    testing::Values(AccessCase{"OfAGroupThisUserIsIn", [] { return std::optional(getegid()); },
                               [](const std::string&) { return ", which this user is in"; }},
                    AccessCase{"OfAGroupThisUserIsNotIn", aGroupNotOurs,
                               [](const std::string& group) {
                                   return ", which this user is not in: sudo adduser " +
                                          userName() + " " + group + ", then log in again";
                               }},
                    AccessCase{"OfAGroupWithNoName", [] { return std::optional<gid_t>(4242424); },
                               [](const std::string& group) {
                                   return ", which this user is not in: sudo adduser " +
                                          userName() + " " + group + ", then log in again";
                               }}),
    CaseName{});

struct FormatCase {
    std::string name;
    std::vector<std::uint32_t> offered;
    std::uint32_t width, height;  // asked for
    std::uint32_t format;
    std::uint32_t gotWidth, gotHeight;
};
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class SessionFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(SessionFormat, IsChosenInOrderOfPreferenceAtTheSizeAskedFor) {
    const FormatCase& row = GetParam();
    Stick config;
    config.formats = row.offered;
    fakes::FakeV4l2 stick(config);
    CaptureSession session(stick);
    ASSERT_EQ(session.open({kPath, row.width, row.height}), std::nullopt);
    EXPECT_EQ(fourccText(session.format().pixelFormat), fourccText(row.format));
    EXPECT_EQ(session.format().width, row.gotWidth);
    EXPECT_EQ(session.format().height, row.gotHeight);
    EXPECT_EQ(session.format().pixelFormat, stick.format().pixelformat);
    EXPECT_TRUE(stick.streaming());
}

INSTANTIATE_TEST_SUITE_P(
    Session, SessionFormat,
    testing::Values(
        FormatCase{"YuyvFirst",
                   {V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_UYVY, V4L2_PIX_FMT_YUYV},
                   0,
                   0,
                   V4L2_PIX_FMT_YUYV,
                   720,
                   480},
        FormatCase{"UyvyBeforeMjpeg",
                   {V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_UYVY},
                   0,
                   0,
                   V4L2_PIX_FMT_UYVY,
                   720,
                   480},
        FormatCase{"MjpegAmongOthers",
                   {V4L2_PIX_FMT_NV12, V4L2_PIX_FMT_MJPEG},
                   0,
                   0,
                   V4L2_PIX_FMT_MJPEG,
                   720,
                   480},
        FormatCase{"TheSizeAskedFor", {V4L2_PIX_FMT_YUYV}, 640, 480, V4L2_PIX_FMT_YUYV, 640, 480},
        FormatCase{"ASizeItLacksIsTheDrivers",
                   {V4L2_PIX_FMT_YUYV},
                   1920,
                   1080,
                   V4L2_PIX_FMT_YUYV,
                   720,
                   480}),
    CaseName{});

TEST(Session, KeepsTheSizeTheDeviceHasWhenNoneIsAskedFor) {
    Stick config;
    config.sizes = {{720, 576}, {720, 480}};
    fakes::FakeV4l2 stick(config);
    CaptureSession session(stick);
    ASSERT_EQ(session.open({kPath, 720, 480}), std::nullopt);
    session.close();
    // The size set last stays the device's, as a driver keeps it.
    ASSERT_EQ(session.open({kPath}), std::nullopt);
    EXPECT_EQ(session.format().width, 720u);
    EXPECT_EQ(session.format().height, 480u);
}

// Each of the formats' short and damaged frames.
class SessionFrames : public testing::TestWithParam<std::uint32_t> {
protected:
    void SetUp() override {
        Stick config;
        config.formats = {GetParam()};
        config.sizes = {{160, 120}};
        stick.emplace(config);
        session.emplace(*stick);
        ASSERT_EQ(session->open({kPath}), std::nullopt);
    }
    CaptureSession::Step nextFrame() {
        stick->advance(Stick{}.frameNs);
        return session->next(1000);
    }

    std::optional<fakes::FakeV4l2> stick;
    std::optional<CaptureSession> session;
};

TEST_P(SessionFrames, ShortAndFlaggedFramesAreDroppedAndCounted) {
    stick->shortFrames(1);
    const CaptureSession::Step shortOne = nextFrame();
    EXPECT_EQ(shortOne.kind, CaptureSession::Step::Kind::Nothing);
    stick->errorFrames(1);
    const CaptureSession::Step flagged = nextFrame();
    EXPECT_EQ(flagged.kind, CaptureSession::Step::Kind::Nothing);
    const CaptureSession::Step whole = nextFrame();
    // Each drop by its capture time, for the count of the camera it was.
    ASSERT_EQ(shortOne.droppedNs.size(), 1u);
    ASSERT_EQ(flagged.droppedNs.size(), 1u);
    EXPECT_LT(shortOne.droppedNs[0], flagged.droppedNs[0]);
    EXPECT_LT(flagged.droppedNs[0], whole.frame.captureNs);
    EXPECT_TRUE(whole.droppedNs.empty());
    ASSERT_EQ(whole.kind, CaptureSession::Step::Kind::Frame);
    const std::vector<std::uint8_t> expected = stick->frameOf(1);
    EXPECT_EQ(std::vector<std::uint8_t>(whole.frame.bytes.begin(), whole.frame.bytes.end()),
              expected);
    EXPECT_EQ(session->dropped(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Session, SessionFrames,
                         testing::Values(V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_UYVY, V4L2_PIX_FMT_MJPEG),
                         [](const auto& row) { return fourccText(row.param); });

TEST(Session, AFrameCarriesItsBuffersTimestamp) {
    fakes::FakeV4l2 stick;
    CaptureSession session(stick);
    ASSERT_EQ(session.open({kPath}), std::nullopt);
    stick.advance(Stick{}.frameNs);
    const CaptureSession::Step step = session.next(1000);
    ASSERT_EQ(step.kind, CaptureSession::Step::Kind::Frame);
    // The moment the frame fell due, to the microsecond a timeval holds.
    EXPECT_EQ(step.frame.captureNs, stick.now() / 1000 * 1000);
}

TEST(Session, AFrameStampedByAnotherClockTakesTheMomentItIsDequeued) {
    Stick config;
    config.monotonic = false;
    fakes::FakeV4l2 stick(config);
    CaptureSession session(stick);
    ASSERT_EQ(session.open({kPath}), std::nullopt);
    stick.advance(config.frameNs);
    const std::int64_t before = monotonicNow();
    const CaptureSession::Step step = session.next(1000);
    const std::int64_t after = monotonicNow();
    ASSERT_EQ(step.kind, CaptureSession::Step::Kind::Frame);
    EXPECT_GE(step.frame.captureNs, before);
    EXPECT_LE(step.frame.captureNs, after);
}

TEST(Session, AStickPulledOutEndsTheStreamAndIsMissingUntilItIsBack) {
    fakes::FakeV4l2 stick;
    CaptureSession session(stick);
    ASSERT_EQ(session.open({kPath}), std::nullopt);
    stick.unplug();
    const CaptureSession::Step step = session.next(1000);
    ASSERT_EQ(step.kind, CaptureSession::Step::Kind::Failed);
    EXPECT_EQ(step.failure, (CaptureFailure{Kind::Unplugged,
                                            kPath + " went away (VIDIOC_DQBUF: No such device)"}));
    session.close();
    EXPECT_EQ(stick.openCount(), 0);
    EXPECT_EQ(stick.mappedCount(), 0);
    EXPECT_EQ(session.open({kPath}).value_or(CaptureFailure{}).kind, Kind::Missing);
    stick.plugIn();
    EXPECT_EQ(session.open({kPath}), std::nullopt);
}

}  // namespace
