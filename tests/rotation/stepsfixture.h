#pragma once

// The rotation's steps (rotationsteps.h) without the controller: cameras A1
// to A3, 5 s each, their commands through the real transmitter (on its own
// thread, its port held as a rotation holds it) to a recording port, the
// alarms on a clock the test moves. The sends take no time on that clock, so
// each line of a timeline is a step's own moment. What the steps report is
// recorded; after every case the whole wire is checked: never two cameras on.

#include <gtest/gtest.h>

#include "fakecounter.h"
#include "manualclock.h"
#include "recordingport.h"
#include "rotationplan.h"
#include "rotationsteps.h"
#include "sentframes.h"
#include "tolvar/controlcm.h"
#include "transmitter.h"

namespace rotationtest {

using Texts = std::vector<std::string>;

// Open to the cases of a table, which act on it from outside.
class StepsFixture : public testing::Test {
public:
    void SetUp() override {
        plan.setHouseCode(QStringLiteral("A"));
        plan.setUnitTexts(QStringLiteral("1"), QStringLiteral("3"));
        plan.readRange();
        plan.setInterval(5000, true);
        transmitter.setCameras(plan.cameras(), true);
        QObject::connect(&transmitter, &Transmitter::sent, [this](const SentCommand& s) {
            timeline.push_back(std::to_string(clock.now() - t0) + ' ' +
                               std::string(1, s.command.house) + std::to_string(s.command.unit) +
                               ' ' + x10::commandWord(s.command.command));
        });
        ASSERT_TRUE(holdPort());
    }
    void TearDown() override {
        EXPECT_TRUE(settle());
        // Any unit of the house may be a camera for an alert.
        EXPECT_EQ(fakes::twoCamerasOn(port, 'A', 1, 16), "") << testing::PrintToString(commands());
    }

    // As a rotation begins: running, from the first unit, its first alarm set.
    void begin() {
        steps.setRunning(true);
        steps.begin(plan.range().first);
        steps.arm();
    }
    // Opens the port (again) and holds it, as a start or a reopening does.
    bool holdPort() {
        bool opened = false;
        transmitter.hold(PortChoice{2, {}}, [&](const JobResult& result) {
            opened = result.kind == JobResult::Kind::Done;
        });
        return settle() && opened;
    }
    bool run(qint64 ms) { return fakes::runFor(clock, transmitter, ms); }
    bool runUntil(qint64 at) { return run(at - (clock.now() - t0)); }
    bool settle() { return fakes::settle(transmitter); }
    Texts commands() const { return fakes::commandsSent(port); }
    // The timeline from `at` on.
    Texts timelineFrom(qint64 at) const {
        Texts after;
        for (const std::string& line : timeline)
            if (std::stoll(line) >= at) after.push_back(line);
        return after;
    }

    // Each camera the steps report on: "A2 after A1 for next".
    virtual void reported(const StepEvent& event) {
        if (event.kind == StepEvent::Kind::SwitchedOn)
            switchedOn.push_back(
                (event.camera.name() + " after " + event.previous.name() + " for " + event.reason)
                    .toStdString());
        if (event.kind == StepEvent::Kind::EveryCameraSkipped) ++everySkipped;
    }

    fakes::FakeCounter counter{0, 625};
    fakes::RecordingPort port{counter};
    tolvar::controlcm engine{port, counter};
    fakes::ManualClock clock;
    const qint64 t0 = clock.now();
    Transmitter transmitter{engine, clock};
    RotationPlan plan;
    QObject owner;
    RotationSteps steps{transmitter, clock, plan,
                        [this](const StepEvent& event) { reported(event); }, &owner};
    Texts timeline;
    Texts switchedOn;
    int everySkipped = 0;
};

}  // namespace rotationtest
