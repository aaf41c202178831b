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
        switchOff();
        switchOn();
        port.failOn("setDTREnable", EIO, "/dev/ttyUSB1: Input/output error");
        adapterNumber = 0;
        switchOff();
    }
    std::vector<int> retryIntervals(int tries) {
        std::vector<int> intervals;
        for (int i = 0; i < tries; ++i) {
            intervals.push_back(clock.dueIn("retry"));
            retry();
        }
        return intervals;
    }
};

TEST_F(AdapterLoss, WaitsWithTheReasonAndBacksOffFromTwoToThirtySeconds) {
    loseTheAdapterDuringASwitchOff();
    EXPECT_EQ(property("State").toString(), "waiting");
    EXPECT_EQ(property("LastError").toString(), "/dev/ttyUSB1: Input/output error");
    EXPECT_FALSE(port.portOpen()) << "the port is closed while waiting";
    EXPECT_FALSE(clock.isActive("Timer1") || clock.isActive("Timer3"));
    EXPECT_TRUE(clock.isActive("retry"));
    EXPECT_EQ(retryIntervals(7), (std::vector<int>{2000, 4000, 8000, 16000, 30000, 30000, 30000}));
    EXPECT_EQ(property("State").toString(), "waiting");
}

TEST_F(AdapterLoss, TheSameAdapterUnderANewNumberGetsTheFailedCommandAgain) {
    loseTheAdapterDuringASwitchOff();
    retry();            // still gone
    adapterNumber = 5;  // back, counted after another adapter now
    retry();
    EXPECT_EQ(property("State").toString(), "running");
    EXPECT_EQ(property("Port").value<short>(), 5);
    EXPECT_EQ(port.portNumber(), 5);
    EXPECT_TRUE(port.portOpen());
    EXPECT_FALSE(clock.isActive("retry"));
    // The switch-off that failed went out again, then the rotation goes on as designed.
    EXPECT_EQ(commands(), (Commands{"Off 4", "On 1", "Off 1"}));
    ASSERT_TRUE(clock.isActive("Timer3"));
    switchOn();
    EXPECT_EQ(commands(), (Commands{"Off 4", "On 1", "Off 1", "On 2"}));
    EXPECT_EQ(logText.split('\n').filter("failure").size(), 1);
    EXPECT_TRUE(logText.contains("waiting for /dev/serial/by-id/usb-test-adapter to return\n"));
    EXPECT_TRUE(logText.contains("back: /dev/serial/by-id/usb-test-adapter (port 5)\n"));
}

// Every failure reaches the log, closing the dead port's included.
TEST_F(AdapterLoss, AFailureToCloseTheLostPortIsLoggedToo) {
    port.failOn("setPortOpen", EIO, "/dev/ttyUSB1: closing failed: Input/output error", 2);
    loseTheAdapterDuringASwitchOff();
    EXPECT_EQ(property("State").toString(), "waiting");
    EXPECT_TRUE(logText.contains("failure: /dev/ttyUSB1: Input/output error\n"));
    EXPECT_TRUE(logText.contains("failure: /dev/ttyUSB1: closing failed: Input/output error\n"));
}

TEST_F(AdapterLoss, AFailedSwitchOnIsSentAgainToo) {
    ASSERT_EQ(errorOf(rotationCall(QStringLiteral("Start"))), "");
    switchOff();
    // The first pulse fails: a pulled adapter takes no part of the frame.
    port.failOn("setDTREnable", EIO, "/dev/ttyUSB1: Input/output error");
    switchOn();
    EXPECT_EQ(property("State").toString(), "waiting");
    retry();
    EXPECT_EQ(commands(), (Commands{"Off 4", "On 1"}));
    EXPECT_EQ(property("CurrentUnit").value<short>(), 1);
    EXPECT_TRUE(clock.isActive("Timer1"));
}

TEST_F(AdapterLoss, ANextThatFailedWhilePausedStaysPausedWhenSentAgain) {
    ASSERT_EQ(errorOf(rotationCall(QStringLiteral("Start"))), "");
    switchOff();
    switchOn();
    rotationCall(QStringLiteral("Pause"));
    port.failOn("setDTREnable", EIO, "/dev/ttyUSB1: Input/output error");
    // Next answers at once; the switch it started fails on the wire.
    EXPECT_EQ(errorOf(rotationCall(QStringLiteral("Next"))), "");
    EXPECT_EQ(property("State").toString(), "waiting");
    retry();
    EXPECT_EQ(property("State").toString(), "paused");
    switchOn();  // the rest of the Next
    EXPECT_EQ(commands(), (Commands{"Off 4", "On 1", "Off 1", "On 2"}));
    EXPECT_EQ(property("State").toString(), "paused");
    EXPECT_FALSE(clock.isActive("Timer1"));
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
    retry();
    retry();
    EXPECT_EQ(port.calls().size(), callsBefore)
        << "nothing may be opened while the adapter is away";
    adapterNumber = 2;
    retry();
    EXPECT_EQ(property("State").toString(), "running");
}

