#pragma once

// The two steps of a rotation and the camera they leave on: Timer1 switches
// the camera on off once its seconds are over; Timer3, half a second after
// that Off went out, switches the next one on, and the next camera's seconds
// count from the end of its On. The commands go out through the transmitter;
// each step's result comes back here, and one value says which step is
// pending. The steps keep the camera on screen and why it came on: each
// switch-on goes out with its reason. What happens is reported as
// StepEvents; whether the rotation runs is told by the controller
// (rotationcontroller.h) as its phase changes.

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "alarmclock.h"
#include "rotationplan.h"
#include "rotationsnapshot.h"
#include "transmitter.h"

// What the steps report, as it happens.
struct StepEvent {
    enum class Kind {
        Taken,               // a step was handed to the transmitter
        Heard,               // a step's result is in
        SwitchedOn,          // `camera` is on screen now, after `previous`, for `reason`
        EveryCameraSkipped,  // every camera of the range is left out: nothing to switch on
    };
    Kind kind = Kind::Taken;
    CameraCode camera;
    CameraCode previous;
    QString reason;
};

class RotationSteps {
public:
    using Report = std::function<void(const StepEvent& event)>;

    RotationSteps(Transmitter& transmitter, AlarmClock& clock, RotationPlan& plan, Report report,
                  QObject* owner);
    ~RotationSteps();

    // Whether the alarms may ring: the rotation runs (not paused or stopped).
    void setRunning(bool running) { m_running = running; }
    bool running() const { return m_running; }

    // A rotation begins at the first unit of the range, with a switch-off.
    void begin(int firstUnit);
    // Whatever is on its way no longer counts.
    void forget();
    // Stops both alarms.
    void halt();
    // Sets the alarm of the pending step: the camera's seconds, or the half second.
    void arm();
    // The pending step, now; the switch-on it leads to is for `reason`
    // ("rotation", "next"). `advancing`: a paused rotation moves on to the
    // next camera all the same (a Next), and stays paused there.
    void take(bool advancing, const QString& reason);
    // Switches to `unit` for `reason` ("show"; the rule switches the camera
    // on off first); `done` hears how it went.
    void show(int unit, const QString& reason, Transmitter::Done done);
    // A camera that a request of the rotation's own switched on (a Show
    // while nothing rotates): the one on screen now, for `reason`.
    void switchedOnByRequest(CameraCode camera, const QString& reason);
    // An alert's camera, any unit of the house, for "alert": the camera on
    // off, half a second later this one on, and no seconds count for it (the
    // alert holds it). Nothing is sent when it is on already.
    void showFor(int unit);
    // Back from alerts to the rotation at `unit`, for "rotation": the camera
    // on off, half a second later `unit` on, with its full seconds. A `unit`
    // that is on already only gets its seconds anew.
    void returnTo(int unit);
    // The alert's camera stays on, as a camera shown by a person would; the
    // steps go on from where the rotation was, past that camera if it is the
    // one the rotation was coming to (switched off and on again, it would blink).
    void endShowing();
    // Whether the pending step is a switch-on (the camera before is off).
    bool switchOnPending() const { return m_step == Step::SwitchOn; }
    // The pending step failed on the wire (or behind a port that failed): it
    // is sent again now; false when no step failed.
    bool resendFailed();

    // A step is on its way.
    bool busy() const { return m_out > 0; }
    int upcomingUnit() const { return m_plan.cycle().from(m_nextUnit); }
    qint64 switchOffDueMs() const { return m_switchOffDueMs; }
    // When the next camera comes on: its Off's time on the wire counts too.
    qint64 switchOnDueMs() const;
    // The camera on: one of the range's, or the one the rotation switched on
    // last if it is still on (in a house the rotation has left since).
    // None when no camera is on.
    CameraCode cameraOn() const;
    // Why the camera on screen came on: "rotation", "next", "show" or
    // "alert"; "" before the first.
    QString reasonOnScreen() const { return m_reasonOnScreen; }
    // The camera on screen before it; none at the first.
    CameraCode cameraBefore() const { return m_cameraBefore; }

private:
    enum class Step { SwitchOff, SwitchOn };

    void switchOff();
    void switchOn();
    // An event of `kind` alone.
    void report(StepEvent::Kind kind);

    // The Off (or Offs) the switch-off step sends as things stand.
    std::vector<x10::UnitCommand> plannedOffs() const;
    // Sends the rotation's Off (or Offs) as the step of the moment.
    void sendOffs(std::vector<x10::UnitCommand> offs);
    void switchedOff(const JobResult& result);
    void switchedOn(int unit, const JobResult& result);
    // `camera` is on screen now, for the reason of the switch-on that was on its way.
    void cameraCameOn(CameraCode camera);
    // Stale results, of jobs handed over before the last begin or forget,
    // are not heard.
    template <typename Heard>
    Transmitter::Done heard(Heard heard);

    Transmitter& m_transmitter;
    AlarmClock& m_clock;
    RotationPlan& m_plan;
    Report m_report;
    std::unique_ptr<Alarm> Timer1;
    std::unique_ptr<Alarm> Timer3;
    // The step that comes next; what it was when paused or when the port failed.
    Step m_step = Step::SwitchOff;
    bool m_running = false;
    int m_out = 0;                  // step jobs handed over and not heard yet
    bool m_failed = false;          // the pending step's job failed: sent again on the return
    bool m_advancing = false;       // a Next carries a paused rotation to the next camera
    bool m_firstSwitchOff = false;  // the rotation's first: its Off goes out as designed
    int m_nextUnit = 1;             // the designed DC: the unit the next switch-on switches on
    // The camera the rotation switched on last (a step, or a request of its
    // own): the one on screen, and the one before it.
    CameraCode m_lastOn;
    CameraCode m_cameraBefore;
    QString m_switchReason = QStringLiteral("rotation");  // of the switch-on on its way
    QString m_reasonOnScreen;
    std::optional<int> m_showing;  // an alert's camera: the switch-on is for it
    qint64 m_switchOffDueMs = 0;
    qint64 m_switchOnDueMs = 0;
    std::uint64_t m_generation = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
