#pragma once

// The rotation's time, moved by the test: alarms ring when the test moves the
// clock past them, never by themselves, so no test waits for a timer and no
// test reaches into one.

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "alarmclock.h"
#include "transmitter.h"

namespace fakes {

class ManualClock : public AlarmClock {
public:
    // From the wall clock's now, so that what compares its times with the
    // wall clock (rotavuectl's "next in 5 s") reads them as near.
    explicit ManualClock(qint64 startMs = QDateTime::currentMSecsSinceEpoch()) : m_now(startMs) {}

    qint64 now() const override { return m_now; }

    std::unique_ptr<Alarm> makeAlarm(const QString& name, QObject*,
                                     std::function<void()> ring) override {
        auto entry = std::make_shared<Entry>();
        entry->name = name;
        entry->ring = std::move(ring);
        m_entries.push_back(entry);
        return std::make_unique<ManualAlarm>(*this, entry);
    }

    // The alarm of that name that is set, if any.
    bool isActive(const QString& name) const { return find(name) != nullptr; }
    // How long until the alarm of that name rings; -1 when it is not set.
    qint64 dueIn(const QString& name) const {
        const auto entry = find(name);
        return entry ? entry->due - m_now : -1;
    }
    // When the next alarm rings; max when none is set.
    qint64 nextDue() const {
        qint64 due = std::numeric_limits<qint64>::max();
        for (const auto& weak : m_entries) {
            if (auto entry = weak.lock(); entry && entry->active) due = std::min(due, entry->due);
        }
        return due;
    }
    // Moves the clock to the alarm of that name and rings it. False when it is not set.
    bool ring(const QString& name) {
        const auto entry = find(name);
        if (!entry) return false;
        fire(entry);
        return true;
    }
    // Rings the next alarm due by `untilMs` (absolute); false when none is.
    bool ringNext(qint64 untilMs) {
        std::shared_ptr<Entry> next;
        for (const auto& weak : m_entries) {
            auto entry = weak.lock();
            if (!entry || !entry->active || entry->due > untilMs) continue;
            if (!next || entry->due < next->due ||
                (entry->due == next->due && entry->order < next->order))
                next = entry;
        }
        if (!next) return false;
        fire(next);
        return true;
    }
    // Sets the time; alarms set keep their times.
    void setNow(qint64 ms) { m_now = ms; }
    void advanceTo(qint64 ms) { m_now = std::max(m_now, ms); }

private:
    struct Entry {
        QString name;
        std::function<void()> ring;
        bool active = false;
        qint64 due = 0;
        quint64 order = 0;
    };

    class ManualAlarm : public Alarm {
    public:
        ManualAlarm(ManualClock& clock, std::shared_ptr<Entry> entry)
            : m_clock(clock), m_entry(std::move(entry)) {}
        void start(qint64 ms) override {
            m_entry->active = true;
            m_entry->due = m_clock.m_now + std::max<qint64>(0, ms);
            m_entry->order = ++m_clock.m_order;
        }
        void stop() override { m_entry->active = false; }
        bool isActive() const override { return m_entry->active; }

    private:
        ManualClock& m_clock;
        std::shared_ptr<Entry> m_entry;
    };

    std::shared_ptr<Entry> find(const QString& name) const {
        for (const auto& weak : m_entries) {
            auto entry = weak.lock();
            if (entry && entry->active && entry->name == name) return entry;
        }
        return nullptr;
    }
    void fire(const std::shared_ptr<Entry>& entry) {
        m_now = std::max(m_now, entry->due);
        entry->active = false;
        entry->ring();
    }

    qint64 m_now;
    quint64 m_order = 0;
    std::vector<std::weak_ptr<Entry>> m_entries;
};

// How long settle() turns the event loop without sleeping in it: a job on a
// fake port is back within tens of microseconds.
inline constexpr std::chrono::microseconds kSettleTurning{200};

// Runs the event loop until the transmitter has nothing waiting, on the
// wire or on its way back. False after `timeoutMs` of real time.
//
// For the first kSettleTurning the loop is turned without sleeping, the core
// yielded to the transmitter's thread at each turn (on one core it runs
// there): asleep in its poll, this thread was woken by the kernel for every
// job, which on two cores cost a third of a rotation step, and whether it
// fell asleep at all turned on a microsecond either way; a benchmark timed
// that race instead of the rotation. Then an event loop of its own, not
// processEvents(WaitForMoreEvents): outside one, Qt's own event dispatcher
// (rotavued's: QT_NO_GLIB) is not woken by the results the transmitter's
// thread posts, and every wait lasted until a timer.
inline bool settle(const Transmitter& transmitter, int timeoutMs = 5000) {
    QCoreApplication::processEvents();
    const auto turnUntil = std::chrono::steady_clock::now() + kSettleTurning;
    while (!transmitter.idle() && std::chrono::steady_clock::now() < turnUntil) {
        std::this_thread::yield();
        QCoreApplication::processEvents();
    }
    if (!transmitter.idle()) {
        QEventLoop loop;
        QObject::connect(&transmitter, &Transmitter::wentIdle, &loop, &QEventLoop::quit);
        QTimer deadline;
        deadline.setSingleShot(true);
        deadline.callOnTimeout([&] { loop.quit(); });
        deadline.start(timeoutMs);
        loop.exec();
        if (!transmitter.idle()) return false;
    }
    QCoreApplication::processEvents();
    return true;
}

// Moves the clock on by `ms`, ringing every alarm due on the way in order,
// and letting the transmitter send what each rang for before the next.
inline bool runFor(ManualClock& clock, const Transmitter& transmitter, qint64 ms) {
    const qint64 until = clock.now() + ms;
    if (!settle(transmitter)) return false;
    while (clock.ringNext(until)) {
        if (!settle(transmitter)) return false;
    }
    clock.advanceTo(until);
    return true;
}

}  // namespace fakes
