#pragma once

// The rotation following its alerts (alertboard.h holds them): while the
// steps run, the camera the alerts want is brought to the screen as a step
// brings one (the camera on off, half a second, this one on), a step on its
// way is never cut, a camera stays its minimum before another alert takes the
// screen, and when no alert holds the camera that was on before the first
// one comes back with its full seconds. Each alert is checked and heard here;
// what happens is reported as AlertEvents.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "alarmclock.h"
#include "alertboard.h"
#include "refusal.h"
#include "rotationplan.h"
#include "rotationsteps.h"

// What the follower reports, as it happens.
struct AlertEvent {
    enum class Kind {
        Heard,    // an alert for `unit`; `ignored` says why it switches nothing ("" when it acts)
        Changed,  // what shown(), upcomingUnit() and untilMs() report has changed
    };
    Kind kind = Kind::Changed;
    int unit = 0;
    QString ignored;
};

class AlertFollower {
public:
    using Report = std::function<void(const AlertEvent& event)>;

    AlertFollower(RotationSteps& steps, RotationPlan& plan, AlarmClock& clock, Report report,
                  QObject* owner);
    ~AlertFollower();

    void setTimes(int holdMs, int minShowMs);
    // A one-shot alert for `unit`, any unit of the house, held `seconds`; 0:
    // the configured hold. None once heard, or why it is refused (a unit
    // outside 1 to 16, seconds below 0 or not finite). `ignored`: why alerts
    // switch nothing now, "" while they act (alertsIgnored, beginchecks.h).
    Refusal alert(int unit, double seconds, const QString& ignored);
    // One source's state for `unit`: on holds the camera while it lasts, off
    // lets the hold run out. Only a state coming on is an alert heard.
    Refusal alertState(int unit, const QString& source, bool on, const QString& ignored);

    // A person took over: every alert ends, the camera on stays.
    void end();
    // A step's result is in: alerts that waited for it follow now.
    void stepHeard();
    // `unit` went on for an alert: its minimum on screen counts from now.
    void shownNow(int unit);

    // The unit alerts hold on screen; none when none.
    std::optional<int> shown() const { return m_shown; }
    // The camera the rotation switches on next: while alerts hold the
    // screen, the one it goes back to once none holds.
    int upcomingUnit() const { return m_shown ? m_returnUnit : m_steps.upcomingUnit(); }
    // When the shown camera's hold ends, ms since the epoch; 0 when none or while a state holds it.
    qint64 untilMs() const;

private:
    // Brings to the screen what the alerts want now, or goes back to the rotation.
    void follow();
    // Wakes the follower when a hold ends, or when the camera on screen has
    // had its minimum and another alert waits.
    void armAlarm(qint64 t);
    void report(AlertEvent::Kind kind, int unit = 0, const QString& ignored = {});

    RotationSteps& m_steps;
    RotationPlan& m_plan;
    AlarmClock& m_clock;
    Report m_report;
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