// Given by number, the adapter is remembered by its stable name: the kernel
// name it had (ttyUSB0) may go to another adapter while it is away, and that
// one, still "port 2", must get nothing. The reasons of failed attempts are
// logged once each, and the adapter is opened by its link, not by a number.
TEST_F(AdapterLoss, APortGivenByNumberIsOpenedAndAwaitedByItsStableName) {
    ServiceConfig byNumber = config();
    byNumber.devicePath.clear();
    byNumber.portNumber = 2;
    const QString kernelName = QStringLiteral("/dev/ttyUSB0");
    bool original = true;  // false: another adapter holds ttyUSB0
    PortLookup ports{[&](const QString& device) {
                         if (device == kAdapterLink && adapterNumber != 0) return adapterNumber;
                         if (device == kernelName) return 2;
                         throw tolvar::Error(ENOENT,
                                             device.toStdString() + ": No such file or directory");
                     },
                     [&](int number) { return number == 2 ? kernelName : QString(); },
                     [&](const QString& device) {
                         return device == kernelName && original
                                    ? kAdapterLink
                                    : QStringLiteral("/dev/serial/by-id/usb-other-adapter");
                     }};
    TearDown();
    makeService(byNumber, ports);
    ASSERT_EQ(errorOf(rotationCall(QStringLiteral("Start"))), "");
    EXPECT_TRUE(logText.contains("port 2 is /dev/serial/by-id/usb-test-adapter\n"));
    EXPECT_EQ(port.devicePath(), kAdapterLink.toStdString());
    EXPECT_EQ(property("Device").toString(), kAdapterLink);

    switchOff();
    switchOn();
    port.failOn("setDTREnable", EIO, "/dev/ttyUSB0: Input/output error");
    adapterNumber = 0;
    original = false;
    switchOff();
    EXPECT_TRUE(logText.contains("waiting for /dev/serial/by-id/usb-test-adapter to return\n"));
    const auto callsBefore = port.calls().size();
    for (int i = 0; i < 3; ++i) retry();
    EXPECT_EQ(port.calls().size(), callsBefore) << "the adapter now called ttyUSB0 was opened";
    EXPECT_EQ(property("State").toString(), "waiting");
    EXPECT_EQ(logText.count("still waiting for /dev/serial/by-id/usb-test-adapter: "
                            "/dev/serial/by-id/usb-test-adapter: No such file or directory\n"),
              1);

    adapterNumber = 3;
    retry();
    EXPECT_EQ(property("State").toString(), "running");
    EXPECT_EQ(port.devicePath(), kAdapterLink.toStdString());
    EXPECT_TRUE(logText.contains("back: /dev/serial/by-id/usb-test-adapter (port 3)\n"));
    EXPECT_EQ(commands(), (Commands{"Off 4", "On 1", "Off 1"}));
}

// Waiting at launch, the last camera left cannot be skipped either: the wait
// goes on, and a later loss sends the failed command again rather than
// restarting the rotation.
TEST_F(AdapterLoss, TheLastCameraLeftStaysWhileWaitingAndTheWaitGoesOn) {
    adapterNumber = 0;
    service->launch();
    ASSERT_TRUE(settle());
    ASSERT_EQ(property("State").toString(), "waiting");
    for (int unit = 1; unit <= 3; ++unit) EXPECT_EQ(rotation().setSkipped(unit, true), "");
    EXPECT_NE(rotation().setSkipped(4, true), "");
    EXPECT_EQ(property("State").toString(), "waiting");
    EXPECT_TRUE(clock.isActive("retry"));
    for (int unit = 1; unit <= 3; ++unit) EXPECT_EQ(rotation().setSkipped(unit, false), "");
    rotation().stop();

    adapterNumber = 2;
    loseTheAdapterDuringASwitchOff();
    adapterNumber = 2;
    retry();
    EXPECT_EQ(commands(), (Commands{"Off 4", "On 1", "Off 1"}));
    EXPECT_TRUE(clock.isActive("Timer3")) << "the rotation was started anew";
}

