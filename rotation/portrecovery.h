#pragma once

// Waiting for a lost port: the rotation waits (rotationcontroller.h) while
// this tries the port again, every 2 s and backing off to every 30 s, by the
// path the front end names; once it opens, the step that failed goes out
// again and the rotation goes on. The back-off starts again from 2 s only
// once one of the rotation's own commands has gone out: an adapter that opens
// but fails every send is not hammered. A start at launch whose port is not
// there yet (at boot, say) waits the same way, and starts once it is.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "alarmclock.h"

class RotationController;
struct RotationEvent;

class PortRecovery : public QObject {
    Q_OBJECT

public:
    static constexpr int kFirstRetryMs = 2000;
    static constexpr int kLongestRetryMs = 30000;

    // What the front end knows of its port.
    struct Port {
        // The path to try: `neverOpened` for a start that waits at launch.
        std::function<QString(bool neverOpened)> path;
        // Makes `path` the one the rotation opens by: "" or why it cannot.
        std::function<QString(const QString& path)> choose;
        // What a wait is for, as the log names it.
        std::function<QString()> waitingFor;
    };

    PortRecovery(RotationController& rotation, AlarmClock& clock, Port port,
                 std::function<void(const QString& line)> log, QObject* parent = nullptr);
    ~PortRecovery() override;

    // A start whose port would not open waits for it.
    void waitAtLaunch(const QString& why);
    // The rotation stopped: nothing of a wait outlives it.
    void end();

signals:
    // The port is back and a start that waited at launch has begun.
    void started();

private:
    void lost(const QString& description);
    void followed(const RotationEvent& event);
    void retry();
    void retryLater(const QString& why);
    void stillWaiting(const QString& reason);

    RotationController& m_rotation;
    Port m_port;
    std::function<void(const QString&)> m_log;
    std::unique_ptr<Alarm> m_retry;
    int m_retryMs = kFirstRetryMs;
    bool m_startPending = false;  // waiting at launch, before the port ever opened
    QString m_lastFailure;        // logged once, not at every attempt
};
