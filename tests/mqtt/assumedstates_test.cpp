// What the bridge believes each lamp and appliance is, kept from the commands
// that went out, and the commands it plans from there: the transmitter
// cannot be asked, so a wrong belief shows as a lamp at the wrong level.

#include "assumedstates.h"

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
std::string json(const AssumedStates& states, const char* code) {
    const QJsonObject object =
        QJsonDocument::fromJson(states.json(QString::fromLatin1(code))).object();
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
    EXPECT_EQ(AssumedStates::stepsFor(c.brightness), c.steps);
    EXPECT_EQ(AssumedStates::brightnessFor(c.steps), c.reported);
    EXPECT_EQ(AssumedStates::stepsFor(c.reported), c.steps);
}

INSTANTIATE_TEST_SUITE_P(Edges, BrightnessLevels,
                         testing::Values(LevelCase{"ZeroIsTheDimmestStepNotOff", 0, 1, 32},
                                         LevelCase{"One", 1, 1, 32},
                                         LevelCase{"Sixteen", 16, 1, 32},
                                         LevelCase{"HalfIsFourSteps", 128, 4, 128},
                                         LevelCase{"Full", 255, 8, 255}),
                         CaseName());

TEST(BrightnessLevels, EveryStepComesBackAsItself) {
    for (int steps = 1; steps <= AssumedStates::kFullSteps; ++steps)
        EXPECT_EQ(AssumedStates::stepsFor(AssumedStates::brightnessFor(steps)), steps) << steps;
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
    for (int steps = 1; steps <= AssumedStates::kFullSteps; ++steps) {
        const int percent = AssumedStates::percentFor(steps);
        ASSERT_GE(percent, 1);
        ASSERT_LE(percent, 100);
        EXPECT_EQ(sent(percent), steps) << percent << "%";
    }
}

