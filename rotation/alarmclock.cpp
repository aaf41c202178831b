#include "alarmclock.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <limits>

namespace {

class QtAlarm final : public Alarm {
public:
    QtAlarm(const QString& name, QObject* owner, std::function<void()> ring)
        : m_timer(new QTimer(owner)) {
        m_timer->setObjectName(name);
        m_timer->setSingleShot(true);
        m_timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_timer, &QTimer::timeout, m_timer, std::move(ring));
    }
    // Before its owner goes: the owner's members go before its children.
    ~QtAlarm() override { delete m_timer.data(); }

    void start(qint64 ms) override {
        m_timer->start(
            static_cast<int>(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max())));
    }
    void stop() override { m_timer->stop(); }
    bool isActive() const override { return m_timer->isActive(); }

private:
    QPointer<QTimer> m_timer;
};

}  // namespace

qint64 QtAlarmClock::now() const { return QDateTime::currentMSecsSinceEpoch(); }

std::unique_ptr<Alarm> QtAlarmClock::makeAlarm(const QString& name, QObject* owner,
                                               std::function<void()> ring) {
    return std::make_unique<QtAlarm>(name, owner, std::move(ring));
}

AlarmClock& QtAlarmClock::instance() {
    static QtAlarmClock clock;
    return clock;
}
