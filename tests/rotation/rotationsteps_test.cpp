// The rotation's steps read directly (stepsfixture.h): the designed Off and
// On, the Offs a camera on beside the designed one needs, a failed step sent
// again, and why each camera came on.

#include <cerrno>
#include <functional>

#include "casename.h"
#include "stepsfixture.h"

namespace stepstest {

using rotationtest::StepsFixture;
using rotationtest::Texts;

TEST_F(StepsFixture, SwitchTheCameraOffThenTheNextOnHalfASecondLater) {
    begin();
    ASSERT_TRUE(run(16500));
    EXPECT_EQ(timeline, (Texts{"5000 A3 off", "5500 A1 on", "10500 A1 off", "11000 A2 on",
                               "16000 A2 off", "16500 A3 on"}));
    EXPECT_EQ(switchedOn, (Texts{"A1 after  for rotation", "A2 after A1 for rotation",
                                 "A3 after A2 for rotation"}));
    EXPECT_EQ(steps.upcomingUnit(), 1);
}

// A camera's seconds are its own on screen: they count once its On is
// heard, however long the wire took.
TEST_F(StepsFixture, TheSecondsCountFromTheEndOfTheOn) {
    begin();
    ASSERT_TRUE(run(5400));
    port.holdNextLineChange();
    ASSERT_TRUE(clock.ringNext(t0 + 5500));  // A1 on goes out, and is held there
    ASSERT_TRUE(port.waitUntilHeld());
    clock.setNow(t0 + 6140);
    port.release();
    ASSERT_TRUE(settle());
    EXPECT_EQ(steps.switchOffDueMs() - t0, 11140);
    ASSERT_TRUE(runUntil(11640));
    EXPECT_EQ(timelineFrom(6000), (Texts{"6140 A1 on", "11140 A1 off", "11640 A2 on"}));
}

// What the switch-off sends when the camera on is not the designed one.
struct OffsCase {
    const char* name;
    std::function<void(StepsFixture&)> before;  // from the test's start
    qint64 from;                                // the timeline from here
    qint64 until;
    Texts timeline;
};

void PrintTo(const OffsCase& c, std::ostream* os) { *os << c.name; }

class Offs : public StepsFixture, public testing::WithParamInterface<OffsCase> {};

TEST_P(Offs, SwitchOffTheCameraOnBesideTheDesignedOne) {
    const OffsCase& c = GetParam();
    c.before(*this);
    ASSERT_TRUE(runUntil(c.until));
    EXPECT_EQ(timelineFrom(c.from), c.timeline);
}

INSTANTIATE_TEST_SUITE_P(Steps, Offs,
                         testing::Values(
                             // The first switch-off is as designed, and the one left on goes too.
                             OffsCase{"ACameraLeftOnBeforeTheFirstStep",
                                      [](StepsFixture& f) {
                                          ASSERT_EQ(
                                              f.transmitter.request(
                                                  {x10::UnitCommand{'A', 2, x10::Command::On, 0}},
                                                  {}, false),
                                              "");
                                          ASSERT_TRUE(f.settle());
                                          f.begin();
                                      },
                                      0,
                                      5500,
                                      {"0 A2 on", "5000 A3 off", "5000 A2 off", "5500 A1 on"}},
                             // The designed camera's Off went out already: only the one on goes.
                             OffsCase{"AnAlertsCameraOn",
                                      [](StepsFixture& f) {
                                          f.begin();
                                          ASSERT_TRUE(f.runUntil(7000));
                                          f.steps.showFor(9);
                                          ASSERT_TRUE(f.runUntil(8000));
                                          f.steps.endShowing();
                                          f.steps.arm();
                                      },
                                      7000,
                                      13500,
                                      {"7000 A1 off", "7500 A9 on", "13000 A9 off", "13500 A2 on"}},
                             // The rotation moved to house A while its camera of house B is on.
                             OffsCase{"TheCameraOfTheHouseTheRotationLeft",
                                      [](StepsFixture& f) {
                                          f.plan.setHouseCode(QStringLiteral("B"));
                                          f.transmitter.setCameras(f.plan.cameras(), true);
                                          f.begin();
                                          ASSERT_TRUE(f.runUntil(7000));
                                          f.plan.setHouseCode(QStringLiteral("A"));
                                          f.transmitter.setCameras(f.plan.cameras(), true);
                                      },
                                      7000,
                                      11000,
                                      {"10500 A1 off", "10500 B1 off", "11000 A2 on"}}),
                         CaseName());

// A step that failed on the wire goes out again once the port is back, and
// the rotation goes on from it as it would have.
struct FailedCase {
    const char* name;
    qint64 failAt;  // the step due then fails
    bool paused;    // a Next taken then, while paused
    Texts timeline;
    Texts switchedOn;
    bool armed;  // the camera on gets its seconds
};

void PrintTo(const FailedCase& c, std::ostream* os) { *os << c.name; }

class Failed : public StepsFixture, public testing::WithParamInterface<FailedCase> {};

TEST_P(Failed, IsSentAgainOnceThePortIsBack) {
    const FailedCase& c = GetParam();
    begin();
    ASSERT_TRUE(runUntil(c.failAt - 1));
    // The first pulse fails: a pulled adapter takes no part of the frame.
    port.failOn("setDTREnable", EIO, "/dev/ttyUSB1: Input/output error");
    if (c.paused) {
        ASSERT_TRUE(runUntil(c.failAt));
        steps.setRunning(false);
        steps.take(true, QStringLiteral("next"));
    }
    ASSERT_TRUE(runUntil(c.failAt + 10000));
    EXPECT_FALSE(steps.busy());
    ASSERT_TRUE(holdPort());
    ASSERT_TRUE(steps.resendFailed());
    EXPECT_FALSE(steps.resendFailed()) << "sent once";
    ASSERT_TRUE(run(500));
    EXPECT_EQ(timelineFrom(c.failAt), c.timeline);
    EXPECT_EQ(switchedOn, c.switchedOn);
    EXPECT_EQ(clock.isActive("Timer1"), c.armed);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, Failed,
    testing::Values(
        FailedCase{"ASwitchOff",
                   5000,
                   false,
                   {"15000 A3 off", "15500 A1 on"},
                   {"A1 after  for rotation"},
                   true},
        FailedCase{"ASwitchOn", 5500, false, {"15500 A1 on"}, {"A1 after  for rotation"}, true},
        // Still a Next, and still paused once it has been sent.
        FailedCase{"ANextWhilePaused",
                   7000,
                   true,
                   {"17000 A1 off", "17500 A2 on"},
                   {"A1 after  for rotation", "A2 after A1 for next"},
                   false}),
    CaseName());

struct TakeCase {
    const char* name;
    bool running;
    Texts timeline;  // from the take at 7000, until 20000
};

void PrintTo(const TakeCase& c, std::ostream* os) { *os << c.name; }

class Take : public StepsFixture, public testing::WithParamInterface<TakeCase> {};

// A Next: the camera on off now, the next on half a second later.
TEST_P(Take, SwitchesToTheNextCameraNow) {
    const TakeCase& c = GetParam();
    begin();
    ASSERT_TRUE(runUntil(7000));
    steps.setRunning(c.running);
    steps.take(!c.running, QStringLiteral("next"));
    ASSERT_TRUE(runUntil(20000));
    EXPECT_EQ(timelineFrom(7000), c.timeline);
    ASSERT_GE(switchedOn.size(), 2u);
    EXPECT_EQ(switchedOn[1], "A2 after A1 for next");
}

INSTANTIATE_TEST_SUITE_P(Steps, Take,
                         testing::Values(TakeCase{"WhileRunningTheNextCameraGetsItsSeconds",
                                                  true,
                                                  {"7000 A1 off", "7500 A2 on", "12500 A2 off",
                                                   "13000 A3 on", "18000 A3 off", "18500 A1 on"}},
                                         TakeCase{"WhilePausedItStaysOnTheNextCamera",
                                                  false,
                                                  {"7000 A1 off", "7500 A2 on"}}),
                         CaseName());

// Why each camera came on, and the one before it, as the steps report it
// and as they keep it for the screen.
struct ReasonCase {
    const char* name;
    std::function<void(StepsFixture&)> act;  // at 7000, A1 on since 5500
    Texts switchedOn;                        // after "A1 after  for rotation"
    const char* onScreen;
};

void PrintTo(const ReasonCase& c, std::ostream* os) { *os << c.name; }

class Reasons : public StepsFixture, public testing::WithParamInterface<ReasonCase> {};

TEST_P(Reasons, GoWithEachSwitchOn) {
    const ReasonCase& c = GetParam();
    begin();
    ASSERT_TRUE(runUntil(7000));
    c.act(*this);
    ASSERT_TRUE(run(1000));
    Texts expected{"A1 after  for rotation"};
    expected.insert(expected.end(), c.switchedOn.begin(), c.switchedOn.end());
    EXPECT_EQ(switchedOn, expected);
    EXPECT_EQ(steps.reasonOnScreen().toStdString(), c.onScreen);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, Reasons,
    testing::Values(
        ReasonCase{"ANext",
                   [](StepsFixture& f) { f.steps.take(false, QStringLiteral("next")); },
                   {"A2 after A1 for next"},
                   "next"},
        ReasonCase{"AShow",
                   [](StepsFixture& f) {
                       f.steps.setRunning(false);
                       f.steps.show(3, QStringLiteral("show"), {});
                   },
                   {"A3 after A1 for show"},
                   "show"},
        ReasonCase{"AnAlert",
                   [](StepsFixture& f) { f.steps.showFor(9); },
                   {"A9 after A1 for alert"},
                   "alert"},
        ReasonCase{"TheReturnFromAnAlert",
                   [](StepsFixture& f) {
                       f.steps.showFor(9);
                       ASSERT_TRUE(f.run(1000));
                       f.steps.returnTo(2);
                   },
                   {"A9 after A1 for alert", "A2 after A9 for rotation"},
                   "rotation"},
        // A switch that needs no frame is on screen for its reason all the same.
        ReasonCase{
            "AnAlertForTheCameraOn", [](StepsFixture& f) { f.steps.showFor(1); }, {}, "alert"},
        ReasonCase{"TheReturnToTheCameraOn",
                   [](StepsFixture& f) {
                       f.steps.showFor(1);
                       f.steps.returnTo(1);
                   },
                   {},
                   "rotation"},
        // An alert that ends before its camera is on leaves the On to the rotation.
        ReasonCase{"TheRotationsOnAfterAnAlertThatEnded",
                   [](StepsFixture& f) {
                       f.steps.setRunning(false);
                       f.steps.showFor(9);
                       f.steps.endShowing();
                       ASSERT_TRUE(f.run(1000));
                       f.steps.setRunning(true);
                       f.steps.arm();
                   },
                   {"A2 after A1 for rotation"},
                   "rotation"},
        // A Show while nothing rotates goes out as a request; the steps hear of it.
        ReasonCase{"ARequestOfTheRotationsOwn",
                   [](StepsFixture& f) {
                       f.steps.forget();
                       ASSERT_EQ(
                           f.transmitter.request(
                               {x10::UnitCommand{'A', 2, x10::Command::On, 0}},
                               [&f](const JobResult&) {
                                   f.steps.switchedOnByRequest({'A', 2}, QStringLiteral("show"));
                               },
                               false),
                           "");
                   },
                   {"A2 after A1 for show"},
                   "show"}),
    CaseName());

TEST_F(StepsFixture, ReportEveryCameraSkippedAndSwitchNoneOn) {
    begin();
    ASSERT_TRUE(runUntil(7000));
    for (int unit : {1, 2, 3}) plan.setSkipped(unit, true);
    ASSERT_TRUE(runUntil(20000));
    EXPECT_EQ(everySkipped, 1);
    EXPECT_EQ(commands(), (Texts{"Off 3", "On 1", "Off 1"}));
    EXPECT_FALSE(clock.isActive("Timer1") || clock.isActive("Timer3"));
}

}  // namespace stepstest
