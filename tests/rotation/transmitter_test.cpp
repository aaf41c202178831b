// The one door to the transmitter, on its own thread: the order of jobs on
// the wire, the port's life, failures and the end. The recording port can
// hold the transmitter's thread inside a frame, so each case sets up exactly
// what is on the wire while the main thread acts.

#include "transmitter.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "fakecounter.h"
#include "manualclock.h"
#include "recordingport.h"
#include "sentframes.h"
#include "tolvar/controlcm.h"

namespace {

using Texts = std::vector<std::string>;

x10::UnitCommand command(char house, int unit, x10::Command what, int percent = 0) {
    return x10::UnitCommand{house, unit, what, percent};
}

class TransmitterFixture : public testing::Test {
protected:
    void SetUp() override {
        transmitter.setRequestPort([](PortChoice& choice) {
            choice = PortChoice{2, {}};
            return QString();
        });
        transmitter.setCameras(CameraSet{'A', {1, 4}, {}}, false);
    }

    // Hands a request over; its result lands in `heard`, in order.
    QString request(x10::UnitCommand what) {
        return transmitter.request({what}, [this, what](const JobResult& result) {
            heard.push_back(std::to_string(what.unit) + ": " + kindOf(result));
        });
    }
    static std::string kindOf(const JobResult& result) {
        switch (result.kind) {
            case JobResult::Kind::Done:
                return "done";
            case JobResult::Kind::Nowhere:
                return "nowhere";
            case JobResult::Kind::Refused:
                return "refused: " + result.description;
            case JobResult::Kind::Failed:
                return "failed: " + result.description;
        }
        return "";
    }
    // Holds the transmitter's thread inside the first frame of `what`.
    void holdInside(x10::UnitCommand what) {
        port.holdNextLineChange();
        ASSERT_EQ(request(what), "");
        ASSERT_TRUE(port.waitUntilHeld());
    }
    bool settled() { return fakes::settle(transmitter); }
    Texts commands() const { return fakes::commandsSent(port); }

