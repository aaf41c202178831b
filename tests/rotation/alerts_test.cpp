// Alerts on the rotation itself (rotationfixture.h): cameras A1 to A3, 5 s
// each, a hold of 10 s and a minimum of 5 s on screen. The sends take no time
// on the test's clock, so each line of a timeline is a step's own moment.

#include <QSignalSpy>

#include "alertboard.h"
#include "casename.h"
#include "rotationfixture.h"

namespace {

using rotationtest::RotationFixture;
using rotationtest::Texts;

class Alerts : public RotationFixture {
protected:
    void SetUp() override {
        RotationFixture::SetUp();
        rotation.setAlertTimes(10000, 5000);
        QObject::connect(&rotation, &RotationController::happened, [this](const RotationEvent& e) {
            if (e.kind == RotationEvent::Kind::CameraOn)
                switched.push_back(
                    (e.camera.name() + ' ' + e.previous.name() + ' ' + e.reason).toStdString());
            if (e.kind == RotationEvent::Kind::AlertHeard) heard.push_back(e.ignored.toStdString());
        });
    }
    void TearDown() override {
        RotationFixture::TearDown();
        // An alert's camera may be any unit of the house.
        EXPECT_EQ(fakes::twoCamerasOn(port, 'A', 1, 16), "") << testing::PrintToString(commands());
    }
    Texts switched;
    // Why each alert heard switches nothing ("" when it acts).
    Texts heard;
};

// What happens at a moment of the test.
struct Action {
    qint64 at;
    std::function<QString(RotationController&)> act;
};

Action alert(qint64 at, int unit, double seconds = 0) {
    return {at, [=](RotationController& r) { return r.alert(unit, seconds); }};
}
Action motion(qint64 at, int unit, bool on, const char* source = "driveway") {
    return {at,
            [=](RotationController& r) { return r.alertState(unit, QLatin1String(source), on); }};
}
Action person(qint64 at, Refusal (RotationController::*act)()) {
    return {at, [=](RotationController& r) { return (r.*act)(); }};
}
Action stopAt(qint64 at) {
    return {at, [](RotationController& r) {
                r.stop();
                return QString();
            }};
}
Action startAt(qint64 at) {
    return {at, [](RotationController& r) {
                r.start({});
                return QString();
            }};
}
Action show(qint64 at, int unit) {
    return {at, [=](RotationController& r) { return r.show(unit); }};
}

struct AlertCase {
    const char* name;
    std::vector<Action> actions;
    qint64 until;
    Texts timeline;  // from the first action on (5000 A3 off, 5500 A1 on before)
};

class AlertTimeline : public Alerts, public testing::WithParamInterface<AlertCase> {};

TEST_P(AlertTimeline, SwitchesAsTheAlertsSay) {
    const AlertCase& c = GetParam();
    start();
    for (const Action& action : c.actions) {
        ASSERT_TRUE(run(action.at - elapsed()));
        ASSERT_EQ(action.act(rotation), "") << "at " << action.at;
        ASSERT_TRUE(settle());
    }
    ASSERT_TRUE(run(c.until - elapsed()));
    Texts after;
    for (const std::string& line : timeline)
        if (std::stoll(line) >= c.actions.front().at) after.push_back(line);
    EXPECT_EQ(after, c.timeline);
}

INSTANTIATE_TEST_SUITE_P(
    Rotation, AlertTimeline,
    testing::Values(AlertCase{"OneShotHoldsThenTheCameraBeforeGetsItsFullSeconds",
                              {alert(7000, 3)},
                              23500,
                              {"7000 A1 off", "7500 A3 on", "17500 A3 off", "18000 A1 on",
                               "23000 A1 off", "23500 A2 on"}},
                    AlertCase{"ANewAlertForTheCameraOnScreenExtendsItsHold",
                              {alert(7000, 3), alert(12000, 3)},
                              22500,
                              {"7000 A1 off", "7500 A3 on", "22000 A3 off", "22500 A1 on"}},
                    AlertCase{"AShorterAlertForTheCameraOnScreenLeavesItsHold",
                              {alert(7000, 3, 20), alert(9000, 3, 2)},
                              28000,
                              {"7000 A1 off", "7500 A3 on", "27500 A3 off", "28000 A1 on"}},
                    AlertCase{"AStateHoldsWhileOnAndTheHoldAfterItGoesOff",
                              {motion(7000, 3, true), motion(40000, 3, false)},
                              50500,
                              {"7000 A1 off", "7500 A3 on", "50000 A3 off", "50500 A1 on"}},
                    AlertCase{"TwoSourcesHoldUntilBothAreOff",
                              {motion(7000, 3, true, "a"), motion(8000, 3, true, "b"),
                               motion(9000, 3, false, "a"), motion(30000, 3, false, "b")},
                              40500,
                              {"7000 A1 off", "7500 A3 on", "40000 A3 off", "40500 A1 on"}},
                    AlertCase{"TheNewestAlertIsShownThenTheOneStillHoldingAfterItsMinimum",
                              {alert(7000, 3, 20), alert(14000, 2, 5)},
                              28000,
                              {"7000 A1 off", "7500 A3 on", "14000 A3 off", "14500 A2 on",
                               "19500 A2 off", "20000 A3 on", "27500 A3 off", "28000 A1 on"}},
                    AlertCase{"AnotherAlertWaitsForTheMinimumOnScreen",
                              {alert(7000, 3), alert(9000, 2)},
                              23500,
                              {"7000 A1 off", "7500 A3 on", "12500 A3 off", "13000 A2 on",
                               "23000 A2 off", "23500 A1 on"}},
                    AlertCase{"InTheGapTheAlertIsShownAtOnceAndTheComingCameraFollows",
                              {alert(5200, 2, 3)},
                              13700,
                              {"5200 A2 on", "8200 A2 off", "8700 A1 on", "13700 A1 off"}},
                    // A3, the range's last, is on (16500): it comes back for its turn.
                    AlertCase{"AnAlertWhileTheLastCameraIsOnBringsItBackAfter",
                              {alert(17000, 2, 3)},
                              26500,
                              {"17000 A3 off", "17500 A2 on", "20500 A2 off", "21000 A3 on",
                               "26000 A3 off", "26500 A1 on"}},
                    AlertCase{"UnitSixteenIsACameraForAnAlert",
                              {alert(7000, 16, 3)},
                              11000,
                              {"7000 A1 off", "7500 A16 on", "10500 A16 off", "11000 A1 on"}},
                    AlertCase{"AnAlertForTheCameraOnSwitchesNothingAndItGetsItsSecondsAfter",
                              {alert(7000, 1, 10)},
                              22500,
                              {"22000 A1 off", "22500 A2 on"}},
                    AlertCase{"ACameraOutsideTheRangeIsSwitchedOffWhenItsAlertEnds",
                              {alert(7000, 5, 3)},
                              11000,
                              {"7000 A1 off", "7500 A5 on", "10500 A5 off", "11000 A1 on"}},
                    AlertCase{"PauseEndsTheAlertsAndKeepsTheirCamera",
                              {alert(7000, 3), person(9000, &RotationController::pause)},
                              60000,
                              {"7000 A1 off", "7500 A3 on"}},
                    AlertCase{"NextEndsTheAlertsAndGoesOnFromWhereTheRotationWas",
                              {alert(7000, 3), person(9000, &RotationController::next)},
                              9500,
                              // Only the alert's camera is on: only its Off goes out.
                              {"7000 A1 off", "7500 A3 on", "9000 A3 off", "9500 A2 on"}},
                    AlertCase{"PauseThenResumeKeepsTheAlertsCameraForItsSecondsThenGoesOn",
                              {alert(7000, 3), person(9000, &RotationController::pause),
                               person(10000, &RotationController::resume)},
                              15500,
                              {"7000 A1 off", "7500 A3 on", "15000 A3 off", "15500 A2 on"}},
                    AlertCase{"PauseThenResumeWhenTheAlertsCameraWasComingNextGoesOnAfterIt",
                              {alert(7000, 2), person(9000, &RotationController::pause),
                               person(10000, &RotationController::resume)},
                              15500,
                              {"7000 A1 off", "7500 A2 on", "15000 A2 off", "15500 A3 on"}},
                    // A camera outside the range is a camera all the same: a person's
                    // steering switches it off as it would one of the range.
                    AlertCase{"ShowDuringAnAlertOutsideTheRange",
                              {alert(7000, 9), show(9000, 2)},
                              20000,
                              {"7000 A1 off", "7500 A9 on", "9000 A9 off", "9000 A2 on"}},
                    AlertCase{"NextDuringAnAlertOutsideTheRange",
                              {alert(7000, 9), person(9000, &RotationController::next)},
                              9500,
                              {"7000 A1 off", "7500 A9 on", "9000 A9 off", "9500 A2 on"}},
                    AlertCase{"PauseAndResumeDuringAnAlertOutsideTheRange",
                              {alert(7000, 9), person(9000, &RotationController::pause),
                               person(10000, &RotationController::resume)},
                              15500,
                              {"7000 A1 off", "7500 A9 on", "15000 A9 off", "15500 A2 on"}},
                    AlertCase{"StopThenStartDuringAnAlertOutsideTheRange",
                              {alert(7000, 9), stopAt(9000), startAt(10000)},
                              15500,
                              {"7000 A1 off", "7500 A9 on", "15000 A3 off", "15000 A9 off",
                               "15500 A1 on"}},
                    AlertCase{"WhilePausedAnAlertSwitchesNothing",
                              {person(6000, &RotationController::pause), alert(7000, 3)},
                              60000,
                              {}}),
    CaseName());

TEST_F(Alerts, SayWhichCameraHoldsUntilWhenAndWhyEachCameraWentOn) {
    start();
    ASSERT_TRUE(run(7000));
    EXPECT_EQ(rotation.reason(), "rotation");
    ASSERT_EQ(rotation.alertState(3, QStringLiteral("driveway"), true), "");
    ASSERT_TRUE(run(1000));
    EXPECT_EQ(rotation.alertUnit(), 3);
    EXPECT_EQ(rotation.alertUntilMs(), 0) << "held while its state is on";
    EXPECT_EQ(rotation.nextSwitchMs(), 0);
    EXPECT_EQ(rotation.reason(), "alert");
    ASSERT_EQ(rotation.alertState(3, QStringLiteral("driveway"), false), "");
    EXPECT_EQ(rotation.alertUntilMs() - t0, 18000);
    ASSERT_TRUE(run(10500));
    EXPECT_EQ(rotation.alertUnit(), 0);
    EXPECT_EQ(rotation.reason(), "rotation");
    ASSERT_EQ(rotation.next(), "");
    ASSERT_TRUE(run(500));
    EXPECT_EQ(switched, (Texts{"A1  rotation", "A3 A1 alert", "A1 A3 rotation", "A2 A1 next"}));
}

// A person's Pause, Show, Next or Stop ends every alert: nothing says an
// alert holds a camera any more, and no alert's timer cuts the rotation later.
TEST_F(Alerts, APersonTakingOverEndsThemForGood) {
    const std::vector<std::pair<const char*, std::function<void(RotationController&)>>> people = {
        {"pause then resume",
         [](RotationController& r) {
             ASSERT_EQ(r.pause(), "");
             ASSERT_EQ(r.resume(), "");
         }},
        {"show", [](RotationController& r) { ASSERT_EQ(r.show(2), ""); }},
        {"next", [](RotationController& r) { ASSERT_EQ(r.next(), ""); }},
        {"stop then start",
         [](RotationController& r) {
             r.stop();
             r.start({});
         }},
    };
    for (const auto& [name, takeOver] : people) {
        SCOPED_TRACE(name);
        rotation.stop();
        ASSERT_TRUE(settle());
        start();
        ASSERT_TRUE(run(7000));
        ASSERT_EQ(rotation.alert(3, 10), "");
        ASSERT_TRUE(run(1000));
        ASSERT_EQ(rotation.alertUnit(), 3);
        takeOver(rotation);
        ASSERT_TRUE(settle());
        EXPECT_EQ(rotation.alertUnit(), 0);
        EXPECT_EQ(rotation.alertUntilMs(), 0);
        EXPECT_FALSE(clock.isActive("AlertTimer"));
        ASSERT_TRUE(run(30000));
        EXPECT_EQ(rotation.alertUnit(), 0);
        if (rotation.state() == RotationController::State::Running) {
            EXPECT_TRUE(clock.isActive("Timer1") || clock.isActive("Timer3"));
        }
    }
}

// Paused and resumed on an alert's camera that the rotation was coming to
// next: it is the rotation's camera now, and the one after it follows.
TEST_F(Alerts, ResumedOnTheAlertsCameraTheOneAfterItIsNext) {
    start();
    ASSERT_TRUE(run(7000));
    ASSERT_EQ(rotation.alert(2, 10), "");
    ASSERT_TRUE(run(1000));
    ASSERT_EQ(rotation.pause(), "");
    ASSERT_EQ(rotation.resume(), "");
    EXPECT_EQ(rotation.currentUnit(), 2);
    EXPECT_EQ(rotation.upcomingUnit(), 3);
}

// An alert that comes while a step's frame is on the wire waits for it and
// is then shown.
TEST_F(Alerts, OneThatComesWhileAStepIsOnTheWireIsShownAfterIt) {
    start();
    ASSERT_TRUE(run(10400));
    port.holdNextLineChange();
    ASSERT_TRUE(clock.ringNext(t0 + 10500));  // A1 off goes out, and is held there
    ASSERT_TRUE(port.waitUntilHeld());
    ASSERT_EQ(rotation.alert(3, 4), "");
    port.release();
    ASSERT_TRUE(run(1000));
    EXPECT_EQ(rotation.alertUnit(), 3);
    EXPECT_EQ(timeline, (Texts{"5000 A3 off", "5500 A1 on", "10500 A1 off", "10500 A3 on"}));
}

TEST_F(Alerts, WhileNotRunningAreHeardAndSwitchNothing) {
    EXPECT_EQ(rotation.alert(3, 0), "");
    start();
    ASSERT_TRUE(run(6000));
    ASSERT_EQ(rotation.show(2), "");
    ASSERT_TRUE(run(1000));
    EXPECT_EQ(rotation.alertState(3, QStringLiteral("driveway"), true), "");
    ASSERT_TRUE(run(30000));
    rotation.stop();
    ASSERT_TRUE(settle());
    EXPECT_EQ(commands(), (Texts{"Off 3", "On 1", "Off 1", "On 2"}));
    EXPECT_EQ(heard, (Texts{"the rotation is stopped", "the rotation is paused"}));
}

TEST_F(Alerts, AreRefusedForAUnitOutsideOneToSixteenOrSecondsNotFromZero) {
    start();
    EXPECT_EQ(rotation.alert(0, 0), "Unit 0 is not a unit from 1 to 16.");
    EXPECT_EQ(rotation.alert(17, 0), "Unit 17 is not a unit from 1 to 16.");
    EXPECT_EQ(rotation.alertState(17, QStringLiteral("x"), true),
              "Unit 17 is not a unit from 1 to 16.");
    const QString seconds = QStringLiteral(
        "An alert's seconds are 0 (the configured hold) or from 0.001 to 2147483.647.");
    // Checked as given: 0.0004 is no 0 s, and would not round to the configured hold.
    for (double refused : {-1.0, std::nan(""), 1e12, 0.0004, 0.0009999, 2147483.6474}) {
        EXPECT_EQ(rotation.alert(3, refused), seconds) << refused;
    }
    EXPECT_EQ(rotation.alertUnit(), 0);
}

// Several sources of one camera's state, and an off that was never on.
// A sensor that repeats its state is not news: the camera it holds is not
// made the newest again, so it does not take the screen back every minimum.
TEST(AlertBoard, ARepeatedOnMakesNoCameraTheNewest) {
    AlertBoard board;
    board.setState(3, "porch", true, 0, 1000);
    board.trigger(2, 100, 5000);
    EXPECT_EQ(board.wanted(200), 2);
    board.setState(3, "porch", true, 300, 1000);
    EXPECT_EQ(board.wanted(400), 2);
}

TEST(AlertBoard, AStateHoldsWhileAnySourceIsOnAndAnOffAloneChangesNothing) {
    AlertBoard board;
    board.setState(3, "a", false, 0, 1000);
    EXPECT_FALSE(board.wanted(0));
    board.setState(3, "a", true, 0, 1000);
    board.setState(3, "b", true, 10, 1000);
    board.setState(3, "a", false, 20, 1000);
    EXPECT_EQ(board.wanted(5000), 3);
    EXPECT_EQ(board.untilMs(3, 5000), 0);
    board.setState(3, "b", false, 6000, 1000);
    EXPECT_EQ(board.untilMs(3, 6000), 7000);
    EXPECT_EQ(board.nextEndMs(6000), 7000);
    EXPECT_FALSE(board.wanted(7000));
}

}  // namespace
