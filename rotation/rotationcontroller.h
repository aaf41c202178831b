#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "alarmclock.h"
#include "alertfollower.h"
#include "beginchecks.h"
#include "refusal.h"
#include "rotationmachine.h"
#include "rotationplan.h"
#include "rotationsnapshot.h"
#include "rotationsteps.h"
#include "transmitter.h"
#include "wireevents.h"

// The camera rotation: two alarms that take turns. Timer1 switches the camera
// on off once its seconds are over; Timer3, half a second after that Off went
// out, switches the next one on, and the next camera's seconds count from
// the end of its On. The steps (rotationsteps.h) and the alert follower
// (alertfollower.h) switch the cameras through the transmitter (transmitter.h)
// and report what happens; this is the front of commands over them, moved by
// the rotation's machine (rotationmachine.h), and nothing here waits for the
// wire. No widgets: the window and the service feed it and react to its
// signals, and both steer the same rotation.
//
// Beyond what the window offers, the rotation can pause (the camera on stays
// on), switch to the next camera or to a chosen one at once, give a camera
// its own seconds, leave cameras out, and wait for a lost port to return.
class RotationController : public QObject {
    Q_OBJECT

public:
    using State = RotationState;
    // Hears none once it was done, or the refusal (refusal.h) that stopped it.
    using Finished = std::function<void(const Refusal& failure)>;

    RotationController(Transmitter& transmitter, AlarmClock& clock = QtAlarmClock::instance(),
                       QObject* parent = nullptr);
    ~RotationController() override;

    Transmitter& transmitter() { return m_transmitter; }

    // What the rotation is to do (rotationplan.h). The setters tell whoever
    // watches; a running rotation reads the unit texts at its steps, and
    // takes the seconds set with setInterval from its next start.
    const RotationPlan& plan() const { return m_plan; }
    void setUnitTexts(const QString& startText, const QString& endText);
    void setHouseCode(const QString& houseCode);
    void setPort(std::int16_t port);
    // The device the port number stood for when it was opened; "" for none.
    void setDevice(const QString& device);
    // Opens the transmitter by this path instead of the number ("" for the number).
    void setDevicePath(const QString& path) { m_plan.setDevicePath(path); }
    void setInterval(int intervalMs);
    // As setInterval, and a running rotation takes it from the next camera on.
    void setIntervalNow(int intervalMs);
    qint64 now() const { return m_clock.now(); }

    QString devicePath() const { return m_plan.devicePath(); }
    std::int16_t port() const { return m_plan.port(); }
    QString device() const { return m_plan.device(); }
    QString houseCode() const { return m_plan.houseCode(); }
    State state() const { return stateOf(m_machine.phase); }
    // The whole rotation now, as the front ends show it (rotationsnapshot.h).
    RotationSnapshot snapshot() const { return snapshotOf(*this); }
    // "stopped", "running", "paused" or "waiting".
    QString stateName() const { return rotationStateName(state()); }
    // The rotation's camera that is on, as the commands that went out tell
    // (also one a request switched on, or the last rotation left on): none,
    // 0 and "" for none.
    CameraCode camera() const { return m_steps.cameraOn(); }
    int currentUnit() const { return camera().unit; }
    QString currentHouse() const;
    // The camera on screen before it; none at the first.
    CameraCode previousCamera() const { return m_steps.cameraBefore(); }
    // The camera the next switch-on step switches on; 0 while stopped.
    int upcomingUnit() const { return stopped() ? 0 : m_alerts.upcomingUnit(); }
    // When the camera on is due to be switched off, in ms since the epoch; 0 when not planned.
    qint64 nextSwitchMs() const { return m_steps.switchOffDueMs(); }
    // When the next camera is due to be switched on; 0 when not planned.
    qint64 nextSwitchOnMs() const { return m_steps.switchOnDueMs(); }
    // The running rotation's seconds, or while stopped those of the next start.
    double seconds() const { return m_plan.intervalMs() / 1000.0; }
    int firstUnit() const { return m_plan.range().first; }
    int lastUnit() const { return m_plan.range().last; }
    // The description of the last failure; "" when none since the last start.
    QString lastError() const { return m_lastError; }
    bool portOpen() const { return m_transmitter.portOpen(); }
    // What every unit is believed to be, in step with the events (unitmodel.h).
    const UnitModel& units() const { return m_transmitter.units(); }

