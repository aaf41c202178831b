// A camera's own seconds and cameras left out, as the service's options and
// the bus set them.

#include "busfixture.h"

namespace {

using Commands = std::vector<std::string>;

class DwellAndSkip : public BusFixture {
protected:
    // Runs `pairs` switch-off and switch-on steps; returns the interval armed
    // after each switch-on.
    std::vector<int> rotate(int pairs) {
        std::vector<int> intervals;
        for (int i = 0; i < pairs; ++i) {
            rotation().switchOffTick();
            rotation().switchOnTick();
            intervals.push_back(rotation().switchOffTimer().interval());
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

TEST_F(DwellAndSkip, SkippingEveryCameraStopsTheRotationWithTheReason) {
    rotationCall(QStringLiteral("Start"));
    for (short unit : {1, 2, 3, 4})
        rotationCall(QStringLiteral("Skip"), {QVariant::fromValue(unit), true});
    EXPECT_EQ(property("State").toString(), "stopped");
    EXPECT_EQ(property("LastError").toString(),
              "Every camera from 1 to 4 is skipped: there is nothing to rotate.");
    EXPECT_EQ(
        errorOf(rotationCall(QStringLiteral("Start"))),
        "local.rotavue.Rotation1.Error.NotPossible: Every camera from 1 to 4 is skipped: there is "
        "nothing to rotate.");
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

}  // namespace
