#include "tolvar/controlcm.h"

#include <gtest/gtest.h>

#include <optional>

#include "casename.h"
#include "fakecounter.h"
#include "recordingport.h"
#include "sentframes.h"

namespace {

using tolvar::kCommandBright;
using tolvar::kCommandDim;
using tolvar::kCommandOff;
using tolvar::kCommandOn;
using Frames = std::vector<std::string>;

// One frame pair with its pause, in ticks.
constexpr std::uint64_t kSendTicks = 80 * 625 + 750000;

class ControlTest : public testing::Test {
protected:
    fakes::FakeCounter counter;
    fakes::RecordingPort port{counter};
    tolvar::controlcm engine{port, counter};

    void makeReady() {
        engine.comport(1);
        ASSERT_EQ(engine.Init(), 0);
    }
};

TEST_F(ControlTest, InitConfiguresThenOpensInThatOrder) {
    engine.comport(3);
    EXPECT_EQ(engine.Init(), 0);
    EXPECT_EQ(port.calls(), (Frames{"setCommPort 3", "setSettings 4800,N,8,1", "setInputLen 0",
                                    "setPortOpen true"}));
    EXPECT_TRUE(port.portOpen());
    EXPECT_STREQ(engine.lastError(), "");
    EXPECT_TRUE(port.events().empty()) << "Init must not touch DTR or RTS";
}

TEST_F(ControlTest, ComportIsReadOnlyByTheNextInit) {
    EXPECT_EQ(engine.comport(), 0);
    makeReady();
    engine.comport(2);
    EXPECT_EQ(engine.comport(), 2);
    EXPECT_EQ(port.portNumber(), 1);
    EXPECT_EQ(port.calls().size(), 4u);
    engine.ResetCom();
    ASSERT_EQ(engine.Init(), 0);
    EXPECT_EQ(port.portNumber(), 2);
}

struct InitFailureCase {
    const char* operation;
    std::size_t stepsDone;
};

// Test names and failure reports show the row by its name.
void PrintTo(const InitFailureCase& row, std::ostream* os) { *os << row.operation; }

class InitFailure : public ControlTest, public testing::WithParamInterface<InitFailureCase> {};

TEST_P(InitFailure, StopsAtTheFailingStepAndLeavesTheObjectNotReady) {
    port.failOn(GetParam().operation, 13, "/dev/ttyUSB0: Permission denied");
    engine.comport(1);
    EXPECT_EQ(engine.Init(), 13);
    EXPECT_STREQ(engine.lastError(), "/dev/ttyUSB0: Permission denied");
    EXPECT_EQ(port.calls().size(), GetParam().stepsDone);

    std::string house = "c";
    engine.Exec(house, "1", kCommandOn);
    EXPECT_EQ(house, "c") << "a not-ready object changes nothing";
    EXPECT_TRUE(port.events().empty());
}

INSTANTIATE_TEST_SUITE_P(Steps, InitFailure,
                         testing::Values(InitFailureCase{"setCommPort", 0},
                                         InitFailureCase{"setSettings", 1},
                                         InitFailureCase{"setInputLen", 2},
                                         InitFailureCase{"setPortOpen", 3}),
                         [](const testing::TestParamInfo<InitFailureCase>& row) {
                             return std::string(row.param.operation);
                         });

TEST_F(ControlTest, FailedInitAfterASuccessfulOneMakesTheObjectNotReady) {
    makeReady();
    engine.ResetCom();
    port.failOn("setPortOpen", TOLVAR_ERR_NO_PORT, "no serial port 1 on this computer");
    EXPECT_EQ(engine.Init(), TOLVAR_ERR_NO_PORT);
    std::string house = "A";
    engine.Exec(house, "1", kCommandOn);
    EXPECT_TRUE(port.events().empty());
}

TEST_F(ControlTest, InitFailureNumberBeyondSixteenBitsIsAnOverflow) {
    port.failOn("setPortOpen", 70000, "odd failure");
    try {
        engine.Init();
        FAIL() << "no overflow";
    } catch (const tolvar::Error& e) {
        EXPECT_EQ(e.code(), TOLVAR_ERR_OVERFLOW);
    }
}

TEST_F(ControlTest, ExecBeforeInitSendsNothingAndLeavesTheHouseCode) {
    std::string house = "c";
    std::int16_t brightness = 50;
    engine.Exec(house, "1", kCommandBright, brightness);
    EXPECT_EQ(house, "c");
    EXPECT_EQ(brightness, 50);
    EXPECT_TRUE(port.events().empty());
    EXPECT_EQ(counter.reads(), 0u);
}

struct ExecCase {
    const char* name;
    const char* unit;
    std::int16_t command;
    std::optional<std::int16_t> brightness;  // nullopt: omitted
    Frames sends;
    std::optional<std::int16_t> brightnessAfter;
};

// Test names and failure reports show the row by its name.
void PrintTo(const ExecCase& row, std::ostream* os) { *os << row.name; }

const char* kA3On = "D5 AA 60 08 AD";
const char* kADim = "D5 AA 60 98 AD";
const char* kABright = "D5 AA 60 88 AD";

const ExecCase kExecCases[] = {
    {"On", "3", kCommandOn, std::nullopt, {kA3On}, std::nullopt},
    {"Off", "3", kCommandOff, std::nullopt, {"D5 AA 60 28 AD"}, std::nullopt},
    {"CommandOneSendsNothing", "3", 1, std::nullopt, {}, std::nullopt},
    {"CommandSixSendsNothing", "3", 6, std::nullopt, {}, std::nullopt},
    {"OnIgnoresBrightness", "3", kCommandOn, 50, {kA3On}, 50},
    {"DimZeroSelectsOnly", "3", kCommandDim, 0, {kA3On}, 0},
    {"DimAboveHundredSelectsOnly", "3", kCommandDim, 101, {kA3On}, 101},
    {"DimZeroWithoutUnitSendsNothing", "", kCommandDim, 0, {}, 0},
    {"DimOmittedBrightnessSelectsOnly", "3", kCommandDim, std::nullopt, {kA3On}, std::nullopt},
    {"BrightFiftySelectsThenFourSteps",
     "3",
     kCommandBright,
     50,
     {kA3On, kABright, kABright, kABright, kABright},
     4},
    {"DimThreeIsOneStepAtLeast", "", kCommandDim, 3, {kADim}, 1},
    {"BrightHundredIsEightSteps", "", kCommandBright, 100, Frames(8, kABright), 8},
    {"DimOfUnitNineClearsTheUnitBit", "9", kCommandDim, 1, {"D5 AA 64 00 AD", kADim}, 1},
};

class ExecCommand : public ControlTest, public testing::WithParamInterface<ExecCase> {};

TEST_P(ExecCommand, SendsTheFramesOfTheCommand) {
    const ExecCase& c = GetParam();
    makeReady();
    std::string house = "a";
    std::optional<std::int16_t> brightness = c.brightness;
    if (brightness) {
        engine.Exec(house, c.unit, c.command, *brightness);
    } else {
        engine.Exec(house, c.unit, c.command);
    }
    EXPECT_EQ(fakes::sentFrames(port), c.sends);
    EXPECT_EQ(brightness, c.brightnessAfter);
    EXPECT_EQ(house, "A") << "a ready object upper-cases the house code whatever the command";
}

INSTANTIATE_TEST_SUITE_P(Commands, ExecCommand, testing::ValuesIn(kExecCases), CaseName());

TEST(ExecSteps, BrightnessPercentagesMapToEighths) {
    // 1-18: 1, 19-31: 2, 32-43: 3, 44-56: 4, 57-68: 5, 69-81: 6, 82-93: 7, 94-100: 8.
    const int firstOf[] = {1, 19, 32, 44, 57, 69, 82, 94, 101};
    // A coarse counter keeps a hundred commands quick; the step count is what is checked.
    fakes::FakeCounter counter(0, 100000);
    fakes::RecordingPort port(counter);
    tolvar::controlcm engine(port, counter);
    engine.comport(1);
    ASSERT_EQ(engine.Init(), 0);
    for (int steps = 1; steps <= 8; ++steps) {
        for (int percent = firstOf[steps - 1]; percent < firstOf[steps]; ++percent) {
            std::string house = "A";
            auto brightness = static_cast<std::int16_t>(percent);
            const std::size_t before = port.pulses().size();
            engine.Exec(house, "", kCommandDim, brightness);
            EXPECT_EQ(brightness, steps) << percent << "%";
            EXPECT_EQ((port.pulses().size() - before) / 80, static_cast<std::size_t>(steps))
                << percent << "%";
        }
    }
}

// After ResetCom a send used to clock its whole length on nothing and report
// success. Every kind of send is told at once, and an Init makes it whole.
TEST_F(ControlTest, AfterResetComEverySendFailsAtOnceUntilAnInitOpensThePort) {
    makeReady();
    engine.ResetCom();
    EXPECT_FALSE(engine.isOpen());
    const std::uint64_t start = counter.peek();
    const auto expectNotOpen = [&](const char* what, auto&& send) {
        try {
            send();
            ADD_FAILURE() << what << ": no failure";
        } catch (const tolvar::Error& e) {
            EXPECT_EQ(e.code(), TOLVAR_ERR_NOT_OPEN) << what;
            EXPECT_STREQ(engine.lastError(), e.what()) << what;
        }
    };
    std::string house = "a";
    std::int16_t percent = 50;
    expectNotOpen("On", [&] { engine.Exec(house, "1", kCommandOn); });
    expectNotOpen("Dim", [&] { engine.Exec(house, "1", kCommandDim, percent); });
    const std::uint8_t frame[] = {0xD5, 0xAA, 0x60, 0x00, 0xAD};
    expectNotOpen("raw frame", [&] { engine.SendToTolvar(frame); });
    EXPECT_EQ(percent, 50);
    EXPECT_TRUE(port.events().empty());
    EXPECT_EQ(counter.peek(), start) << "no time spent on a closed port";

    ASSERT_EQ(engine.Init(), 0);
    EXPECT_TRUE(engine.isOpen());
    engine.Exec(house, "1", kCommandOn);
    EXPECT_STREQ(engine.lastError(), "");
    EXPECT_EQ(fakes::sentFrames(port), Frames{"D5 AA 60 00 AD"});
}

TEST_F(ControlTest, UnitOverflowFailsBeforeSendingButAfterUpperCasing) {
    makeReady();
    std::string house = "b";
    try {
        engine.Exec(house, "40000", kCommandOn);
        FAIL() << "no overflow";
    } catch (const tolvar::Error& e) {
        EXPECT_EQ(e.code(), TOLVAR_ERR_OVERFLOW);
    }
    EXPECT_EQ(house, "B");
    EXPECT_TRUE(port.events().empty());
}

TEST_F(ControlTest, LineFailureDuringASendReachesTheCaller) {
    makeReady();
    std::int16_t brightness = 50;
    std::string house = "A";
    // The selection frame (23 zero bits, each sent twice, two RTS calls a bit)
    // goes out; the adapter vanishes at the first RTS edge of the first step.
    port.failOn("setRTSEnable", 5, "/dev/ttyUSB0: Input/output error", 23 * 2 * 2 + 1);
    try {
        engine.Exec(house, "3", kCommandBright, brightness);
        FAIL() << "no failure";
    } catch (const tolvar::Error& e) {
        EXPECT_EQ(e.code(), 5);
        EXPECT_STREQ(e.what(), "/dev/ttyUSB0: Input/output error");
    }
    EXPECT_EQ(fakes::sentFrames(port).front(), kA3On);
}

TEST_F(ControlTest, SendToTolvarWithAShortBufferFailsWithSubscriptOutOfRange) {
    makeReady();
    const std::uint8_t two[] = {0xD5, 0xAA};
    try {
        engine.SendToTolvar(two);
        FAIL() << "no failure";
    } catch (const tolvar::Error& e) {
        EXPECT_EQ(e.code(), TOLVAR_ERR_SUBSCRIPT);
    }
    EXPECT_EQ(port.pulses().size(), 16u);
}

TEST(ControlTeardown, ClosesAnOpenPort) {
    fakes::FakeCounter counter;
    fakes::RecordingPort port(counter);
    {
        tolvar::controlcm engine(port, counter);
        engine.comport(1);
        ASSERT_EQ(engine.Init(), 0);
    }
    EXPECT_FALSE(port.portOpen());
    EXPECT_EQ(port.calls().back(), "setPortOpen false");
}

TEST(ControlTeardown, LeavesAClosedPortAlone) {
    fakes::FakeCounter counter;
    fakes::RecordingPort port(counter);
    { tolvar::controlcm engine(port, counter); }
    EXPECT_TRUE(port.calls().empty());
}

TEST(ControlTeardown, SwallowsAFailingClose) {
    fakes::FakeCounter counter;
    fakes::RecordingPort port(counter);
    auto engine = std::make_unique<tolvar::controlcm>(port, counter);
    engine->comport(1);
    ASSERT_EQ(engine->Init(), 0);
    port.failOn("setPortOpen", 5, "Input/output error");
    EXPECT_NO_THROW(engine.reset());
}

}  // namespace