    fakes::FakeCounter counter{0, 625};
    fakes::RecordingPort port{counter};
    tolvar::controlcm engine{port, counter};
    fakes::ManualClock clock;
    Texts heard;
    Transmitter transmitter{engine, clock};
};

TEST_F(TransmitterFixture, AStepGoesRightAfterTheJobOnTheWireAheadOfWaitingRequests) {
    transmitter.hold(PortChoice{2, {}}, {});
    ASSERT_TRUE(settled());
    holdInside(command('B', 5, x10::Command::Dim, 100));
    ASSERT_EQ(request(command('B', 6, x10::Command::On)), "");
    ASSERT_EQ(request(command('B', 7, x10::Command::Off)), "");
    transmitter.sendStep({command('A', 1, x10::Command::Off)}, {});
    EXPECT_EQ(transmitter.waitingRequests(), 2);
    port.release();
    ASSERT_TRUE(settled());
    // The dim whole (its selection and eight steps), then the step, then the
    // requests in the order they came.
    Texts expected{"On 5"};
    expected.insert(expected.end(), 8, "Dim");
    expected.insert(expected.end(), {"Off 1", "On 6", "Off 7"});
    EXPECT_EQ(commands(), expected);
    EXPECT_EQ(heard, (Texts{"5: done", "6: done", "7: done"}));
}

TEST_F(TransmitterFixture, SixteenRequestsWaitAndTheSeventeenthIsRefusedAtOnce) {
    holdInside(command('B', 1, x10::Command::On));
    for (int i = 0; i < Transmitter::kMaxWaitingRequests; ++i)
        ASSERT_EQ(request(command('B', 2, x10::Command::Off)), "") << i;
    EXPECT_EQ(request(command('B', 3, x10::Command::Off)),
              "16 commands are waiting for the transmitter; try again later.");
    port.release();
    ASSERT_TRUE(settled());
    EXPECT_EQ(commands().size(), 17u);
}

TEST_F(TransmitterFixture, WithNoPortHeldARequestOpensOneAndFreesItTwoSecondsAfterTheLast) {
    ASSERT_EQ(request(command('B', 1, x10::Command::On)), "");
    ASSERT_TRUE(settled());
    EXPECT_TRUE(port.portOpen());
    EXPECT_TRUE(transmitter.portOpen());
    EXPECT_EQ(port.portNumber(), 2);
    ASSERT_TRUE(fakes::runFor(clock, transmitter, 1500));
    ASSERT_EQ(request(command('B', 1, x10::Command::Off)), "");
    ASSERT_TRUE(fakes::runFor(clock, transmitter, 1999));
    EXPECT_TRUE(port.portOpen()) << "the second request starts the two seconds again";
    ASSERT_TRUE(fakes::runFor(clock, transmitter, 1));
    EXPECT_FALSE(port.portOpen());
    EXPECT_FALSE(transmitter.portOpen());
    EXPECT_EQ(commands(), (Texts{"On 1", "Off 1"}));
}

// A request that fails while nothing rotates leaves no port marked open on
// a dead handle: the next one opens the port again and goes out.
TEST_F(TransmitterFixture, AFailedSendClosesThePortAndTheNextRequestOpensItAgain) {
    port.failOn("setDTREnable", EIO, "/dev/ttyUSB1: Input/output error");
    ASSERT_EQ(request(command('B', 1, x10::Command::On)), "");
    ASSERT_TRUE(settled());
    EXPECT_EQ(heard, Texts{"1: failed: /dev/ttyUSB1: Input/output error"});
    EXPECT_FALSE(port.portOpen());
    EXPECT_FALSE(transmitter.portOpen());
    ASSERT_EQ(request(command('B', 2, x10::Command::On)), "");
    ASSERT_TRUE(settled());
    EXPECT_EQ(heard.back(), "2: done");
    EXPECT_EQ(commands().back(), "On 2");
}

TEST_F(TransmitterFixture, AHeldPortThatWouldNotOpenSendsNothing) {
    port.failOn("setPortOpen", EACCES, "/dev/ttyUSB1: Permission denied");
    QString opened = QStringLiteral("unheard");
    transmitter.hold(PortChoice{2, {}}, [&](const JobResult& result) {
        opened = QString::fromStdString(kindOf(result));
    });
    JobResult step;
    transmitter.sendStep({command('A', 1, x10::Command::On)},
                         [&](const JobResult& result) { step = result; });
    ASSERT_TRUE(settled());
    EXPECT_EQ(opened, "failed: /dev/ttyUSB1: Permission denied");
    EXPECT_EQ(step.kind, JobResult::Kind::Nowhere);
    ASSERT_EQ(request(command('B', 1, x10::Command::On)), "");
    ASSERT_TRUE(settled());
    EXPECT_EQ(heard, Texts{"1: refused: /dev/ttyUSB1: Permission denied"});
    EXPECT_TRUE(commands().empty());
}

TEST_F(TransmitterFixture, AHeldPortThatFailsIsClosedAndSaysSo) {
    transmitter.hold(PortChoice{2, {}}, {});
    QSignalSpy failed(&transmitter, &Transmitter::portFailed);
    port.failOn("setRTSEnable", EIO, "/dev/ttyUSB1: Input/output error");
    JobResult step;
    transmitter.sendStep({command('A', 1, x10::Command::Off)},
                         [&](const JobResult& result) { step = result; });
    ASSERT_TRUE(settled());
    EXPECT_EQ(step.kind, JobResult::Kind::Failed);
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.at(0).at(0).toInt(), EIO);
    EXPECT_FALSE(port.portOpen());
}

// A command no front end should have let through (its unit text would have
// reached unit 1) is the library's refusal, not a failure of the held port.
TEST_F(TransmitterFixture, ACommandTheLibraryRefusesSendsNothingAndKeepsThePort) {
    transmitter.hold(PortChoice{2, {}}, {});
    ASSERT_EQ(request(command('B', 17, x10::Command::On)), "");
    ASSERT_EQ(request(command('B', 2, x10::Command::On)), "");
    ASSERT_TRUE(settled());
    EXPECT_EQ(heard, (Texts{"17: refused: Unit 17 is not a unit from 1 to 16.", "2: done"}));
    EXPECT_EQ(commands(), Texts{"On 2"});
    EXPECT_TRUE(port.portOpen());
}