    // A command for any unit of any house from another program, sent between
    // the rotation's own commands (transmitter.h). Returns none once it waits
    // its turn, or why it is refused now; `done` hears none once it is on the
    // wire, or why it did not go.
    Refusal request(const QString& house, int unit, const QString& command, int percent,
                    Finished done);
    // Several commands that go out together, whole (a lamp's On and its
    // Dims), already checked; `ifAddressed` as for Transmitter::request.
    Refusal request(std::vector<x10::UnitCommand> commands, Finished done,
                    std::optional<IfAddressed> ifAddressed = std::nullopt);
    int waitingRequests() const { return m_transmitter.waitingRequests(); }

    // Switches to `unit` now (the camera on off, this one on) and pauses
    // there; resume() goes on from it with its full seconds. Any unit of the
    // range, skipped or not. While stopped it switches and stays stopped.
    // None or why not now; `done` hears how the switch went.
    Refusal show(int unit, Finished done = {});

    // Seconds of their own and cameras left out. Once a front end has given
    // its configured ones, those set with setDwell and setSkipped last until
    // the rotation stops; configured ones given while stopped apply at once.
    void setConfiguredDwell(const std::map<int, double>& dwell);
    void setConfiguredSkipped(const std::set<int>& skipped);
    void setDwell(int unit, double seconds);
    const std::map<int, double>& dwell() const { return m_plan.cycle().dwell(); }
    // None or why not: the last camera of the range that is not skipped stays.
    Refusal setSkipped(int unit, bool skipped);
    const std::set<int>& skipped() const { return m_plan.cycle().skipped(); }
    bool everyUnitSkipped() const { return m_plan.everyUnitSkipped(); }

    // Why a start cannot be made now; the texts are the window's.
    std::optional<BeginRefusal> startRefusal() const;
    // A start asked from afar: `done` hears none once the port is open and the
    // rotation runs, or why nothing started (a port that will not open too).
    void start(Finished done);
    // The window's Begin, as designed: once the port has opened (after
    // whatever is on the wire) the rotation runs; a port that will not open
    // is told to `portFailed` first, and the rotation runs sending nothing.
    Refusal begin(std::function<void(int number, const QString& description)> portFailed);
    // Halts the rotation; the camera that is on stays on; waiting requests
    // hear that the rotation was stopped. The port closes after whatever is
    // on the wire; `closed` hears 0 or the number and description of a
    // failure to close it.
    void stop(std::function<void(int number, const QString& failure)> closed = {});

    // Steering beyond Begin and Stop. Each returns none or why it cannot act now.
    Refusal pause();
    Refusal resume();
    Refusal next();

