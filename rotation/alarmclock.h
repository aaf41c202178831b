#pragma once

// The rotation's time: one-shot alarms, and the wall clock it shows. The real
// clock runs Qt's precise timers (a coarse timer may fire 5% late: a quarter
// of a second on a 5 s camera); tests step a clock of their own instead of
// waiting.

#include <QObject>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

class Alarm {
public:
    virtual ~Alarm() = default;
    // Rings once, `ms` from now; an alarm already set is set anew.
    virtual void start(qint64 ms) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

class AlarmClock {
public:
    virtual ~AlarmClock() = default;
    // Now, in ms since the epoch.
    virtual qint64 now() const = 0;
    // An alarm that calls `ring` on the main thread. `name` names it for
    // tools that look (the window's Timer1 and Timer3 keep their names);
    // `owner` is the object it belongs to.
    virtual std::unique_ptr<Alarm> makeAlarm(const QString& name, QObject* owner,
                                             std::function<void()> ring) = 0;
};

// The wall clock, and QTimers.
class QtAlarmClock final : public AlarmClock {
public:
    qint64 now() const override;
    std::unique_ptr<Alarm> makeAlarm(const QString& name, QObject* owner,
                                     std::function<void()> ring) override;
    // One for every part that has none of its own.
    static AlarmClock& instance();
};
