#include "portrecovery.h"

#include <QPointer>
#include <algorithm>

#include "rotationcontroller.h"
#include "transmitter.h"

PortRecovery::PortRecovery(RotationController& rotation, AlarmClock& clock, Port port,
                           std::function<void(const QString&)> log, QObject* parent)
    : QObject(parent), m_rotation(rotation), m_port(std::move(port)), m_log(std::move(log)) {
    m_retry = clock.makeAlarm(QStringLiteral("retry"), this, [this] { retry(); });
    m_rotation.setWaitForLostPort(true);
    connect(&m_rotation, &RotationController::rotationFailed, this,
            [this](int, const QString& description) { lost(description); });
    connect(&m_rotation, &RotationController::happened, this, &PortRecovery::followed);
}

PortRecovery::~PortRecovery() = default;

void PortRecovery::waitAtLaunch(const QString& why) {
    m_startPending = true;
    m_lastFailure = why;
    m_rotation.waitForPort(why);
    m_retry->start(m_retryMs);
}

void PortRecovery::end() {
    m_retry->stop();
    m_startPending = false;
    m_retryMs = kFirstRetryMs;
    m_lastFailure.clear();
}

void PortRecovery::lost(const QString& description) {
    m_log(QStringLiteral("failure: %1").arg(description));
    m_lastFailure = description;
    m_retry->start(m_retryMs);
}

void PortRecovery::followed(const RotationEvent& event) {
    if (event.kind == RotationEvent::Kind::CommandSent && !event.fromOutside)
        m_retryMs = kFirstRetryMs;
}

void PortRecovery::stillWaiting(const QString& reason) {
    m_rotation.reportFailure(reason);
    if (reason == m_lastFailure) return;
    m_lastFailure = reason;
    m_log(QStringLiteral("still waiting for %1: %2").arg(m_port.waitingFor(), reason));
}

void PortRecovery::retryLater(const QString& why) {
    stillWaiting(why);
    m_retryMs = std::min(m_retryMs * 2, kLongestRetryMs);
    m_retry->start(m_retryMs);
}

void PortRecovery::retry() {
    if (m_rotation.state() != RotationController::State::Waiting) return;
    const QString path = m_port.path(m_startPending);
    if (const QString why = m_port.choose(path); !why.isEmpty()) return retryLater(why);
    QPointer<PortRecovery> self(this);
    m_rotation.transmitter().hold(m_rotation.plan().portChoice(), [self,
                                                                   path](const JobResult& result) {
        if (!self || self->m_rotation.state() != RotationController::State::Waiting) return;
        if (result.kind != JobResult::Kind::Done)
            return self->retryLater(QString::fromStdString(result.description));
        self->m_retry->stop();
        self->m_lastFailure.clear();
        // Should the send fail at once, the next wait is longer; the first
        // command that goes out brings it back to 2 s.
        self->m_retryMs = std::min(self->m_retryMs * 2, kLongestRetryMs);
        self->m_log(QStringLiteral("back: %1 (port %2)").arg(path).arg(self->m_rotation.port()));
        const bool starting = std::exchange(self->m_startPending, false);
        self->m_rotation.retryFailedStep();
        if (starting) emit self->started();
    });
}
