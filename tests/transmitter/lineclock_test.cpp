#include "lineclock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fakecounter.h"
#include "recordingport.h"
#include "tolvar/error.h"

namespace {

constexpr std::uint64_t kBitTicks = 625;
constexpr std::uint64_t kPauseTicks = 750000;
const std::vector<std::uint8_t> kFrameA1On = {0xD5, 0xAA, 0x60, 0x00, 0xAD};

// MSB first: 1 is a DTR pulse, 0 an RTS pulse.
std::string lettersOf(const std::vector<std::uint8_t>& bytes) {
    std::string letters;
    for (std::uint8_t b : bytes)
        for (int bit = 7; bit >= 0; --bit) letters += (b >> bit) & 1 ? 'D' : 'R';
    return letters;
}

class LineClockTest : public testing::Test {
protected:
    fakes::FakeCounter counter;
    fakes::RecordingPort port{counter};
    tolvar::LineClock clock{port, counter};

    void SetUp() override { port.setPortOpen(true); }
};

TEST_F(LineClockTest, DelayOfZeroReadsTheCounterOnceMore) {
    clock.Delay(0);
    EXPECT_EQ(counter.reads(), 2u);
}

TEST_F(LineClockTest, DelayWaitsTheCountDividedByPointEight) {
    // 500 counts are 625 ticks: the start read, then reads until 625 have passed.
    clock.Delay(500);
    EXPECT_EQ(counter.reads(), 1u + 625u);
    const std::uint64_t before = counter.reads();
    clock.Delay(1);  // 1.25 ticks: needs 2
    EXPECT_EQ(counter.reads() - before, 3u);
}

TEST_F(LineClockTest, NegativeDelayReturnsAtOnce) {
    clock.Delay(-100);
    EXPECT_EQ(counter.reads(), 2u);
}

// The pause sleeps through all but its last millisecond (1250 ticks) and spins
// the rest; a bit never sleeps. However early the sleep comes back (a signal),
// the wait still ends only once the counter has advanced by the whole count.
TEST(LineClockSleep, LongWaitsSleepShortOnesSpinAndNoneEndsEarly) {
    struct Case {
        std::int32_t count;
        std::uint64_t wakeEarlyBy;
        bool sleeps;
    };
    const Case cases[] = {
        {500, 0, false},        {2000, 0, false},       {2001, 0, true},         {600000, 0, true},
        {600000, 100000, true}, {600000, 749000, true}, {600000, 5000000, true},
    };
    for (const auto& c : cases) {
        fakes::FakeCounter counter(1000, 1);
        counter.wakeEarlyBy(c.wakeEarlyBy);
        fakes::RecordingPort port(counter);
        tolvar::LineClock clock(port, counter);
        clock.Delay(c.count);
        const auto target = static_cast<std::uint64_t>(std::ceil(c.count / 0.8));
        const std::string name =
            std::to_string(c.count) + " early by " + std::to_string(c.wakeEarlyBy);
        ASSERT_EQ(counter.sleeps().size(), c.sleeps ? 1u : 0u) << name;
        if (c.sleeps) {
            EXPECT_EQ(counter.sleeps()[0],
                      1000 + static_cast<std::uint64_t>((c.count - 1000) / 0.8))
                << name;
        }
        // The last read is the first at or past the target: start 1000, one tick per read.
        EXPECT_EQ(counter.peek() - 1, 1000 + target) << name;
    }
}

TEST(LineClockSleep, APulseNeverSleepsAndThePauseSleepsOnce) {
    fakes::FakeCounter counter;
    fakes::RecordingPort port(counter);
    tolvar::LineClock clock(port, counter);
    port.setPortOpen(true);
    clock.SendToTolvar(kFrameA1On);
    EXPECT_EQ(counter.sleeps().size(), 1u);
}

TEST(LineClockWrap, DelayAcrossACounterWrapIsNeitherLongerNorShorter) {
    fakes::FakeCounter counter(std::numeric_limits<std::uint64_t>::max() - 100, 1);
    fakes::RecordingPort port(counter);
    tolvar::LineClock clock(port, counter);
    clock.Delay(500);
    EXPECT_EQ(counter.reads(), 1u + 625u);
}

TEST_F(LineClockTest, HeaderByteGoesOutMostSignificantBitFirst) {
    clock.SendToTolvar(kFrameA1On);
    EXPECT_EQ(port.pulseLetters().substr(0, 8), "DDRDRDRD");
}

TEST_F(LineClockTest, FramePairIsEightyPulsesThenOnePause) {
    clock.SendToTolvar(kFrameA1On);
    const auto pulses = port.pulses();
    ASSERT_EQ(pulses.size(), 80u);
    EXPECT_EQ(port.pulseLetters(), lettersOf(kFrameA1On) + lettersOf(kFrameA1On));

    for (const auto& p : pulses) EXPECT_GE(p.width, kBitTicks) << "pulse at " << p.start;
    // Both lines are up again between bits, and nothing waits after a re-assertion.
    EXPECT_TRUE(port.events().back().asserted);
    for (std::size_t i = 1; i < pulses.size(); ++i) {
        EXPECT_LE(pulses[i].start - (pulses[i - 1].start + pulses[i - 1].width), 1u);
    }
    // The pause comes once, after the second transmission.
    const std::uint64_t lastEdge = pulses.back().start + pulses.back().width;
    EXPECT_GE(counter.peek() - lastEdge, kPauseTicks);
    EXPECT_LT(counter.peek() - lastEdge, kPauseTicks + 5);
}

TEST_F(LineClockTest, EachBitTogglesOnlyItsOwnLine) {
    clock.PulseRts();
    ASSERT_EQ(port.events().size(), 2u);
    EXPECT_EQ(port.events()[0].line, 'R');
    EXPECT_FALSE(port.events()[0].asserted);
    EXPECT_EQ(port.events()[1].line, 'R');
    EXPECT_TRUE(port.events()[1].asserted);
}

TEST_F(LineClockTest, ShortBufferFailsAtTheFirstMissingIndexAfterEarlierBitsWentOut) {
    const std::vector<std::uint8_t> threeBytes = {0xD5, 0xAA, 0x60};
    try {
        clock.SendToTolvar(threeBytes);
        FAIL() << "a three-byte buffer was sent";
    } catch (const tolvar::Error& e) {
        EXPECT_EQ(e.code(), TOLVAR_ERR_SUBSCRIPT);
        EXPECT_NE(std::string(e.what()).find("Subscript out of range"), std::string::npos);
    }
    EXPECT_EQ(port.pulseLetters(), lettersOf(threeBytes));
}

TEST_F(LineClockTest, EmptyBufferFailsBeforeAnyPulse) {
    EXPECT_THROW(clock.SendToTolvar({}), tolvar::Error);
    EXPECT_TRUE(port.events().empty());
}

TEST_F(LineClockTest, ExtraBytesAreNotSent) {
    std::vector<std::uint8_t> sixBytes = kFrameA1On;
    sixBytes.push_back(0xFF);
    clock.SendToTolvar(sixBytes);
    EXPECT_EQ(port.pulses().size(), 80u);
}

TEST_F(LineClockTest, LineFailurePropagatesAndStopsTheSend) {
    port.failOn("setDTREnable", 5, "/dev/ttyUSB0: Input/output error", 3);
    EXPECT_THROW(clock.SendToTolvar(kFrameA1On), tolvar::Error);
    EXPECT_EQ(port.pulseLetters(), "D");
}

}  // namespace
