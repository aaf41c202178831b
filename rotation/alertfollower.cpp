#include "alertfollower.h"

#include "beginchecks.h"

AlertFollower::AlertFollower(RotationSteps& steps, RotationPlan& plan, AlarmClock& clock,
                             Report report, QObject* owner)
    : m_steps(steps), m_plan(plan), m_clock(clock), m_report(std::move(report)) {
    m_alarm = m_clock.makeAlarm(QStringLiteral("AlertTimer"), owner, [this] { follow(); });
}

AlertFollower::~AlertFollower() = default;

void AlertFollower::setTimes(int holdMs, int minShowMs) {
    m_holdMs = holdMs;
    m_minShowMs = minShowMs;
}

void AlertFollower::report(AlertEvent::Kind kind, int unit, const QString& ignored) {
    m_report(AlertEvent{kind, unit, ignored});
}

Refusal AlertFollower::alert(int unit, double seconds, const QString& ignored) {
    if (Refusal why = alertUnitRefusal(unit)) return why;
    // Only 0 itself is the configured hold: 0.0004 s is no alert of 0 s.
    const auto holdMs = seconds == 0 ? std::optional<int>(0) : secondsMs(seconds);
    if (!holdMs) return alertSecondsRefusal();
    report(AlertEvent::Kind::Heard, unit, ignored);
    if (!ignored.isEmpty()) return {};
    m_board.trigger(unit, m_clock.now(), *holdMs == 0 ? m_holdMs : *holdMs);
    follow();
    return {};
}

Refusal AlertFollower::alertState(int unit, const QString& source, bool on,
                                  const QString& ignored) {
    if (Refusal why = alertUnitRefusal(unit)) return why;
    // While nothing acts on it, a state going off changes nothing.
    if (on && !m_board.holding(unit, m_clock.now())) report(AlertEvent::Kind::Heard, unit, ignored);
    if (!ignored.isEmpty()) return {};
    m_board.setState(unit, source.toStdString(), on, m_clock.now(), m_holdMs);
    follow();
    return {};
}

qint64 AlertFollower::untilMs() const {
    return m_shown ? m_board.untilMs(*m_shown, m_clock.now()) : 0;
}

void AlertFollower::follow() {
    m_alarm->stop();
    if (!m_steps.running()) return;
    // A step on its way is never cut: the alerts follow once it is heard.
    if (m_steps.busy()) {
        m_waiting = true;
        return;
    }
    const qint64 t = m_clock.now();
    const std::optional<int> wanted = m_board.wanted(t);
    // A new alert for the camera on screen counts its seconds from now.
    if (wanted && wanted == m_shown && m_shownOn) m_board.shown(*wanted, t);
    if (!wanted) {
        if (!m_shown) return;
        m_shown.reset();
        m_shownOn = false;
        m_board.clear();
        m_steps.returnTo(m_returnUnit);
        report(AlertEvent::Kind::Changed);
        return;
    }
    if (wanted != m_shown) {
        // Two busy cameras must not flap: the one on screen stays its minimum first.
        if (m_shown && t < m_shownSinceMs + m_minShowMs) {
            m_alarm->start(m_shownSinceMs + m_minShowMs - t);
            report(AlertEvent::Kind::Changed);
            return;
        }
        if (!m_shown) {
            const auto on = m_steps.cameraOn();
            const bool onHere = on && on.house == m_plan.houseLetter() &&
                                on.unit >= m_plan.range().first && on.unit <= m_plan.range().last;
            m_returnUnit = onHere && !m_steps.switchOnPending() ? on.unit : m_steps.upcomingUnit();
        }
        m_shown = wanted;
        m_shownSinceMs = t;
        // Its seconds count once it is on screen, however long the switch takes.
        m_shownOn = false;
        m_board.bringing(*wanted);
        m_steps.showFor(*wanted);
        if (!m_steps.busy()) {
            m_shownOn = true;
            m_board.shown(*wanted, t);
        }
    }
    armAlarm(t);
    report(AlertEvent::Kind::Changed);
}

void AlertFollower::armAlarm(qint64 t) {
    m_alarm->stop();
    qint64 due = m_board.nextEndMs(t);
    // Another alert waits for the camera on screen to have had its minimum.
    const std::optional<int> wanted = m_board.wanted(t);
    if (m_shown && wanted && wanted != m_shown) {
        const qint64 minimumEnd = m_shownSinceMs + m_minShowMs;
        if (due == 0 || minimumEnd < due) due = minimumEnd;
    }
    if (due != 0) m_alarm->start(std::max<qint64>(0, due - t));
}

void AlertFollower::end() {
    m_board.clear();
    m_alarm->stop();
    m_waiting = false;
    m_shownOn = false;
    if (m_shown) {
        m_shown.reset();
        m_steps.endShowing();
    }
}

void AlertFollower::stepHeard() {
    if (!m_steps.busy() && std::exchange(m_waiting, false)) follow();
}

void AlertFollower::shownNow(int unit) {
    if (m_shown != unit) return;
    const qint64 t = m_clock.now();
    m_shownSinceMs = t;
    m_shownOn = true;
    m_board.shown(unit, t);
    // Heard inside the step's result: the alarm alone, the switching follows it.
    armAlarm(t);
}