// The end: what is on the wire goes out whole, nothing after it, every
// waiting job hears why, and the port is closed before finished().
TEST_F(TransmitterFixture, FinishLetsTheJobOnTheWireEndAndRefusesTheRest) {
    transmitter.hold(PortChoice{2, {}}, {});
    ASSERT_TRUE(settled());
    QSignalSpy finished(&transmitter, &Transmitter::finished);
    holdInside(command('B', 5, x10::Command::Dim, 100));
    ASSERT_EQ(request(command('B', 6, x10::Command::On)), "");
    ASSERT_EQ(request(command('B', 7, x10::Command::On)), "");
    JobResult step;
    transmitter.sendStep({command('A', 1, x10::Command::Off)},
                         [&](const JobResult& result) { step = result; });
    transmitter.finish(QStringLiteral("rotavued is stopping"));
    EXPECT_EQ(request(command('B', 8, x10::Command::On)), "rotavued is stopping");
    port.release();
    ASSERT_TRUE(settled());
    ASSERT_EQ(finished.size(), 1);
    Texts expected{"On 5"};
    expected.insert(expected.end(), 8, "Dim");
    EXPECT_EQ(commands(), expected);
    EXPECT_EQ(heard, (Texts{"6: refused: rotavued is stopping", "7: refused: rotavued is stopping",
                            "5: done"}));
    EXPECT_EQ(step.kind, JobResult::Kind::Refused);
    EXPECT_FALSE(port.portOpen());
}

TEST_F(TransmitterFixture, EachCommandThatWentOutIsReportedOnceInOrder) {
    std::vector<std::string> sent;
    QObject::connect(&transmitter, &Transmitter::sent, [&](const SentCommand& s) {
        sent.push_back(std::string(1, s.command.house) + std::to_string(s.command.unit) + ' ' +
                       x10::commandWord(s.command.command) + (s.fromOutside ? " (request)" : ""));
    });
    transmitter.hold(PortChoice{2, {}}, {});
    transmitter.sendStep({command('A', 1, x10::Command::Off), command('A', 2, x10::Command::On)},
                         {});
    ASSERT_EQ(request(command('B', 3, x10::Command::Bright, 50)), "");
    ASSERT_TRUE(settled());
    EXPECT_EQ(sent, (Texts{"A1 off", "A2 on", "B3 bright (request)"}));
}

// Dims meant for the unit its house addressed last go as they are while it
// still is; once a step addressed another unit of the house first, the other
// commands go instead (a lamp selected again is at full: more steps).
TEST_F(TransmitterFixture, CommandsForTheUnitAddressedLastGiveWayWhenAnotherWasAddressed) {
    const auto lampAtAHalfToAQuarter = [&](const std::string& name) {
        return transmitter.request(
            {command('B', 0, x10::Command::Dim, 25)},
            [this, name](const JobResult& result) {
                heard.push_back(name + ": " + kindOf(result));
            },
            true,
            IfAddressed{
                {'B', 5},
                {command('B', 5, x10::Command::On), command('B', 0, x10::Command::Dim, 75)}});
    };
    transmitter.hold(PortChoice{2, {}}, {});
    ASSERT_EQ(request(command('B', 5, x10::Command::On)), "");
    ASSERT_EQ(lampAtAHalfToAQuarter("still addressed"), "");
    ASSERT_TRUE(settled());
    holdInside(command('B', 7, x10::Command::Off));
    ASSERT_EQ(lampAtAHalfToAQuarter("another addressed"), "");
    port.release();
    ASSERT_TRUE(settled());
    EXPECT_EQ(commands(), (Texts{"On 5", "Dim", "Dim", "Off 7", "On 5", "Dim", "Dim", "Dim", "Dim",
                                 "Dim", "Dim"}));
    EXPECT_EQ(heard,
              (Texts{"5: done", "still addressed: done", "7: done", "another addressed: done"}));
}

// The rule that never two cameras are on, on the wire: every path that
// switches a camera on goes through it.
TEST_F(TransmitterFixture, NoJobPutsASecondCameraOn) {
    ASSERT_EQ(request(command('A', 2, x10::Command::On)), "");
    ASSERT_EQ(request(command('A', 3, x10::Command::On)), "");
    ASSERT_EQ(request(command('A', 1, x10::Command::Dim, 20)), "");
    ASSERT_TRUE(settled());
    EXPECT_EQ(transmitter.camerasOn(), std::vector<int>{1});
    transmitter.setCameras(CameraSet{'A', {1, 4}, {}}, true);
    EXPECT_EQ(request(command('A', 4, x10::Command::On)),
              "Unit 4 is one of the rotating cameras: use Show to look at it.");
    transmitter.sendStep({command('A', 4, x10::Command::On)}, {});
    ASSERT_TRUE(settled());
    EXPECT_EQ(fakes::twoCamerasOn(port, 'A', 1, 4), "");
    EXPECT_EQ(commands(),
              (Texts{"On 2", "Off 2", "On 3", "Off 3", "On 1", "Dim", "Dim", "Off 1", "On 4"}));
}

}  // namespace
