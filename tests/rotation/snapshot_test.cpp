// What a front end reads and follows: the snapshot and the events
// (rotationsnapshot.h), on the rotation of rotationfixture.h.

#include <time.h>

#include <set>

#include "rotationfixture.h"

namespace {

using rotationtest::RotationFixture;
using rotationtest::Texts;

std::int64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// A whole front end: it shows what the snapshot says, steers with the
// controller's commands, and needs nothing else of the rotation.
class ToyFrontEnd {
public:
    explicit ToyFrontEnd(RotationController& rotation) : m_rotation(rotation) {
        QObject::connect(&rotation, &RotationController::changed,
                         [this](const RotationSnapshot& now) { shown = line(now); });
        QObject::connect(&rotation, &RotationController::happened, [this](const RotationEvent& e) {
            if (e.kind == RotationEvent::Kind::CameraOn)
                switches.push_back(e.camera.name().toStdString());
        });
    }
    QString next() { return m_rotation.next(); }

    static std::string line(const RotationSnapshot& now) {
        std::string text = now.stateName().toStdString();
        if (now.camera) text += ' ' + now.camera.name().toStdString() + " on";
        if (now.next()) text += ", " + now.next().name().toStdString() + " next";
        return text;
    }

    std::string shown;
    Texts switches;

private:
    RotationController& m_rotation;
};

TEST_F(RotationFixture, AFrontEndShowsAndSteersWithTheSnapshotAndTheEventsAlone) {
    ToyFrontEnd front(rotation);
    start();
    EXPECT_EQ(front.shown, "running, A1 next");
    ASSERT_TRUE(run(6000));
    EXPECT_EQ(front.shown, "running A1 on, A2 next");
    EXPECT_EQ(front.next(), "");
    ASSERT_TRUE(run(1000));
    EXPECT_EQ(front.shown, "running A2 on, A3 next");
    EXPECT_EQ(front.switches, (Texts{"A1", "A2"}));
    rotation.stop();
    ASSERT_TRUE(settle());
    EXPECT_EQ(front.shown, "stopped A2 on");
}

TEST_F(RotationFixture, TheSnapshotTellsEachStateWhole) {
    struct Case {
        const char* what;
        std::function<void()> act;
        const char* state;
        int camera;
        const char* reason;
        int next;
        int alert;
        bool nextOnPlanned;
    };
    const std::vector<Case> cases = {
        {"stopped", [] {}, "stopped", 0, "", 0, 0, false},
        {"started", [&] { start(); }, "running", 0, "", 1, 0, true},
        {"the first camera on", [&] { ASSERT_TRUE(run(6000)); }, "running", 1, "rotation", 2, 0,
         true},
        {"shown",
         [&] {
             ASSERT_EQ(rotation.show(3), "");
             ASSERT_TRUE(run(1000));
         },
         "paused", 3, "show", 1, 0, false},
        {"resumed, then an alert",
         [&] {
             ASSERT_EQ(rotation.resume(), "");
             ASSERT_EQ(rotation.alert(9, 20), "");
             ASSERT_TRUE(run(1500));
         },
         // The alert holds its camera: its end, not a switch, is planned.
         "running", 9, "alert", 3, 9, false},
    };
    for (const Case& c : cases) {
        c.act();
        const RotationSnapshot now = rotation.snapshot();
        EXPECT_EQ(now.stateName().toStdString(), c.state) << c.what;
        EXPECT_EQ(now.camera, (c.camera ? CameraCode{'A', c.camera} : CameraCode{})) << c.what;
        EXPECT_EQ(now.reason.toStdString(), c.reason) << c.what;
        EXPECT_EQ(now.nextUnit, c.next) << c.what;
        EXPECT_EQ(now.alertUnit, c.alert) << c.what;
        EXPECT_EQ(now.nextOnMs() != 0, c.nextOnPlanned) << c.what;
        EXPECT_TRUE(now.portOpen || now.state == RotationState::Stopped) << c.what;
    }
}

// The events alone tell which camera is on at every moment of the wire, and
// when: a capture that follows them needs nothing else.
TEST_F(RotationFixture, TheCameraEventsFollowTheWholeWireWithItsTimes) {
    rotation.setAlertCameras({9});
    std::vector<RotationEvent> events;
    QObject::connect(&rotation, &RotationController::happened,
                     [&](const RotationEvent& e) { events.push_back(e); });
    const std::int64_t before = monotonicNs();
    start();
    ASSERT_TRUE(run(12000));
    ASSERT_EQ(rotation.alert(9, 3), "");
    ASSERT_TRUE(run(5000));
    ASSERT_EQ(send("B", 5, "on"), "");
    ASSERT_EQ(rotation.next(), "");
    ASSERT_TRUE(run(2000));
    rotation.stop();
    ASSERT_TRUE(settle());
    ASSERT_EQ(send("A", 1, "on"), "");  // while stopped: the camera on goes off first
    ASSERT_TRUE(settle());
    const std::int64_t after = monotonicNs();

    std::set<std::string> on;
    Texts switched;
    const RotationEvent* lastSent = nullptr;
    std::int64_t wireFree = before;
    for (const RotationEvent& e : events) {
        const std::string camera = e.camera.name().toStdString();
        switch (e.kind) {
            case RotationEvent::Kind::CommandSent:
                // One command at a time on the wire, each after the one before.
                EXPECT_GE(e.wire.startNs, wireFree);
                EXPECT_LE(e.wire.startNs, e.wire.endNs);
                wireFree = e.wire.endNs;
                lastSent = &e;
                break;
            case RotationEvent::Kind::CameraOff:
                ASSERT_NE(lastSent, nullptr);
                EXPECT_EQ(e.wire, lastSent->wire) << camera;
                on.erase(camera);
                switched.push_back(camera + " off");
                break;
            case RotationEvent::Kind::CameraOn:
                // Told once its step is heard: the wire times of its own On.
                ASSERT_NE(lastSent, nullptr);
                EXPECT_EQ(lastSent->command.command, x10::Command::On) << camera;
                EXPECT_EQ(e.wire, lastSent->wire) << camera;
                on.insert(camera);
                EXPECT_EQ(on.size(), 1u) << camera << " came on beside another";
                switched.push_back(camera + " on " + e.reason.toStdString());
                break;
            case RotationEvent::Kind::AlertHeard:
                switched.push_back(camera + " alert");
                break;
        }
    }
    EXPECT_LE(wireFree, after);
    EXPECT_EQ(switched, (Texts{"A3 off", "A1 on rotation", "A1 off", "A2 on rotation", "A9 alert",
                               "A2 off", "A9 on alert", "A9 off", "A2 on rotation", "A2 off",
                               "A3 on next", "A3 off", "A1 on request"}));
    EXPECT_EQ(on, (std::set<std::string>{"A1"}));
}

}  // namespace
