// The rotation's steps, Show, Next, Pause and the requests between them
// (rotationfixture.h).

#include <QSignalSpy>

#include "casename.h"
#include "rotationfixture.h"

namespace {

using rotationtest::RotationFixture;
using rotationtest::Texts;

// The designed schedule, with the sends taking no time: each step's time,
// what it sent, and the camera the next switch-on switches on.
TEST_F(RotationFixture, RunsTheDesignedScheduleOffThenHalfASecondThenOn) {
    start();
    ASSERT_TRUE(run(22000));
    EXPECT_EQ(timeline, (Texts{"5000 A3 off", "5500 A1 on", "10500 A1 off", "11000 A2 on",
                               "16000 A2 off", "16500 A3 on", "21500 A3 off", "22000 A1 on"}));
    EXPECT_EQ(rotation.currentUnit(), 1);
    EXPECT_EQ(rotation.upcomingUnit(), 2);
    EXPECT_EQ(rotation.nextSwitchMs() - t0, 27000);
    // The next camera comes on once the Off has had its 640 ms on the wire and the half second.
    EXPECT_EQ(rotation.nextSwitchOnMs() - t0, 27000 + 640 + 500);
}

TEST_F(RotationFixture, ARangeOfOneSwitchesTheSameCameraOffAndOn) {
    rotation.setUnitTexts(QStringLiteral("16"), QStringLiteral("16"));
    start();
    ASSERT_TRUE(run(11000));
    EXPECT_EQ(commands(), (Texts{"Off 16", "On 16", "Off 16", "On 16"}));
}

// A request that holds the wire when a step falls due delays that step and
// the ones after it; the camera still gets its full seconds, counted from
// the end of its On.
TEST_F(RotationFixture, ACameraGetsItsFullSecondsAfterARequestHeldItsStepBack) {
    start();
    ASSERT_TRUE(run(5400));  // A3 off at 5000; A1 on due at 5500
    port.holdNextLineChange();
    ASSERT_EQ(send("B", 5, "dim", 50), "");
    ASSERT_TRUE(port.waitUntilHeld());
    ASSERT_TRUE(clock.ringNext(t0 + 5500));  // the On falls due behind the dim
    clock.setNow(t0 + 8600);                 // the dim ends 3.2 s after it began
    port.release();
    ASSERT_TRUE(settle());
    EXPECT_EQ(timeline.back(), "8600 A1 on");
    EXPECT_EQ(rotation.nextSwitchMs() - t0, 13600);
    ASSERT_TRUE(run(13600 - elapsed()));
    EXPECT_EQ(timeline.back(), "13600 A1 off");
}

TEST_F(RotationFixture, PauseKeepsTheCameraOnAndResumeGivesItItsSecondsAgain) {
    start();
    ASSERT_TRUE(run(7000));  // A1 on since 5500
    EXPECT_EQ(rotation.pause(), "");
    EXPECT_EQ(rotation.pause(), "The rotation is paused already.");
    ASSERT_TRUE(run(60000));
    EXPECT_EQ(commands(), (Texts{"Off 3", "On 1"}));
    EXPECT_EQ(rotation.nextSwitchMs(), 0);
    EXPECT_EQ(rotation.resume(), "");
    EXPECT_EQ(rotation.resume(), "The rotation is not paused.");
    ASSERT_TRUE(run(5000));
    EXPECT_EQ(timeline.back(), "72000 A1 off");
}

// Paused between an Off and the next On no camera is on: the next one comes
// half a second after the Resume.
TEST_F(RotationFixture, ResumeInTheGapSwitchesTheNextCameraOnAfterHalfASecond) {
    start();
    ASSERT_TRUE(run(5200));
    EXPECT_EQ(rotation.pause(), "");
    EXPECT_EQ(rotation.currentUnit(), 0);
    ASSERT_TRUE(run(10000));
    EXPECT_EQ(rotation.resume(), "");
    ASSERT_TRUE(run(500));
    EXPECT_EQ(timeline.back(), "15700 A1 on");
}

struct NextCase {
    const char* name;
    qint64 at;    // when Next is asked
    bool paused;  // asked while paused
    Texts timeline;
    RotationController::State after;
};

void PrintTo(const NextCase& c, std::ostream* os) { *os << c.name; }

class Next : public RotationFixture, public testing::WithParamInterface<NextCase> {};

TEST_P(Next, SwitchesToTheNextCameraNow) {
    const NextCase& c = GetParam();
    start();
    ASSERT_TRUE(run(c.at));
    if (c.paused) {
        ASSERT_EQ(rotation.pause(), "");
    }
    ASSERT_EQ(rotation.next(), "");
    ASSERT_TRUE(run(600));
    EXPECT_EQ(timeline, c.timeline);
    EXPECT_EQ(rotation.state(), c.after);
}

const NextCase kNexts[] = {
    {"WhileACameraIsOn",
     7000,
     false,
     {"5000 A3 off", "5500 A1 on", "7000 A1 off", "7500 A2 on"},
     RotationController::State::Running},
    // Between an Off and the next On the camera is off already.
    {"InTheGap", 5200, false, {"5000 A3 off", "5200 A1 on"}, RotationController::State::Running},
    {"WhilePaused",
     7000,
     true,
     {"5000 A3 off", "5500 A1 on", "7000 A1 off", "7500 A2 on"},
     RotationController::State::Paused},
};

INSTANTIATE_TEST_SUITE_P(Cases, Next, testing::ValuesIn(kNexts), CaseName());

TEST_F(RotationFixture, ShowSwitchesToTheCameraAndPausesThere) {
    start();
    ASSERT_TRUE(run(7000));  // A1 on
    QString heard = QStringLiteral("unheard");
    EXPECT_EQ(rotation.show(3, [&](const QString& why) { heard = why; }), "");
    ASSERT_TRUE(settle());
    EXPECT_EQ(heard, "");
    EXPECT_EQ(rotation.state(), RotationController::State::Paused);
    EXPECT_EQ(rotation.currentUnit(), 3);
    EXPECT_EQ(timeline, (Texts{"5000 A3 off", "5500 A1 on", "7000 A1 off", "7000 A3 on"}));
    EXPECT_EQ(rotation.show(4), "Unit 4 is not in the rotation, which runs from 1 to 3.");
}

// After Show of the last camera the rotation goes on with the first, never
// with the unit after the range.
TEST_F(RotationFixture, ResumeAfterShowingTheLastCameraGoesOnWithTheFirst) {
    start();
    ASSERT_TRUE(run(7000));
    EXPECT_EQ(rotation.show(3), "");
    ASSERT_TRUE(settle());
    EXPECT_EQ(rotation.resume(), "");
    EXPECT_EQ(rotation.upcomingUnit(), 1);
    ASSERT_TRUE(run(5500));
    EXPECT_EQ(timeline.back(), "12500 A1 on");
}

TEST_F(RotationFixture, ShowWhileStoppedSwitchesAndStaysStoppedAndFreesThePort) {
    ASSERT_EQ(send("A", 2, "on"), "");
    ASSERT_TRUE(settle());
    EXPECT_EQ(rotation.currentUnit(), 2);
    EXPECT_EQ(rotation.show(3), "");
    ASSERT_TRUE(settle());
    EXPECT_EQ(commands(), (Texts{"On 2", "Off 2", "On 3"}));
    EXPECT_EQ(rotation.state(), RotationController::State::Stopped);
    EXPECT_EQ(rotation.currentUnit(), 3);
    EXPECT_TRUE(port.portOpen());
    ASSERT_TRUE(run(Transmitter::kIdleCloseMs));
    EXPECT_FALSE(port.portOpen());
}

// Cameras switched on while nothing rotated are switched off before the
// rotation's first On, and the status knows the one on.
TEST_F(RotationFixture, StartSwitchesOffTheCameraLeftOnBeforeItsFirstOn) {
    ASSERT_EQ(send("A", 2, "on"), "");
    ASSERT_EQ(send("A", 3, "dim", 40), "");
    ASSERT_TRUE(settle());
    EXPECT_EQ(rotation.currentUnit(), 3);
    start();
    ASSERT_TRUE(run(5500));
    EXPECT_EQ(commands(), (Texts{"On 2", "Off 2", "On 3", "Dim", "Dim", "Dim", "Off 3", "On 1"}));
}

struct RequestCase {
    const char* name;
    const char* house;
    int unit;
    const char* command;
    int percent;
    const char* refusal;
};

void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

class RequestWhileRotating : public RotationFixture,
                             public testing::WithParamInterface<RequestCase> {};

// Refused at once, taking no place among the waiting requests.
TEST_P(RequestWhileRotating, IsRefusedOrQueued) {
    const RequestCase& c = GetParam();
    start();
    ASSERT_TRUE(run(6000));
    EXPECT_EQ(send(c.house, c.unit, c.command, c.percent), c.refusal);
    // Queued, it is outstanding until it has gone out.
    EXPECT_EQ(transmitter.idle(), !std::string(c.refusal).empty());
}

const RequestCase kRequests[] = {
    {"OnForARotatingCamera", "A", 2, "on", 0,
     "Unit 2 is one of the rotating cameras: use Show to look at it."},
    {"DimSelectingARotatingCamera", "a", 2, "dim", 10,
     "Unit 2 is one of the rotating cameras: use Show to look at it."},
    {"OnForASkippedCameraOfTheRange", "A", 3, "on", 0,
     "Unit 3 is one of the rotating cameras: use Show to look at it."},
    {"OffForTheCameraOn", "A", 1, "off", 0, ""},
    {"ALampOfTheHouse", "A", 5, "on", 0, ""},
    {"AnotherHouse", "B", 2, "on", 0, ""},
    {"ADimOfTheLastUnitAddressed", "A", 0, "dim", 10, ""},
    {"AUnitOutOfRange", "A", 17, "on", 0, "Unit 17 is not a unit from 1 to 16."},
};

INSTANTIATE_TEST_SUITE_P(Cases, RequestWhileRotating, testing::ValuesIn(kRequests), CaseName());

// As the window runs it: no front end waits for the port, so a failure
// stops the rotation and says why.
TEST_F(RotationFixture, APortThatFailsMidRotationStopsItAndSaysWhy) {
    start();
    QSignalSpy failed(&rotation, &RotationController::rotationFailed);
    port.failOn("setDTREnable", EIO, "/dev/ttyUSB1: Input/output error");
    ASSERT_TRUE(run(5000));
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.at(0).at(0).toInt(), EIO);
    EXPECT_EQ(rotation.state(), RotationController::State::Stopped);
    EXPECT_EQ(rotation.lastError(), "/dev/ttyUSB1: Input/output error");
    EXPECT_FALSE(port.portOpen());
    ASSERT_TRUE(run(60000));
    EXPECT_TRUE(commands().size() <= 1u);
}

