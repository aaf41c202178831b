// The fakes are the ruler every timing test is measured with, so they are
// checked first.

#include <gtest/gtest.h>

#include <limits>

#include "fakecounter.h"
#include "recordingport.h"
#include "tolvar/error.h"

namespace {

TEST(FakeCounter, AdvancesByItsStepOnEveryRead) {
    fakes::FakeCounter counter(100, 5);
    EXPECT_EQ(counter.now(), 100u);
    EXPECT_EQ(counter.now(), 105u);
    EXPECT_EQ(counter.peek(), 110u);
    EXPECT_EQ(counter.reads(), 2u);
}

TEST(FakeCounter, WrapsAroundLikeAHardwareCounter) {
    fakes::FakeCounter counter(std::numeric_limits<std::uint64_t>::max(), 2);
    counter.now();
    EXPECT_EQ(counter.now(), 1u);
}

TEST(RecordingPort, StampsLineChangesFromTheSharedCounterWithoutReadingIt) {
    fakes::FakeCounter counter(10);
    fakes::RecordingPort port(counter);
    port.setPortOpen(true);
    port.setDTREnable(false);
    counter.now();
    counter.now();
    port.setDTREnable(true);
    ASSERT_EQ(port.pulses().size(), 1u);
    EXPECT_EQ(port.pulses()[0].line, 'D');
    EXPECT_EQ(port.pulses()[0].start, 10u);
    EXPECT_EQ(port.pulses()[0].width, 2u);
    EXPECT_EQ(counter.reads(), 2u);
}

TEST(RecordingPort, MarksChangesOnAClosedPortAsReachingNoDevice) {
    fakes::RecordingPort port;
    port.setRTSEnable(false);
    port.setPortOpen(true);
    port.setRTSEnable(true);
    ASSERT_EQ(port.events().size(), 2u);
    EXPECT_FALSE(port.events()[0].portOpen);
    EXPECT_TRUE(port.events()[1].portOpen);
}

TEST(RecordingPort, FailsTheNthCallOfAnOperationOnly) {
    fakes::RecordingPort port;
    port.failOn("setRTSEnable", 5, "Input/output error", 2);
    port.setRTSEnable(false);
    try {
        port.setRTSEnable(true);
        FAIL() << "the second call should have failed";
    } catch (const tolvar::Error& e) {
        EXPECT_EQ(e.code(), 5);
        EXPECT_STREQ(e.what(), "Input/output error");
    }
    EXPECT_NO_THROW(port.setRTSEnable(true));
    EXPECT_EQ(port.events().size(), 2u);
}

}  // namespace