struct PlanCase {
    std::string name;
    const char* code;
    std::optional<UnitState> believed;  // nullopt: never told anything
    bool addressedLast;                 // the unit addressed last in its house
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

const PlanCase kPlans[] = {
    {"OffLampToHalfIsOnThenFourStepsDown",
     "A5",
     UnitState{false, 3},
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
    {"FullLampToHalfIsADim", "A5", UnitState{true, 8}, true, true, 128, {dim(50)}},
    {"DimmedLampToFullIsABright", "A5", UnitState{true, 2}, true, true, 255, {bright(75)}},
    {"DimmedLampToOneStepMore", "A5", UnitState{true, 2}, true, true, 96, {bright(13)}},
    // Another unit was addressed since: an On selects it again, and brings it to full.
    {"DimmedLampNotAddressedLastToOneStepMore",
     "A5",
     UnitState{true, 2},
     false,
     true,
     96,
     {kOn, dim(63)}},
    {"DimmedLampNotAddressedLastToFullIsJustOn", "A5", UnitState{true, 2}, false, true, 255, {kOn}},
    {"LampAtThatLevelAlreadyNeedsNothing", "A5", UnitState{true, 4}, false, true, 128, {}},
    {"OffLampToFullIsJustOn", "A5", UnitState{false, 2}, false, true, 255, {kOn}},
    // "On" means on, not full: a dimmed lamp keeps its level.
    {"DimmedLampOnWithoutBrightnessStaysAsItIs",
     "A5",
     UnitState{true, 2},
     false,
     true,
     std::nullopt,
     {}},
    {"OffLampOnWithoutBrightnessIsOn", "A5", UnitState{false, 2}, false, true, std::nullopt, {kOn}},
    {"LampOff", "A5", UnitState{true, 2}, false, false, std::nullopt, {kOff}},
    {"ApplianceWithBrightnessIsJustOn",
     "A7",
     UnitState{false, 8},
     false,
     true,
     128,
     {kApplianceOn}},
    {"ApplianceOff", "A7", std::nullopt, false, false, std::nullopt, {kApplianceOff}},
    {"UnitNotConfigured", "A9", std::nullopt, false, true, 128, {}},
};

class Plan : public testing::TestWithParam<PlanCase> {};

TEST_P(Plan, TakesTheUnitFromWhatItIsBelievedToBe) {
    const PlanCase& c = GetParam();
    AssumedStates states(houseUnits());
    const QString code = QString::fromLatin1(c.code);
    if (c.believed) {
        ASSERT_TRUE(states.adopt(code, *c.believed));
    }
    states.addressed(QStringLiteral("A"), c.addressedLast ? code.mid(1).toInt() : 6);
    EXPECT_EQ(states.plan(code, c.on, c.brightness), c.commands);
    if (!c.addressedLast) {
        // The plan for when another unit is addressed before it goes out.
        states.addressed(QStringLiteral("A"), code.mid(1).toInt());
        EXPECT_EQ(states.plan(code, c.on, c.brightness, true), c.commands) << "selecting";
    }
}

INSTANTIATE_TEST_SUITE_P(Requests, Plan, testing::ValuesIn(kPlans), CaseName());

class Apply : public testing::Test {
protected:
    AssumedStates states{houseUnits()};

    UnitState of(const char* code) {
        const auto s = states.state(QString::fromLatin1(code));
        EXPECT_TRUE(s) << code;
        return s.value_or(UnitState{});
    }
    QString sent(const char* house, int unit, const char* command, int percent = 0) {
        return states.apply(x10::UnitCommand{house[0], unit, *x10::commandNamed(command), percent});
    }
};

TEST_F(Apply, OnIsFullAndOffKeepsTheLevelForTheState) {
    EXPECT_EQ(sent("A", 5, "dim", 50), "A5");
    EXPECT_EQ(of("A5").steps, 4);
    EXPECT_EQ(sent("A", 5, "on"), "A5");
    EXPECT_TRUE(of("A5").on);
    EXPECT_EQ(of("A5").steps, 8);
    EXPECT_EQ(sent("a", 5, "off"), "A5");
    EXPECT_FALSE(of("A5").on);
}

TEST_F(Apply, ADimForNoUnitReachesTheUnitAddressedLastInThatHouse) {
    EXPECT_EQ(sent("A", 0, "dim", 25), "") << "nothing addressed yet";
    sent("A", 5, "on");
    sent("B", 5, "on");
    sent("A", 6, "on");
    EXPECT_EQ(sent("a", 0, "dim", 25), "A6");
    EXPECT_EQ(of("A6").steps, 6);
    EXPECT_EQ(of("A5").steps, 8);
    EXPECT_EQ(of("B5").steps, 8);
    // The unit addressed last is not one of ours: nothing of ours changes.
    sent("A", 9, "on");
    EXPECT_EQ(sent("A", 0, "dim", 25), "");
    EXPECT_EQ(of("A6").steps, 6);
}

// The On that selects a unit for a dim is an On like any other: a dimmed
// lamp goes to full before the steps.
TEST_F(Apply, ADimThatSelectsADimmedLampStepsFromFull) {
    sent("A", 5, "on");
    EXPECT_EQ(sent("A", 0, "dim", 50), "A5");
    EXPECT_EQ(of("A5").steps, 4);
    EXPECT_EQ(sent("A", 5, "dim", 25), "A5");
    EXPECT_EQ(of("A5").steps, 6);
}

TEST_F(Apply, DimsStopAtTheDimmestStepAndBrightsAtFull) {
    sent("A", 5, "on");
    sent("A", 0, "dim", 100);
    sent("A", 0, "dim", 50);
    EXPECT_TRUE(of("A5").on);
    EXPECT_EQ(of("A5").steps, 1);
    sent("A", 0, "bright", 100);
    sent("A", 0, "bright", 13);
    EXPECT_EQ(of("A5").steps, 8);
}

TEST_F(Apply, ADimOfALampThatIsOffTurnsItOnFromFull) {
    sent("A", 5, "dim", 50);
    sent("A", 5, "off");
    EXPECT_EQ(sent("A", 5, "dim", 25), "A5");
    EXPECT_TRUE(of("A5").on);
    EXPECT_EQ(of("A5").steps, 6);
}

// The same for a dim of no unit: a lamp module that is off comes on from
// full, not from the level it had before its Off.
TEST_F(Apply, ADimForNoUnitOfALampThatIsOffTurnsItOnFromFull) {
    sent("A", 5, "dim", 50);
    sent("A", 5, "off");
    EXPECT_EQ(sent("A", 0, "dim", 25), "A5");
    EXPECT_TRUE(of("A5").on);
    EXPECT_EQ(of("A5").steps, 6);
}

// A dim that selects its unit addresses it: the next dim for no unit reaches it.
TEST_F(Apply, ADimThatSelectsAUnitAddressesIt) {
    sent("A", 6, "on");
    EXPECT_EQ(sent("A", 5, "dim", 50), "A5");
    EXPECT_TRUE(states.isAddressedLast(QStringLiteral("A5")));
    EXPECT_EQ(sent("A", 0, "bright", 25), "A5");
    EXPECT_EQ(of("A5").steps, 6);
    EXPECT_EQ(of("A6").steps, 8);
}

TEST_F(Apply, AnApplianceModuleIgnoresDims) {
    sent("A", 7, "on");
    EXPECT_EQ(sent("A", 7, "dim", 50), "");
    EXPECT_EQ(json(states, "A7"), R"({"state":"ON"})");
}

TEST_F(Apply, AStateReadBackIsKeptOnlyUntilSomethingIsSent) {
    EXPECT_TRUE(states.adopt(QStringLiteral("A6"), UnitState{true, 3}));
    EXPECT_FALSE(states.adopt(QStringLiteral("A9"), UnitState{true, 3})) << "not configured";
    sent("A", 5, "off");
    EXPECT_FALSE(states.adopt(QStringLiteral("A5"), UnitState{true, 3}));
    EXPECT_FALSE(of("A5").on);
}

TEST_F(Apply, TheStatePayloadIsWhatTheUnitWasLastTold) {
    EXPECT_TRUE(states.json(QStringLiteral("A5")).isEmpty()) << "never told anything";
    EXPECT_TRUE(states.json(QStringLiteral("A9")).isEmpty()) << "not configured";
    sent("A", 5, "on");
    EXPECT_EQ(json(states, "A5"), R"({"brightness":255,"state":"ON"})");
    sent("A", 5, "dim", 50);
    EXPECT_EQ(json(states, "A5"), R"({"brightness":128,"state":"ON"})");
    sent("A", 5, "off");
    EXPECT_EQ(json(states, "A5"), R"({"brightness":128,"state":"OFF"})");
    sent("A", 7, "off");
    EXPECT_EQ(json(states, "A7"), R"({"state":"OFF"})");
}

}  // namespace
