#pragma once

// The rotation itself: its alarms on a clock the test moves, its commands
// through the real transmitter (on its own thread) to a recording port. After
// every case the whole wire is checked: never two cameras on.

#include <gtest/gtest.h>

#include "fakecounter.h"
#include "manualclock.h"
#include "recordingport.h"
#include "rotationcontroller.h"
#include "sentframes.h"
#include "tolvar/controlcm.h"

namespace rotationtest {

using Texts = std::vector<std::string>;

class RotationFixture : public testing::Test {
protected:
    void SetUp() override {
        rotation.setHouseCode(QStringLiteral("A"));
        rotation.setUnitTexts(QStringLiteral("1"), QStringLiteral("3"));
        rotation.setPort(2);
        rotation.setInterval(5000);
        transmitter.setRequestPort([](PortChoice& choice) {
            choice = PortChoice{2, {}};
            return QString();
        });
        // When each command went out, on the rotation's clock.
        QObject::connect(&transmitter, &Transmitter::sent, [this](const SentCommand& s) {
            timeline.push_back(std::to_string(clock.now() - t0) + ' ' +
                               std::string(1, s.command.house) + std::to_string(s.command.unit) +
                               ' ' + x10::commandWord(s.command.command));
        });
    }
    void TearDown() override {
        EXPECT_TRUE(fakes::settle(transmitter));
        EXPECT_EQ(fakes::twoCamerasOn(port, 'A', rotation.firstUnit(), rotation.lastUnit()), "")
            << testing::PrintToString(commands());
    }

    void start() {
        QString why = QStringLiteral("unheard");
        rotation.start([&](const QString& w) { why = w; });
        ASSERT_TRUE(fakes::settle(transmitter));
        ASSERT_EQ(why, "");
        ASSERT_EQ(rotation.state(), RotationController::State::Running);
    }
    bool run(qint64 ms) { return fakes::runFor(clock, transmitter, ms); }
    bool settle() { return fakes::settle(transmitter); }
    QString send(const char* house, int unit, const char* command, int percent = 0) {
        return rotation.request(QLatin1String(house), unit, QLatin1String(command), percent, {});
    }
    Texts commands() const { return fakes::commandsSent(port); }
    qint64 elapsed() const { return clock.now() - t0; }

    fakes::FakeCounter counter{0, 625};
    fakes::RecordingPort port{counter};
    tolvar::controlcm engine{port, counter};
    fakes::ManualClock clock;
    const qint64 t0 = clock.now();
    Transmitter transmitter{engine, clock};
    RotationController rotation{transmitter, clock};
    Texts timeline;
};

}  // namespace rotationtest
