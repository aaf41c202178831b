// The alert follower read directly, on the steps of stepsfixture.h: a hold
// of 10 s and a minimum of 5 s on screen. The fixture hears the steps as the
// controller does: a step heard lets the alerts that waited follow, and an
// alert's camera is on screen from its On.

#include "alertfollower.h"

#include <functional>

#include "casename.h"
#include "stepsfixture.h"

namespace followertest {

using rotationtest::StepsFixture;
using rotationtest::Texts;

class Follower : public StepsFixture {
protected:
    void SetUp() override {
        StepsFixture::SetUp();
        follower.setTimes(10000, 5000);
    }
    void reported(const StepEvent& event) override {
        StepsFixture::reported(event);
        if (event.kind == StepEvent::Kind::Heard) follower.stepHeard();
        if (event.kind == StepEvent::Kind::SwitchedOn && event.reason == QLatin1String("alert"))
            follower.shownNow(event.camera.unit);
    }
    void followed(const AlertEvent& event) {
        if (event.kind != AlertEvent::Kind::Heard) return;
        heard.push_back(event.ignored.toStdString());
        // An alert's camera is one of the rule's once it is heard, as the controller makes it.
        if (event.ignored.isEmpty()) {
            plan.addAlertCameras({event.unit});
            transmitter.setCameras(plan.cameras(), true);
        }
    }

    AlertFollower follower{steps, plan, clock, [this](const AlertEvent& event) { followed(event); },
                           &owner};
    // Why each alert heard switches nothing ("" when it acts).
    Texts heard;
};

// What happens at a moment of the test.
struct Action {
    qint64 at;
    std::function<Refusal(AlertFollower&)> act;
};

Action alert(qint64 at, int unit, double seconds = 0) {
    return {at, [=](AlertFollower& f) { return f.alert(unit, seconds, {}); }};
}
Action motion(qint64 at, int unit, bool on) {
    return {at, [=](AlertFollower& f) {
                return f.alertState(unit, QStringLiteral("driveway"), on, {});
            }};
}

struct FollowCase {
    const char* name;
    std::vector<Action> actions;
    qint64 until;
    Texts timeline;  // from the first action on (A1 on since 5500)
};

void PrintTo(const FollowCase& c, std::ostream* os) { *os << c.name; }

class Follows : public Follower, public testing::WithParamInterface<FollowCase> {};

TEST_P(Follows, SwitchesAsTheAlertsSay) {
    const FollowCase& c = GetParam();
    begin();
    for (const Action& action : c.actions) {
        ASSERT_TRUE(runUntil(action.at));
        ASSERT_EQ(action.act(follower), "") << "at " << action.at;
        ASSERT_TRUE(settle());
    }
    ASSERT_TRUE(runUntil(c.until));
    EXPECT_EQ(timelineFrom(c.actions.front().at), c.timeline);
}

INSTANTIATE_TEST_SUITE_P(
    Alerts, Follows,
    testing::Values(
        // Off, half a second, On; held; then the camera before with its full seconds.
        FollowCase{"AnAlertBringsItsCameraAndTheCameraBeforeComesBack",
                   {alert(7000, 3)},
                   23500,
                   {"7000 A1 off", "7500 A3 on", "17500 A3 off", "18000 A1 on", "23000 A1 off",
                    "23500 A2 on"}},
        FollowCase{"ASecondAlertWaitsForTheFirstsMinimum",
                   {alert(7000, 3), alert(9000, 2)},
                   23500,
                   {"7000 A1 off", "7500 A3 on", "12500 A3 off", "13000 A2 on", "23000 A2 off",
                    "23500 A1 on"}},
        FollowCase{"AStateHoldsWhileOnAndTheHoldAfterItGoesOff",
                   {motion(7000, 3, true), motion(20000, 3, false)},
                   30500,
                   {"7000 A1 off", "7500 A3 on", "30000 A3 off", "30500 A1 on"}},
        // Nothing to switch; the camera gets its full seconds from the hold's end.
        FollowCase{
            "AnAlertForTheCameraOn", {alert(7000, 1)}, 22500, {"22000 A1 off", "22500 A2 on"}}),
    CaseName());

// The hold is the camera's time on screen: it counts once the On is heard,
// however long the wire took.
TEST_F(Follower, TheHoldCountsFromTheEndOfTheOn) {
    begin();
    ASSERT_TRUE(runUntil(7000));
    ASSERT_EQ(follower.alert(3, 4, {}), "");
    ASSERT_TRUE(settle());  // A1 off
    port.holdNextLineChange();
    ASSERT_TRUE(clock.ringNext(t0 + 7500));  // A3 on goes out, and is held there
    ASSERT_TRUE(port.waitUntilHeld());
    clock.setNow(t0 + 9000);
    port.release();
    ASSERT_TRUE(settle());
    EXPECT_EQ(follower.untilMs() - t0, 13000);
    ASSERT_TRUE(runUntil(13500));
    EXPECT_EQ(timelineFrom(7000),
              (Texts{"7000 A1 off", "9000 A3 on", "13000 A3 off", "13500 A1 on"}));
}

// An alert that comes while a step's frame is on the wire follows once the
// step is heard: no frame is cut.
TEST_F(Follower, AStepOnItsWayIsNeverCut) {
    begin();
    ASSERT_TRUE(runUntil(10400));
    port.holdNextLineChange();
    ASSERT_TRUE(clock.ringNext(t0 + 10500));  // A1 off goes out, and is held there
    ASSERT_TRUE(port.waitUntilHeld());
    ASSERT_EQ(follower.alert(3, 4, {}), "");
    EXPECT_FALSE(follower.shown()) << "nothing shown before the step is heard";
    port.release();
    ASSERT_TRUE(run(1000));
    EXPECT_EQ(follower.shown(), 3);
    EXPECT_EQ(commands(), (Texts{"Off 3", "On 1", "Off 1", "On 3"}));
}

// A person took over: the alerts end and their camera stays on; nothing of
// them switches anything later.
TEST_F(Follower, EndLeavesTheCameraOn) {
    begin();
    ASSERT_TRUE(runUntil(7000));
    ASSERT_EQ(follower.alert(3, 0, {}), "");
    ASSERT_TRUE(runUntil(9000));
    follower.end();
    EXPECT_FALSE(follower.shown());
    EXPECT_EQ(follower.untilMs(), 0);
    EXPECT_FALSE(clock.isActive("AlertTimer"));
    ASSERT_TRUE(run(30000));
    EXPECT_EQ(timelineFrom(7000), (Texts{"7000 A1 off", "7500 A3 on"}));
    EXPECT_TRUE(transmitter.isOn('A', 3));
}

TEST_F(Follower, AlertsThatAreIgnoredAreHeardAndSwitchNothing) {
    begin();
    ASSERT_TRUE(runUntil(7000));
    const QString paused = QStringLiteral("the rotation is paused");
    EXPECT_EQ(follower.alert(3, 0, paused), "");
    EXPECT_EQ(follower.alertState(2, QStringLiteral("driveway"), true, paused), "");
    EXPECT_EQ(follower.alertState(2, QStringLiteral("driveway"), false, paused), "");
    ASSERT_TRUE(settle());
    EXPECT_EQ(heard, (Texts{"the rotation is paused", "the rotation is paused"}));
    EXPECT_FALSE(follower.shown());
    EXPECT_EQ(timelineFrom(7000), Texts{});
}

}  // namespace followertest