TEST_F(RotationFixture, SkippedCamerasAreNeitherSwitchedOnNorOffAndTheLastOneLeftStays) {
    rotation.setUnitTexts(QStringLiteral("1"), QStringLiteral("4"));
    rotation.setConfiguredSkipped({2});
    start();
    ASSERT_TRUE(run(11000));
    EXPECT_EQ(commands(), (Texts{"Off 4", "On 1", "Off 1", "On 3"}));
    for (int unit : {1, 3}) EXPECT_EQ(rotation.setSkipped(unit, true), "");
    // The last camera left is refused: with nothing to rotate the rotation would end.
    EXPECT_EQ(rotation.setSkipped(4, true),
              "Unit 4 is the last camera from 1 to 4 that is not skipped: skipped, there would be "
              "nothing to rotate.");
    EXPECT_EQ(rotation.state(), RotationController::State::Running);
    EXPECT_EQ(rotation.skipped(), (std::set<int>{1, 2, 3}));
    ASSERT_TRUE(run(11000));
    EXPECT_EQ(commands(),
              (Texts{"Off 4", "On 1", "Off 1", "On 3", "Off 3", "On 4", "Off 4", "On 4"}));
    // Skips given while running last until the rotation stops.
    rotation.stop();
    EXPECT_EQ(rotation.skipped(), std::set<int>{2});
}

