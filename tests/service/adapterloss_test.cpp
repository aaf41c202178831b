// An adapter pulled out mid-rotation: the service waits for the same adapter,
// backing off, and goes on where it stopped when it returns.

#include "busfixture.h"

namespace {

using Commands = std::vector<std::string>;

class AdapterLoss : public BusFixture {
protected:
    // Started, camera 1 on, then the adapter goes away during the next switch-off.
    void loseTheAdapterDuringASwitchOff() {
        ASSERT_EQ(errorOf(rotationCall(QStringLiteral("Start"))), "");
        rotation().switchOffTick();
        rotation().switchOnTick();
        port.failOn("setDTREnable", EIO, "/dev/ttyUSB1: Input/output error");
        adapterNumber = 0;
        rotation().switchOffTick();
    }
    std::vector<int> retryIntervals(int tries) {
        std::vector<int> intervals;
        for (int i = 0; i < tries; ++i) {
            intervals.push_back(service->retryTimer().interval());
            service->retry();
        }
        return intervals;
    }
};

TEST_F(AdapterLoss, WaitsWithTheReasonAndBacksOffFromTwoToThirtySeconds) {
    loseTheAdapterDuringASwitchOff();
    EXPECT_EQ(property("State").toString(), "waiting");
    EXPECT_EQ(property("LastError").toString(), "/dev/ttyUSB1: Input/output error");
    EXPECT_FALSE(port.portOpen()) << "the port is closed while waiting";
    EXPECT_FALSE(rotation().switchOffTimer().isActive() || rotation().switchOnTimer().isActive());
    EXPECT_TRUE(service->retryTimer().isActive());
    EXPECT_EQ(retryIntervals(7), (std::vector<int>{2000, 4000, 8000, 16000, 30000, 30000, 30000}));
    EXPECT_EQ(property("State").toString(), "waiting");
}

TEST_F(AdapterLoss, TheSameAdapterUnderANewNumberGetsTheFailedCommandAgain) {
    loseTheAdapterDuringASwitchOff();
    service->retry();   // still gone
    adapterNumber = 5;  // back, counted after another adapter now
    service->retry();
    EXPECT_EQ(property("State").toString(), "running");
    EXPECT_EQ(property("Port").value<short>(), 5);
    EXPECT_EQ(port.portNumber(), 5);
    EXPECT_TRUE(port.portOpen());
    EXPECT_FALSE(service->retryTimer().isActive());
    // The switch-off that failed went out again, then the rotation goes on as designed.
    EXPECT_EQ(commands(), (Commands{"Off 4", "On 1", "Off 1"}));
    ASSERT_TRUE(rotation().switchOnTimer().isActive());
    rotation().switchOnTick();
    EXPECT_EQ(commands(), (Commands{"Off 4", "On 1", "Off 1", "On 2"}));
    EXPECT_EQ(logText.split('\n').filter("failure").size(), 1);
    EXPECT_TRUE(logText.contains("waiting for /dev/serial/by-id/usb-test-adapter to return\n"));
    EXPECT_TRUE(logText.contains("back: /dev/serial/by-id/usb-test-adapter (port 5)\n"));
}

TEST_F(AdapterLoss, AFailedSwitchOnIsSentAgainToo) {
    ASSERT_EQ(errorOf(rotationCall(QStringLiteral("Start"))), "");
    rotation().switchOffTick();
    // The first pulse fails: a pulled adapter takes no part of the frame.
    port.failOn("setDTREnable", EIO, "/dev/ttyUSB1: Input/output error");
    rotation().switchOnTick();
    EXPECT_EQ(property("State").toString(), "waiting");
    service->retry();
    EXPECT_EQ(commands(), (Commands{"Off 4", "On 1"}));
    EXPECT_EQ(property("CurrentUnit").value<short>(), 1);
    EXPECT_TRUE(rotation().switchOffTimer().isActive());
}

TEST_F(AdapterLoss, ANextThatFailedWhilePausedStaysPausedWhenSentAgain) {
    ASSERT_EQ(errorOf(rotationCall(QStringLiteral("Start"))), "");
    rotation().switchOffTick();
    rotation().switchOnTick();
    rotationCall(QStringLiteral("Pause"));
    port.failOn("setDTREnable", EIO, "/dev/ttyUSB1: Input/output error");
    EXPECT_EQ(errorOf(rotationCall(QStringLiteral("Next"))),
              "local.rotavue.Rotation1.Error.NotPossible: /dev/ttyUSB1: Input/output error");
    EXPECT_EQ(property("State").toString(), "waiting");
    service->retry();
    EXPECT_EQ(property("State").toString(), "paused");
    rotation().switchOnTick();  // the rest of the Next
    EXPECT_EQ(commands(), (Commands{"Off 4", "On 1", "Off 1", "On 2"}));
    EXPECT_EQ(property("State").toString(), "paused");
    EXPECT_FALSE(rotation().switchOffTimer().isActive());
}

// Given by number, the adapter is the device that number stood for at the
// start; another device that takes the number meanwhile gets nothing.
TEST_F(AdapterLoss, APortGivenByNumberWaitsForItsOwnDevice) {
    ServiceConfig byNumber = config();
    byNumber.devicePath.clear();
    byNumber.portNumber = 2;
    TearDown();
    makeService(byNumber);
    loseTheAdapterDuringASwitchOff();
    EXPECT_EQ(property("Device").toString(), kAdapterLink);
    const auto callsBefore = port.calls().size();
    service->retry();
    service->retry();
    EXPECT_EQ(port.calls().size(), callsBefore)
        << "nothing may be opened while the adapter is away";
    adapterNumber = 2;
    service->retry();
    EXPECT_EQ(property("State").toString(), "running");
}

// An adapter that opens but fails every send is not retried every 2 s for ever.
TEST_F(AdapterLoss, AnAdapterThatFailsEverySendStillBacksOff) {
    loseTheAdapterDuringASwitchOff();
    adapterNumber = 2;
    std::vector<int> intervals;
    for (int i = 0; i < 4; ++i) {
        port.failOn("setDTREnable", EIO, "/dev/ttyUSB1: Input/output error");
        intervals.push_back(service->retryTimer().interval());
        service->retry();
        EXPECT_EQ(property("State").toString(), "waiting");
    }
    EXPECT_EQ(intervals, (std::vector<int>{2000, 4000, 8000, 16000}));
}

// At boot the adapter may come after the service: it waits instead of giving up.
TEST_F(AdapterLoss, ALaunchBeforeTheAdapterIsThereWaitsForIt) {
    adapterNumber = 0;
    service->launch();
    EXPECT_EQ(property("State").toString(), "waiting");
    EXPECT_EQ(property("LastError").toString(),
              "/dev/serial/by-id/usb-test-adapter: No such file or directory");
    EXPECT_TRUE(port.calls().empty());
    adapterNumber = 3;
    service->retry();
    EXPECT_EQ(property("State").toString(), "running");
    EXPECT_EQ(property("Port").value<short>(), 3);
    EXPECT_TRUE(rotation().switchOffTimer().isActive());
    EXPECT_TRUE(logText.contains("start: house A, units 1 to 4, 5 s each"));
}

TEST_F(AdapterLoss, StopWhileWaitingEndsTheRetries) {
    loseTheAdapterDuringASwitchOff();
    EXPECT_EQ(errorOf(rotationCall(QStringLiteral("Stop"))), "");
    EXPECT_EQ(property("State").toString(), "stopped");
    EXPECT_FALSE(service->retryTimer().isActive());
    adapterNumber = 2;
    service->retry();
    EXPECT_EQ(property("State").toString(), "stopped");
    EXPECT_EQ(commands(), (Commands{"Off 4", "On 1"}));
}

TEST_F(AdapterLoss, StartAndNextAreRefusedWhileWaiting) {
    loseTheAdapterDuringASwitchOff();
    EXPECT_EQ(errorOf(rotationCall(QStringLiteral("Start"))),
              "local.rotavue.Rotation1.Error.NotPossible: The rotation is waiting for its serial "
              "port; Stop ends the wait.");
    EXPECT_EQ(
        errorOf(rotationCall(QStringLiteral("Next"))),
        "local.rotavue.Rotation1.Error.NotPossible: The rotation is waiting for its serial port.");
}

// Each outage backs off from 2 s again once a command has gone out since
// the last one: the long waits of an earlier outage do not carry over.
TEST_F(AdapterLoss, EveryOutageBacksOffFromTwoSecondsAgain) {
    loseTheAdapterDuringASwitchOff();
    EXPECT_EQ(retryIntervals(4), (std::vector<int>{2000, 4000, 8000, 16000}));
    adapterNumber = 2;
    service->retry();  // back: the failed Off goes out again
    ASSERT_EQ(property("State").toString(), "running");
    rotation().switchOnTick();
    port.failOn("setDTREnable", EIO, "/dev/ttyUSB1: Input/output error");
    adapterNumber = 0;
    rotation().switchOffTick();
    ASSERT_EQ(property("State").toString(), "waiting");
    EXPECT_EQ(retryIntervals(3), (std::vector<int>{2000, 4000, 8000}));
    EXPECT_EQ(commands(), (Commands{"Off 4", "On 1", "Off 1", "On 2"}));
}

}  // namespace