// An adapter that opens but fails every send is not retried every 2 s for ever.
TEST_F(AdapterLoss, AnAdapterThatFailsEverySendStillBacksOff) {
    loseTheAdapterDuringASwitchOff();
    adapterNumber = 2;
    std::vector<int> intervals;
    for (int i = 0; i < 4; ++i) {
        port.failOn("setDTREnable", EIO, "/dev/ttyUSB1: Input/output error");
        intervals.push_back(clock.dueIn("retry"));
        retry();
        EXPECT_EQ(property("State").toString(), "waiting");
    }
    EXPECT_EQ(intervals, (std::vector<int>{2000, 4000, 8000, 16000}));
}

// At boot the adapter may come after the service: it waits instead of giving
// up, and shows what it will rotate meanwhile.
TEST_F(AdapterLoss, ALaunchBeforeTheAdapterIsThereWaitsForIt) {
    ServiceConfig c = config();
    c.intervalMs = 1500;
    TearDown();
    makeService(c);
    EXPECT_EQ(property("Seconds").toDouble(), 1.5) << "while stopped";
    adapterNumber = 0;
    service->launch();
    ASSERT_TRUE(settle());
    EXPECT_EQ(property("State").toString(), "waiting");
    EXPECT_EQ(property("LastError").toString(),
              "/dev/serial/by-id/usb-test-adapter: No such file or directory");
    EXPECT_TRUE(port.calls().empty());
    EXPECT_EQ(property("Seconds").toDouble(), 1.5) << "while waiting at launch";
    EXPECT_EQ(property("FirstUnit").value<short>(), 1);
    EXPECT_EQ(property("LastUnit").value<short>(), 4);
    adapterNumber = 3;
    retry();
    EXPECT_EQ(property("State").toString(), "running");
    EXPECT_EQ(property("Port").value<short>(), 3);
    EXPECT_TRUE(clock.isActive("Timer1"));
    EXPECT_TRUE(logText.contains("start: house A, units 1 to 4, 1.5 s each"));
    EXPECT_EQ(clock.dueIn("Timer1"), 1500);
}

TEST_F(AdapterLoss, StopWhileWaitingEndsTheRetries) {
    loseTheAdapterDuringASwitchOff();
    EXPECT_EQ(errorOf(rotationCall(QStringLiteral("Stop"))), "");
    EXPECT_EQ(property("State").toString(), "stopped");
    EXPECT_FALSE(clock.isActive("retry"));
    adapterNumber = 2;
    ASSERT_TRUE(fakes::runFor(clock, transmitter(), 60000));
    EXPECT_EQ(property("State").toString(), "stopped");
    EXPECT_EQ(commands(), (Commands{"Off 4", "On 1"}));
}

TEST_F(AdapterLoss, StartAndNextAreRefusedWhileWaiting) {
    loseTheAdapterDuringASwitchOff();
    EXPECT_EQ(errorOf(rotationCall(QStringLiteral("Start"))),
              "local.rotavue.Rotation1.Error.NoPort: The rotation is waiting for its serial "
              "port; Stop ends the wait.");
    EXPECT_EQ(errorOf(rotationCall(QStringLiteral("Next"))),
              "local.rotavue.Rotation1.Error.NoPort: The rotation is waiting for its serial "
              "port: /dev/ttyUSB1: Input/output error");
}

// Each outage backs off from 2 s again once a command has gone out since
// the last one: the long waits of an earlier outage do not carry over.
TEST_F(AdapterLoss, EveryOutageBacksOffFromTwoSecondsAgain) {
    loseTheAdapterDuringASwitchOff();
    EXPECT_EQ(retryIntervals(4), (std::vector<int>{2000, 4000, 8000, 16000}));
    adapterNumber = 2;
    retry();  // back: the failed Off goes out again
    ASSERT_EQ(property("State").toString(), "running");
    switchOn();
    port.failOn("setDTREnable", EIO, "/dev/ttyUSB1: Input/output error");
    adapterNumber = 0;
    switchOff();
    ASSERT_EQ(property("State").toString(), "waiting");
    EXPECT_EQ(retryIntervals(3), (std::vector<int>{2000, 4000, 8000}));
    EXPECT_EQ(commands(), (Commands{"Off 4", "On 1", "Off 1", "On 2"}));
}

}  // namespace
