// A camera's own seconds and cameras left out, as the service's options and
// the bus set them.

#include "busfixture.h"
#include "casename.h"

namespace {

using Commands = std::vector<std::string>;

class DwellAndSkip : public BusFixture {
protected:
    // Runs `pairs` switch-off and switch-on steps; returns the interval armed
    // after each switch-on.
    std::vector<int> rotate(int pairs) {
        std::vector<int> intervals;
        for (int i = 0; i < pairs; ++i) {
            switchOff();
            switchOn();
            intervals.push_back(clock.dueIn("Timer1"));
        }
        return intervals;
    }
};

TEST_F(DwellAndSkip, SkippedCamerasAreNeitherSwitchedOnNorOff) {
    ASSERT_EQ(errorOf(rotationCall(QStringLiteral("Skip"), {QVariant::fromValue<short>(2), true})),
              "");
    ASSERT_EQ(errorOf(rotationCall(QStringLiteral("Skip"), {QVariant::fromValue<short>(4), true})),
              "");
    rotationCall(QStringLiteral("Start"));
    rotate(3);
    EXPECT_EQ(commands(), (Commands{"Off 3", "On 1", "Off 1", "On 3", "Off 3", "On 1"}));
    rotationCall(QStringLiteral("Skip"), {QVariant::fromValue<short>(2), false});
    rotate(1);
    EXPECT_EQ(commands().back(), "On 2");
}

// A camera skipped while it is on is switched off once at its time, never
// left on beside the next one.
TEST_F(DwellAndSkip, SkippingTheCameraThatIsOnSwitchesItOffOnce) {
    rotationCall(QStringLiteral("Start"));
    rotate(2);  // A2 on
    rotationCall(QStringLiteral("Skip"), {QVariant::fromValue<short>(2), true});
    rotate(3);
    EXPECT_EQ(commands(), (Commands{"Off 4", "On 1", "Off 1", "On 2", "Off 2", "On 3", "Off 3",
                                    "On 4", "Off 4", "On 1"}));
}

TEST_F(DwellAndSkip, ACameraWithItsOwnSecondsStaysOnThatLong) {
    rotationCall(QStringLiteral("SetDwell"), {QVariant::fromValue<short>(2), 12.5});
    rotationCall(QStringLiteral("Start"));
    EXPECT_EQ(rotate(4), (std::vector<int>{5000, 12500, 5000, 5000}));
    rotationCall(QStringLiteral("SetDwell"), {QVariant::fromValue<short>(2), 0.0});
    EXPECT_EQ(rotate(4), (std::vector<int>{5000, 5000, 5000, 5000}));
}

// The skips that stopped it were set at run time: they end with the rotation,
// and the next Start rotates every camera again.
// Skipping the last camera left is refused, running or stopped: with nothing
// to rotate a rotation would stop, and a start would be refused.
TEST_F(DwellAndSkip, TheLastCameraLeftCannotBeSkipped) {
    const std::string refused =
        "local.rotavue.Rotation1.Error.NotPossible: Unit 4 is the last camera from 1 to 4 that "
        "is not skipped: skipped, there would be nothing to rotate.";
    for (bool running : {false, true}) {
        if (running) rotationCall(QStringLiteral("Start"));
        for (short unit : {1, 2, 3})
            EXPECT_EQ(
                errorOf(rotationCall(QStringLiteral("Skip"), {QVariant::fromValue(unit), true})),
                "");
        EXPECT_EQ(
            errorOf(rotationCall(QStringLiteral("Skip"), {QVariant::fromValue(short(4)), true})),
            refused);
        EXPECT_EQ(property("State").toString(), running ? "running" : "stopped");
        EXPECT_EQ(rotation().skipped(), (std::set<int>{1, 2, 3}));
        for (short unit : {1, 2, 3})
            rotationCall(QStringLiteral("Skip"), {QVariant::fromValue(unit), false});
    }
    EXPECT_EQ(property("LastError").toString(), "");
}

// What the options configure outlasts a Stop; what the bus changes does not.
// What the options give is what every start begins with: run-time changes
// over the bus end with the rotation (`--skip 3`, then unskip 3, skip 2,
// dwell 1 2, stop, start must skip 3 again and forget dwell 1).
TEST_F(DwellAndSkip, RunTimeDwellAndSkipsLastUntilTheRotationStops) {
    ServiceConfig c = config();
    c.skipped = {3};
    c.dwell = {{4, 20.0}};
    TearDown();
    makeService(c);
    EXPECT_EQ(rotation().skipped(), (std::set<int>{3})) << "before any start";
    ASSERT_EQ(errorOf(rotationCall(QStringLiteral("Start"))), "");
    rotationCall(QStringLiteral("Skip"), {QVariant::fromValue<short>(3), false});
    rotationCall(QStringLiteral("Skip"), {QVariant::fromValue<short>(2), true});
    rotationCall(QStringLiteral("SetDwell"), {QVariant::fromValue<short>(1), 2.0});
    rotationCall(QStringLiteral("SetDwell"), {QVariant::fromValue<short>(4), 0.0});
    EXPECT_EQ(rotate(3), (std::vector<int>{2000, 5000, 5000}));
    EXPECT_EQ(commands(), (Commands{"Off 4", "On 1", "Off 1", "On 3", "Off 3", "On 4"}));
    rotationCall(QStringLiteral("Stop"));
    EXPECT_EQ(rotation().skipped(), (std::set<int>{3}));
    EXPECT_EQ(rotation().dwell(), (std::map<int, double>{{4, 20.0}}));
    ASSERT_EQ(errorOf(rotationCall(QStringLiteral("Start"))), "");
    EXPECT_EQ(rotate(3), (std::vector<int>{5000, 5000, 20000}));
    const Commands all = commands();
    EXPECT_EQ(Commands(all.begin() + 6, all.end()),
              (Commands{"Off 4", "On 1", "Off 1", "On 2", "Off 2", "On 4"}));
}

TEST_F(DwellAndSkip, OptionsGiveTheSameAsTheBus) {
    ServiceConfig c = config();
    c.dwell = {{3, 20.0}};
    c.skipped = {1};
    TearDown();
    makeService(c);
    rotationCall(QStringLiteral("Start"));
    EXPECT_EQ(rotate(3), (std::vector<int>{5000, 20000, 5000}));
    EXPECT_EQ(commands(), (Commands{"Off 4", "On 2", "Off 2", "On 3", "Off 3", "On 4"}));
}

// Steering between a camera's Off and the next one's On (the half second in
// which no camera is on), and around a camera with seconds of its own.
struct GapCase {
    const char* name;
    std::vector<const char*> actions;  // bus methods; "off" and "on" for the timers' steps
    Commands commands;
    const char* state;
    const char* pending;  // the step armed afterwards: "off", "on" or "" for none
    int interval;         // the armed step's interval in ms
    short currentUnit;
};
void PrintTo(const GapCase& c, std::ostream* os) { *os << c.name; }

// Unit 2 stays on 12.5 s; the others the common 5 s.
const GapCase kGaps[] = {
    // No camera is on in the gap: a Resume there switches on after the half
    // second, not after a whole interval.
    {"PauseAndResumeInTheGap",
     {"Start", "off", "Pause", "Resume"},
     {"Off 4"},
     "running",
     "on",
     500,
     0},
    {"PauseAndResumeInTheGapThenTheOn",
     {"Start", "off", "Pause", "Resume", "on"},
     {"Off 4", "On 1"},
     "running",
     "off",
     5000,
     1},
    {"ResumeKeepsTheCamerasOwnSeconds",
     {"Start", "off", "on", "off", "on", "Pause", "Resume"},
     {"Off 4", "On 1", "Off 1", "On 2"},
     "running",
     "off",
     12500,
     2},
    // The camera is off already: a Next in the gap switches on, no second Off.
    {"NextInTheGap",
     {"Start", "off", "on", "off", "Next"},
     {"Off 4", "On 1", "Off 1", "On 2"},
     "running",
     "off",
     12500,
     2},
    {"NextInTheGapWhilePaused",
     {"Start", "off", "on", "off", "Pause", "Next"},
     {"Off 4", "On 1", "Off 1", "On 2"},
     "paused",
     "",
     0,
     2},
    {"NextFromACameraWithItsOwnSeconds",
     {"Start", "off", "on", "off", "on", "Next", "on"},
     {"Off 4", "On 1", "Off 1", "On 2", "Off 2", "On 3"},
     "running",
     "off",
     5000,
     3},
    {"StartWhilePausedIsRefused",
     {"Start", "off", "on", "Pause", "Start"},
     {"Off 4", "On 1"},
     "paused",
     "",
     0,
     1},
    // A camera left on by Stop is switched off with the first switch-off of
    // the next Start, after the designed Off of the last unit.
    {"StartAfterStopSwitchesOffTheCameraLeftOn",
     {"Start", "off", "on", "off", "on", "Stop", "Start", "off", "on"},
     {"Off 4", "On 1", "Off 1", "On 2", "Off 4", "Off 2", "On 1"},
     "running",
     "off",
     5000,
     1},
};

class SteeringInTheGap : public DwellAndSkip, public testing::WithParamInterface<GapCase> {};

TEST_P(SteeringInTheGap, KeepsOneCameraOnAndItsSeconds) {
    const GapCase& c = GetParam();
    ASSERT_EQ(
        errorOf(rotationCall(QStringLiteral("SetDwell"), {QVariant::fromValue<short>(2), 12.5})),
        "");
    for (const char* action : c.actions) act(action);
    EXPECT_EQ(commands(), c.commands);
    EXPECT_EQ(property("State").toString().toStdString(), c.state);
    EXPECT_EQ(property("CurrentUnit").value<short>(), c.currentUnit);
    const bool off = clock.isActive("Timer1");
    const bool on = clock.isActive("Timer3");
    const std::string pending = off ? (on ? "both" : "off") : on ? "on" : "";
    EXPECT_EQ(pending, c.pending);
    if (pending == "off" || pending == "on") {
        EXPECT_EQ(clock.dueIn(pending == "off" ? "Timer1" : "Timer3"), c.interval);
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, SteeringInTheGap, testing::ValuesIn(kGaps), CaseName());

// The bus object refuses a Start while paused; so does the rotation itself,
// whoever asks.
TEST_F(DwellAndSkip, TheRotationRefusesAStartUnlessStopped) {
    rotationCall(QStringLiteral("Start"));
    rotationCall(QStringLiteral("Pause"));
    auto start = [&] {
        QString why;
        rotation().start([&](const QString& w) { why = w; });
        return why;
    };
    EXPECT_EQ(start(), "The rotation is running already.");
    rotation().waitForPort(QStringLiteral("gone"));
    EXPECT_EQ(start(), "The rotation is waiting for its serial port; Stop ends the wait.");
    EXPECT_TRUE(commands().empty());
}

}  // namespace
