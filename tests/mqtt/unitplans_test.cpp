// The commands the bridge plans for each lamp and appliance from what the
// model of the units believes, and the state it shows: the transmitter
// cannot be asked, so a wrong belief shows as a lamp at the wrong level.

#include "unitplans.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "casename.h"
#include "fakecounter.h"
#include "recordingport.h"
#include "tolvar/controlcm.h"
#include "tolvar/dimsteps.h"

namespace x10 {
// A planned command as it reads: A dim 50%.
void PrintTo(const UnitCommand& c, std::ostream* os) {
    *os << c.house;
    if (c.unit) *os << c.unit;
    *os << " " << commandWord(c.command);
    if (c.percent) *os << " " << c.percent << "%";
    if (!c.unit) *os << " (unit addressed last)";
}
}  // namespace x10

namespace {

BridgeUnit unit(const char* house, int number, bool dimmable) {
    BridgeUnit u;
    u.house = QString::fromLatin1(house);
    u.unit = number;
    u.dimmable = dimmable;
    u.name = u.code();
    return u;
}

// Two lamps in house A, one in B, an appliance module in A.
std::vector<BridgeUnit> houseUnits() {
    return {unit("A", 5, true), unit("A", 6, true), unit("B", 5, true), unit("A", 7, false)};
}

// The state payload with its keys in order, so that a failure shows it.
std::string json(const UnitPlans& plans, const UnitModel& units, const char* code) {
    const QJsonObject object =
        QJsonDocument::fromJson(plans.json(QString::fromLatin1(code), units)).object();
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

struct LevelCase {
    std::string name;
    int brightness;  // Home Assistant's, 0-255
    int steps;
    int reported;  // the brightness the state topic then carries
};
void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

class BrightnessLevels : public testing::TestWithParam<LevelCase> {};

// A level read back must give the same steps again, or a slider set once
// would walk on every update.
TEST_P(BrightnessLevels, AreEighthsAndComeBackAsTheSameSteps) {
    const LevelCase& c = GetParam();
    EXPECT_EQ(UnitPlans::stepsFor(c.brightness), c.steps);
    EXPECT_EQ(UnitPlans::brightnessFor(c.steps), c.reported);
    EXPECT_EQ(UnitPlans::stepsFor(c.reported), c.steps);
}

INSTANTIATE_TEST_SUITE_P(Edges, BrightnessLevels,
                         testing::Values(LevelCase{"ZeroIsTheDimmestStepNotOff", 0, 1, 32},
                                         LevelCase{"One", 1, 1, 32},
                                         LevelCase{"Sixteen", 16, 1, 32},
                                         LevelCase{"HalfIsFourSteps", 128, 4, 128},
                                         LevelCase{"Full", 255, 8, 255}),
                         CaseName());

TEST(BrightnessLevels, EveryStepComesBackAsItself) {
    for (int steps = 1; steps <= UnitPlans::kFullSteps; ++steps)
        EXPECT_EQ(UnitPlans::stepsFor(UnitPlans::brightnessFor(steps)), steps) << steps;
}

// The real transmitter on a recording port says how many steps a Dim of each
// percent sends: the belief must count the same.
TEST(DimSteps, AreCountedAsTheTransmitterSendsThem) {
    fakes::FakeCounter counter(0, 100000);
    fakes::RecordingPort port(counter);
    tolvar::controlcm transmitter(port, counter);
    transmitter.comport(1);
    ASSERT_EQ(transmitter.Init(), 0);
    auto sent = [&](int percent) {
        std::string houseCode = "A";
        auto brightness = static_cast<std::int16_t>(percent);
        transmitter.Exec(houseCode, "", tolvar::kCommandDim, brightness);
        return int{brightness};
    };
    for (int percent = 1; percent <= 100; ++percent)
        EXPECT_EQ(tolvar::stepsOfPercent(percent), sent(percent)) << percent << "%";
    for (int steps = 1; steps <= UnitPlans::kFullSteps; ++steps) {
        const int percent = UnitPlans::percentFor(steps);
        ASSERT_GE(percent, 1);
        ASSERT_LE(percent, 100);
        EXPECT_EQ(sent(percent), steps) << percent << "%";
    }
}

struct PlanCase {
    std::string name;
    const char* code;
    std::optional<UnitBelief> believed;  // nullopt: never told anything
    bool addressedLast;                  // the unit addressed last in its house
    bool on;
    std::optional<int> brightness;
    std::vector<x10::UnitCommand> commands;
};
void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

// For the lamp A5 and the appliance A7.
const x10::UnitCommand kOn{'A', 5, x10::Command::On, 0};
const x10::UnitCommand kOff{'A', 5, x10::Command::Off, 0};
const x10::UnitCommand kApplianceOn{'A', 7, x10::Command::On, 0};
const x10::UnitCommand kApplianceOff{'A', 7, x10::Command::Off, 0};
// Dims and brights that go to the unit addressed last, selecting nothing.
x10::UnitCommand dim(int percent) { return {'A', 0, x10::Command::Dim, percent}; }
x10::UnitCommand bright(int percent) { return {'A', 0, x10::Command::Bright, percent}; }

UnitBelief believed(bool on, int steps) {
    UnitBelief belief;
    belief.on = on;
    belief.steps = static_cast<unsigned>(steps);
    return belief;
}

const PlanCase kPlans[] = {
    {"OffLampToHalfIsOnThenFourStepsDown",
     "A5",
     believed(false, 3),
     false,
     true,
     128,
     {kOn, dim(50)}},
    {"UnknownLampToHalfIsOnThenFourStepsDown",
     "A5",
     std::nullopt,
     false,
     true,
     128,
     {kOn, dim(50)}},
    {"FullLampToHalfIsADim", "A5", believed(true, 8), true, true, 128, {dim(50)}},
    {"DimmedLampToFullIsABright", "A5", believed(true, 2), true, true, 255, {bright(75)}},
    {"DimmedLampToOneStepMore", "A5", believed(true, 2), true, true, 96, {bright(13)}},
    // Another unit was addressed since: an On selects it again, and brings it to full.
    {"DimmedLampNotAddressedLastToOneStepMore",
     "A5",
     believed(true, 2),
     false,
     true,
     96,
     {kOn, dim(63)}},
    {"DimmedLampNotAddressedLastToFullIsJustOn", "A5", believed(true, 2), false, true, 255, {kOn}},
    {"LampAtThatLevelAlreadyNeedsNothing", "A5", believed(true, 4), false, true, 128, {}},
    {"OffLampToFullIsJustOn", "A5", believed(false, 2), false, true, 255, {kOn}},
    // "On" means on, not full: a dimmed lamp keeps its level.
    {"DimmedLampOnWithoutBrightnessStaysAsItIs",
     "A5",
     believed(true, 2),
     false,
     true,
     std::nullopt,
     {}},
    {"OffLampOnWithoutBrightnessIsOn", "A5", believed(false, 2), false, true, std::nullopt, {kOn}},
    {"LampOff", "A5", believed(true, 2), false, false, std::nullopt, {kOff}},
    {"ApplianceWithBrightnessIsJustOn", "A7", believed(false, 8), false, true, 128, {kApplianceOn}},
    {"ApplianceOff", "A7", std::nullopt, false, false, std::nullopt, {kApplianceOff}},
    {"UnitNotConfigured", "A9", std::nullopt, false, true, 128, {}},
};

class Plan : public testing::TestWithParam<PlanCase> {};

// The model as the commands that went out leave it: `code` as believed, and
// then the unit addressed last in house A.
UnitModel modelWith(const PlanCase& c, int addressedLast) {
    UnitModel units;
    const CameraSet noCameras{'P', {16, 16}, {}};
    const auto sent = [&](int unit, x10::Command command, int percent = 0) {
        units.sent({'A', unit, command, percent}, noCameras);
    };
    const int unit = QString::fromLatin1(c.code).mid(1).toInt();
    if (c.believed) {
        sent(unit, x10::Command::On);
        if (c.believed->steps < UnitPlans::kFullSteps)
            sent(0, x10::Command::Dim, UnitPlans::percentFor(8 - c.believed->steps));
        if (!c.believed->on) sent(unit, x10::Command::Off);
    }
    if (addressedLast != unit) sent(addressedLast, x10::Command::Off);
    return units;
}

TEST_P(Plan, TakesTheUnitFromWhatItIsBelievedToBe) {
    const PlanCase& c = GetParam();
    UnitPlans plans(houseUnits());
    const QString code = QString::fromLatin1(c.code);
    const int unit = code.mid(1).toInt();
    EXPECT_EQ(plans.plan(code, c.on, c.brightness, modelWith(c, c.addressedLast ? unit : 8)),
              c.commands);
    if (!c.addressedLast) {
        // The plan for when another unit is addressed before it goes out.
        EXPECT_EQ(plans.plan(code, c.on, c.brightness, modelWith(c, unit), true), c.commands)
            << "selecting";
    }
}

INSTANTIATE_TEST_SUITE_P(Requests, Plan, testing::ValuesIn(kPlans), CaseName());

class States : public testing::Test {
protected:
    UnitPlans plans{houseUnits()};
    UnitModel units;

    QString sent(const char* house, int unit, const char* command, int percent = 0) {
        const x10::UnitCommand c{house[0], unit, *x10::commandNamed(command), percent};
        units.sent(c, CameraSet{'A', {1, 3}, {}});
        return plans.reached(c, units);
    }
};

TEST_F(States, ACommandReachesAConfiguredUnitOrNone) {
    EXPECT_EQ(sent("A", 0, "dim", 25), "") << "nothing addressed yet";
    EXPECT_EQ(sent("A", 5, "on"), "A5");
    EXPECT_EQ(sent("A", 0, "dim", 25), "A5");
    EXPECT_EQ(sent("B", 5, "off"), "B5");
    EXPECT_EQ(sent("A", 9, "on"), "") << "not configured";
    EXPECT_EQ(sent("A", 0, "dim", 25), "") << "A9 is addressed last";
}

TEST_F(States, AnApplianceShowsNoLevel) {
    sent("A", 7, "on");
    EXPECT_EQ(sent("A", 7, "dim", 50), "A7");
    EXPECT_EQ(json(plans, units, "A7"), R"({"state":"ON"})");
    // The dim's selection is an On: an appliance that was off is on after it.
    sent("A", 7, "off");
    sent("A", 7, "bright", 50);
    EXPECT_EQ(json(plans, units, "A7"), R"({"state":"ON"})");
}

TEST_F(States, ARetainedStateIsABeliefOfAConfiguredUnit) {
    const auto belief =
        plans.beliefOfJson(QStringLiteral("A6"), R"({"state":"ON","brightness":96})");
    ASSERT_TRUE(belief);
    EXPECT_TRUE(belief->on);
    EXPECT_EQ(belief->steps, 3);
    EXPECT_FALSE(plans.beliefOfJson(QStringLiteral("A9"), R"({"state":"ON"})")) << "not configured";
    EXPECT_FALSE(plans.beliefOfJson(QStringLiteral("A6"), R"({"state":"on"})"));
    EXPECT_FALSE(plans.beliefOfJson(QStringLiteral("A6"), "ON"));
    EXPECT_EQ(plans.beliefOfJson(QStringLiteral("A7"), R"({"state":"OFF","brightness":3})")->steps,
              8)
        << "an appliance has no level";
}

TEST_F(States, TheStatePayloadIsWhatTheUnitWasLastTold) {
    EXPECT_TRUE(plans.json(QStringLiteral("A5"), units).isEmpty()) << "never told anything";
    EXPECT_TRUE(plans.json(QStringLiteral("A9"), units).isEmpty()) << "not configured";
    sent("A", 5, "on");
    EXPECT_EQ(json(plans, units, "A5"), R"({"brightness":255,"state":"ON"})");
    sent("A", 5, "dim", 50);
    EXPECT_EQ(json(plans, units, "A5"), R"({"brightness":128,"state":"ON"})");
    sent("A", 5, "off");
    EXPECT_EQ(json(plans, units, "A5"), R"({"brightness":128,"state":"OFF"})");
    sent("A", 7, "off");
    EXPECT_EQ(json(plans, units, "A7"), R"({"state":"OFF"})");
}

}  // namespace