    // Alerts (alertboard.h): while the rotation runs, an alert's camera (any
    // unit of the house) is switched on as a step would (the camera on off,
    // half a second, this one on) and held while the alert lasts; then the
    // rotation goes on with the camera that was on before the first alert,
    // with its full seconds. A person's Show, Pause, Next or Stop ends every
    // alert. While paused, stopped or waiting an alert switches nothing.
    // None once heard, or why it is refused (a unit outside 1 to 16, seconds
    // below 0 or not finite); 0 seconds: the configured hold.
    Refusal alert(int unit, double seconds) {
        return m_alerts.alert(unit, seconds, alertsIgnored(m_machine.phase));
    }
    // The state of one source of alerts (a topic): on holds the camera while
    // it lasts, off lets the hold run out.
    Refusal alertState(int unit, const QString& source, bool on) {
        return m_alerts.alertState(unit, source, on, alertsIgnored(m_machine.phase));
    }
    void setAlertTimes(int holdMs, int minShowMs) { m_alerts.setTimes(holdMs, minShowMs); }
    // Units of the house that alerts may bring to the screen: cameras to the
    // rule that never two are on, beside the range (camerarule.h). A unit an
    // alert brings is one from then on.
    void setAlertCameras(const std::set<int>& units);
    // Every camera may be on, as far as anyone knows (a start after a run
    // that left one on): each goes off before the first camera comes on.
    void camerasMayBeOn() { m_transmitter.setMaybeOn(m_plan.cameras().units()); }
    // The unit an alert holds on screen; 0 when none.
    int alertUnit() const { return m_alerts.shown().value_or(0); }
    // When that alert's hold ends, in ms since the epoch; 0 when none or
    // while its state is on.
    qint64 alertUntilMs() const { return m_alerts.untilMs(); }
    // Why the camera on screen is on: "rotation", "show", "alert" or "next"; "" when none.
    QString reason() const { return m_steps.reasonOnScreen(); }

    // A failure the front end met on its own, for lastError().
    void reportFailure(const QString& description);
    // A start takes its first step at once, the camera before the first off
    // and the first on half a second later, instead of after the seconds (a
    // box nobody watches should not show nothing for the first of them).
    void setFirstStepAtOnce(bool atOnce) { m_firstStepAtOnce = atOnce; }
    // Whether a port that fails mid-rotation is waited for (a front end that
    // reopens it: the service) or stops the rotation (the window).
    void setWaitForLostPort(bool wait) { m_waitForLostPort = wait; }
    // A start waits for a port that is not there yet (at boot, say).
    void waitForPort(const QString& reason);
    // Once reopened: sends again the step that failed, then goes on as
    // designed; a start that waited starts.
    void retryFailedStep();

signals:
    // The port failed mid-rotation (an adapter pulled out, say): the alarms
    // are off and the port closed already. The rotation has stopped, or, when
    // it waits for a lost port, waits once this is heard.
    void rotationFailed(int number, const QString& description);
    // Something of the snapshot has changed: the rotation as it is now.
    void changed(const RotationSnapshot& now);
    // A command went out, a camera came on or went off, an alert was heard.
    void happened(const RotationEvent& event);
    // Closing the port failed where no caller could be told.
    void closeFailed(const QString& description);

private:
    bool stopped() const { return state() == State::Stopped; }
    // Tells whoever watches: changed() with the snapshot of now.
    void tell() { emit changed(snapshot()); }
    void sentOut(const SentCommand& sent);
    // The unit texts when usable, otherwise the range read at the last step.
    void readRange();
    void updateCameras();
    // The move the machine (rotationmachine.h) makes on `input` now; apply()
    // enters it unless it is refused.
    RotationMove decide(RotationInput input) const;
    RotationMove apply(RotationInput input);
    void enter(const RotationMachine& next);
    // From the first camera; then what was asked while the port opened.
    void beginRotation(RotationMachine running);
    void takeNext();
    void endRotation();
    void portFailed(int number, const QString& description);
    void stopWithEveryUnitSkipped();
    // What the steps report (rotationsteps.h).
    void stepReported(const StepEvent& event);
    // What the alert follower reports (alertfollower.h).
    void alertReported(const AlertEvent& event);

    Transmitter& m_transmitter;
    AlarmClock& m_clock;
    RotationPlan m_plan;
    RotationSteps m_steps;
    RotationMachine m_machine;
    bool m_waitForLostPort = false;
    bool m_firstStepAtOnce = false;
    std::uint64_t m_generation = 0;  // a stop or start makes older results stale
    QString m_lastError;

    AlertFollower m_alerts{m_steps, m_plan, m_clock,
                           [this](const AlertEvent& event) { alertReported(event); }, this};
    WireEvents m_wireEvents;
};
