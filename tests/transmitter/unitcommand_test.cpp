// The typed send against the texts of Exec: for every command the texts can
// name, the typed command puts the very same line changes on the wire, and
// what it cannot send as given it refuses before anything goes out.

#include "tolvar/unitcommand.h"

#include <gtest/gtest.h>

#include <optional>
#include <tuple>
#include <vector>

#include "casename.h"
#include "fakecounter.h"
#include "recordingport.h"
#include "tolvar/controlcm.h"
#include "tolvar/dimsteps.h"

namespace {

using tolvar::kCommandBright;
using tolvar::kCommandDim;
using tolvar::kCommandOff;
using tolvar::kCommandOn;

// Every line change with its tick: two sends that differ in any bit, width or
// pause differ here.
using Wire = std::vector<std::tuple<std::uint64_t, char, bool>>;

// A transmitter of its own on a recording port, opened.
struct OpenTransmitter {
    explicit OpenTransmitter(std::uint64_t counterStep = 1) : counter(0, counterStep) {
        engine.comport(1);
        EXPECT_EQ(engine.Init(), 0);
    }
    Wire wire() const {
        Wire changes;
        for (const fakes::LineEvent& e : port.events())
            changes.emplace_back(e.tick, e.line, e.asserted);
        return changes;
    }