// Asked while the port opens behind a frame on the wire, they act once the
// rotation runs: a script's start-then-next is not refused.
TEST_F(RotationFixture, PauseAndNextAskedWhileThePortOpensActOnceItRuns) {
    port.holdNextLineChange();
    ASSERT_EQ(send("B", 9, "off"), "");
    ASSERT_TRUE(port.waitUntilHeld());
    QString started = QStringLiteral("unheard");
    rotation.start([&](const QString& why) { started = why; });
    EXPECT_EQ(rotation.next(), "");
    EXPECT_EQ(rotation.pause(), "");
    port.release();
    ASSERT_TRUE(run(600));
    EXPECT_EQ(started, "");
    EXPECT_EQ(rotation.state(), RotationController::State::Paused);
    EXPECT_EQ(commands(), (Texts{"Off 9", "Off 3", "On 1"}));
}

TEST_F(RotationFixture, StopRefusesTheWaitingRequestsAndFreesThePortAfterTheWire) {
    start();
    ASSERT_TRUE(run(6000));
    port.holdNextLineChange();
    QString first = QStringLiteral("unheard");
    QString second = QStringLiteral("unheard");
    ASSERT_EQ(rotation.request(QStringLiteral("B"), 5, QStringLiteral("on"), 0,
                               [&](const QString& why) { first = why; }),
              "");
    ASSERT_TRUE(port.waitUntilHeld());
    ASSERT_EQ(rotation.request(QStringLiteral("B"), 6, QStringLiteral("on"), 0,
                               [&](const QString& why) { second = why; }),
              "");
    rotation.stop();
    EXPECT_EQ(rotation.state(), RotationController::State::Stopped);
    port.release();
    ASSERT_TRUE(settle());
    EXPECT_EQ(first, "");
    EXPECT_EQ(second, "The rotation was stopped.");
    EXPECT_FALSE(port.portOpen());
    EXPECT_EQ(commands(), (Texts{"Off 3", "On 1", "On 5"}));
}

}  // namespace
