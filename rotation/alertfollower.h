#pragma once

// The rotation following its alerts (alertboard.h holds them): while it
// runs, the camera the alerts want is brought to the screen as a step brings
// one (the camera on off, half a second, this one on), a step on its way is
// never cut, a camera stays its minimum before another alert takes the
// screen, and when no alert holds the camera that was on before the first
// one comes back with its full seconds. Whether the rotation runs, and why a
// camera is on, are the controller's (rotationcontroller.h).

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "alarmclock.h"
#include "alertboard.h"
#include "rotationplan.h"
#include "rotationsteps.h"

class AlertFollower {
public:
    // What the follower asks of the rotation it serves.
    class Rotation {
    public:
        virtual ~Rotation() = default;
        // Alerts may switch cameras now: the rotation runs.
        virtual bool followsAlerts() const = 0;
        // What the accessors below report has changed.
        virtual void alertsChanged() = 0;
    };

    AlertFollower(RotationSteps& steps, RotationPlan& plan, AlarmClock& clock, Rotation& rotation,
                  QObject* owner);
    ~AlertFollower();

    void setTimes(int holdMs, int minShowMs);
    // A one-shot alert; 0 ms: the configured hold.
    void trigger(int unit, int holdMs);
    // One source's state for `unit`.
    void setState(int unit, const QString& source, bool on);
    bool holding(int unit) const;

    // Brings to the screen what the alerts want now, or goes back to the rotation.
    void follow();
    // A person took over: every alert ends, the camera on stays.
    void end();
    // A step's result is in: alerts that waited for it follow now.
    void stepHeard();
    // `unit` went on for an alert: its minimum on screen counts from now.
    void shownNow(int unit);

    // The unit alerts hold on screen; none when none.
    std::optional<int> shown() const { return m_shown; }
    // The camera the rotation goes on with once no alert holds.
    int returnUnit() const { return m_returnUnit; }
    // When the shown camera's hold ends, ms since the epoch; 0 when none or while a state holds it.
    qint64 untilMs() const;

private:
    // Wakes the follower when a hold ends, or when the camera on screen has
    // had its minimum and another alert waits.
    void armAlarm(qint64 t);

    RotationSteps& m_steps;
    RotationPlan& m_plan;
    AlarmClock& m_clock;
    Rotation& m_rotation;
    AlertBoard m_board;
    std::unique_ptr<Alarm> m_alarm;
    qint64 m_holdMs = 30000;
    qint64 m_minShowMs = 5000;
    std::optional<int> m_shown;
    bool m_shownOn = false;  // the shown camera's On went out: it is on screen
    qint64 m_shownSinceMs = 0;
    int m_returnUnit = 0;
    bool m_waiting = false;  // a step on its way: the alerts follow it
};