    fakes::FakeCounter counter;
    fakes::RecordingPort port{counter};
    tolvar::controlcm engine{port, counter};
};

struct SameWireCase {
    const char* name;
    const char* house;
    const char* unit;
    std::int16_t command;
    std::optional<std::int16_t> brightness;  // nullopt: omitted
    tolvar::UnitCommand typed;
};
void PrintTo(const SameWireCase& row, std::ostream* os) { *os << row.name; }

const SameWireCase kSameWireCases[] = {
    {"On", "a", "3", kCommandOn, std::nullopt, {'A', 3, kCommandOn, 0}},
    {"OffOfUnitSixteenInALowerCaseHouse",
     "p",
     "16",
     kCommandOff,
     std::nullopt,
     {'p', 16, kCommandOff, 0}},
    {"OnReadsNoSteps", "a", "3", kCommandOn, 50, {'A', 3, kCommandOn, 7}},
    {"DimSelectingAUnit", "a", "3", kCommandDim, 50, {'A', 3, kCommandDim, 4}},
    {"BrightSelectingAUnit", "b", "9", kCommandBright, 1, {'B', 9, kCommandBright, 1}},
    {"DimWithoutAUnit", "a", "", kCommandDim, 3, {'A', 0, kCommandDim, 1}},
    {"BrightWithoutAUnit", "a", "", kCommandBright, 100, {'A', 0, kCommandBright, 8}},
    // What the texts send for values out of range, which the typed command names as such.
    {"DimOfZeroPercentSelectsOnly", "a", "3", kCommandDim, 0, {'A', 3, kCommandDim, 0}},
    {"BrightAboveHundredSelectsOnly", "a", "3", kCommandBright, 101, {'A', 3, kCommandBright, 0}},
    {"DimWithoutBrightnessSelectsOnly",
     "a",
     "3",
     kCommandDim,
     std::nullopt,
     {'A', 3, kCommandDim, 0}},
    {"DimOfZeroWithoutAUnitSendsNothing", "a", "", kCommandDim, 0, {'A', 0, kCommandDim, 0}},
    {"UnitSeventeenIsOne", "a", "17", kCommandOn, std::nullopt, {'A', 1, kCommandOn, 0}},
    {"OnWithoutAUnitIsSixteen", "a", "", kCommandOn, std::nullopt, {'A', 16, kCommandOn, 0}},
    {"UnitZeroSelectsSixteen", "a", "0", kCommandDim, 50, {'A', 16, kCommandDim, 4}},
    {"NegativeUnitByItsLowBits", "a", "-1", kCommandOff, std::nullopt, {'A', 15, kCommandOff, 0}},
    {"HouseBeyondPIsN", "q", "1", kCommandOn, std::nullopt, {'N', 1, kCommandOn, 0}},
    {"EmptyHouseIsN", "", "2", kCommandBright, 25, {'N', 2, kCommandBright, 2}},
};

class TypedSend : public testing::TestWithParam<SameWireCase> {};

TEST_P(TypedSend, PutsWhatTheTextsPutOnTheWire) {
    const SameWireCase& c = GetParam();
    OpenTransmitter texts;
    OpenTransmitter typed;
    std::string house = c.house;
    if (std::optional<std::int16_t> brightness = c.brightness) {
        texts.engine.Exec(house, c.unit, c.command, *brightness);
    } else {
        texts.engine.Exec(house, c.unit, c.command);
    }
    typed.engine.send(c.typed);
    EXPECT_EQ(typed.wire(), texts.wire());
    EXPECT_STREQ(typed.engine.lastError(), "");
}

INSTANTIATE_TEST_SUITE_P(Commands, TypedSend, testing::ValuesIn(kSameWireCases), CaseName());

struct RefusalCase {
    const char* name;
    tolvar::UnitCommand typed;
};
void PrintTo(const RefusalCase& row, std::ostream* os) { *os << row.name; }

const RefusalCase kRefusalCases[] = {
    // Exec's texts would send these to house N.
    {"HouseQ", {'Q', 1, kCommandOn, 0}},
    {"HouseDigit", {'1', 1, kCommandOn, 0}},
    {"HouseControlCharacter", {'\n', 1, kCommandOff, 0}},
    // Exec's texts would send these to another unit.
    {"UnitSeventeen", {'A', 17, kCommandOn, 0}},
    {"UnitZeroForOn", {'A', 0, kCommandOn, 0}},
    {"UnitZeroForOff", {'A', 0, kCommandOff, 0}},
    {"NegativeUnit", {'A', -1, kCommandDim, 1}},
    // Exec ignores these.
    {"CommandOne", {'A', 1, 1, 0}},
    {"CommandSix", {'A', 1, 6, 0}},
    // No text names these.
    {"MoreStepsThanTheRange", {'A', 1, kCommandBright, 9}},
    {"NegativeSteps", {'A', 0, kCommandDim, -1}},
};

class TypedRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(TypedRefusal, IsAnArgumentFailureBeforeAnythingGoesOut) {
    OpenTransmitter transmitter;
    try {
        transmitter.engine.send(GetParam().typed);
        FAIL() << "sent";
    } catch (const tolvar::Error& e) {
        EXPECT_EQ(e.code(), TOLVAR_ERR_ARG);
        EXPECT_STRNE(e.what(), "");
        EXPECT_STREQ(transmitter.engine.lastError(), e.what());
    }
    EXPECT_TRUE(transmitter.port.events().empty());
    EXPECT_TRUE(transmitter.port.portOpen());
}

INSTANTIATE_TEST_SUITE_P(Values, TypedRefusal, testing::ValuesIn(kRefusalCases), CaseName());

// Where the texts do nothing (before an Init, after a failed one) the typed
// send says so; after ResetCom both say so.
TEST(TypedSendOnNoPort, IsRefusedAsNotOpenUntilAnInitSucceeds) {
    fakes::FakeCounter counter;
    fakes::RecordingPort port(counter);
    tolvar::controlcm engine(port, counter);
    const tolvar::UnitCommand on{'A', 1, kCommandOn, 0};
    const auto expectNotOpen = [&](const char* when) {
        try {
            engine.send(on);
            ADD_FAILURE() << when << ": sent";
        } catch (const tolvar::Error& e) {
            EXPECT_EQ(e.code(), TOLVAR_ERR_NOT_OPEN) << when;
            EXPECT_STREQ(engine.lastError(), e.what()) << when;
        }
    };
    expectNotOpen("before Init");
    port.failOn("setPortOpen", 13, "/dev/ttyUSB0: Permission denied");
    engine.comport(1);
    ASSERT_EQ(engine.Init(), 13);
    expectNotOpen("after a failed Init");
    ASSERT_EQ(engine.Init(), 0);
    engine.ResetCom();
    expectNotOpen("after ResetCom");
    EXPECT_TRUE(port.events().empty());
    ASSERT_EQ(engine.Init(), 0);
    engine.send(on);
    EXPECT_FALSE(port.events().empty());
}

// The one rounding of a percent into steps: what Exec sends and reports for
// every percent, none outside 1 to 100.
TEST(StepsOfPercent, AreTheStepsExecSends) {
    // A coarse counter keeps a hundred commands quick; the step count is what is checked.
    OpenTransmitter transmitter(100000);
    for (int percent = -1; percent <= 101; ++percent) {
        std::string house = "A";
        auto brightness = static_cast<std::int16_t>(percent);
        const std::size_t before = transmitter.port.pulses().size();
        transmitter.engine.Exec(house, "", kCommandDim, brightness);
        const std::size_t framesSent = (transmitter.port.pulses().size() - before) / 80;
        EXPECT_EQ(tolvar::stepsOfPercent(percent), static_cast<std::int16_t>(framesSent))
            << percent << "%";
        if (framesSent > 0) {
            EXPECT_EQ(brightness, tolvar::stepsOfPercent(percent)) << percent << "%";
        }
    }
    EXPECT_EQ(tolvar::stepsOfPercent(100), tolvar::kFullRangeSteps);
}

}  // namespace
