#include "transmitter.h"

#include <QPointer>

namespace {

JobResult refused(const Refusal& reason) {
    return JobResult::refused(reason.kind, reason.toStdString());
}

}  // namespace

Transmitter::Transmitter(tolvar::controlcm& engine, AlarmClock& clock, QObject* parent)
    : QObject(parent), m_clock(clock) {
    m_idleClose =
        m_clock.makeAlarm(QStringLiteral("requestPortIdle"), this, [this] { closeIdlePort(); });
    // Reports from the transmitter's thread are handed to this one; Qt drops
    // any still on their way when this object goes.
    TransmitterThread::Reports reports;
    reports.sent = [this](const x10::UnitCommand& command, bool fromOutside, const WireTimes& wire,
                          const UnitModel& units) {
        QMetaObject::invokeMethod(
            this,
            [this, command, fromOutside, wire, units] {
                m_units = units;
                emit sent(SentCommand{command, fromOutside, wire});
            },
            Qt::QueuedConnection);
    };
    reports.unitsChanged = [this](const UnitModel& units) {
        QMetaObject::invokeMethod(
            this, [this, units] { m_units = units; }, Qt::QueuedConnection);
    };
    reports.portChanged = [this](bool open) {
        QMetaObject::invokeMethod(
            this,
            [this, open] {
                m_portOpen = open;
                emit portChanged(open);
            },
            Qt::QueuedConnection);
    };
    m_thread = std::make_unique<TransmitterThread>(engine, std::move(reports));
}

Transmitter::~Transmitter() {
    refuse(m_thread->takeWaiting(TransmitterThread::Lane::Requests),
           Refusal(RefusalKind::Stopping, tr("The rotation has ended.")));
    m_thread.reset();
}

void Transmitter::submit(TransmitterThread::Job job, TransmitterThread::Lane lane, Done done) {
    job.id = ++m_lastId;
    m_listeners.emplace(job.id, std::move(done));
    job.done = [this, id = job.id](const JobResult& result) {
        QMetaObject::invokeMethod(
            this,
            [this, id, result] {
                if (!result.closeFailure.empty())
                    emit closeFailed(QString::fromStdString(result.closeFailure));
                const auto listener = m_listeners.find(id);
                if (listener == m_listeners.end()) return;
                const Done heard = std::move(listener->second);
                m_listeners.erase(listener);
                if (heard) heard(result);
                if (idle()) emit wentIdle();
            },
            Qt::QueuedConnection);
    };
    m_thread->submit(std::move(job), lane);
}

void Transmitter::refuse(std::vector<TransmitterThread::Job> jobs, const Refusal& reason) {
    for (const TransmitterThread::Job& job : jobs) {
        const auto listener = m_listeners.find(job.id);
        if (listener == m_listeners.end()) continue;
        const Done heard = std::move(listener->second);
        m_listeners.erase(listener);
        if (heard) heard(refused(reason));
    }
    if (!jobs.empty() && idle()) emit wentIdle();
}

void Transmitter::hold(PortChoice port, Done opened) {
    m_idleClose->stop();
    m_held = true;
    m_openFailure.clear();
    TransmitterThread::Job job;
    job.kind = TransmitterThread::Job::Kind::Open;
    job.port = std::move(port);
    submit(std::move(job), TransmitterThread::Lane::Steps,
           [this, opened = std::move(opened)](const JobResult& result) {
               if (result.kind == JobResult::Kind::Failed)
                   m_openFailure = QString::fromStdString(result.description);
               if (opened) opened(result);
           });
}

void Transmitter::release(Done closed) {
    // Finishing closes the port already, once.
    if (m_finishing) {
        if (closed) closed(JobResult{});
        return;
    }
    m_idleClose->stop();
    m_held = false;
    m_openFailure.clear();
    TransmitterThread::Job job;
    job.kind = TransmitterThread::Job::Kind::Close;
    submit(std::move(job), TransmitterThread::Lane::Steps, std::move(closed));
}

void Transmitter::sendStep(std::vector<x10::UnitCommand> commands, Done done) {
    if (m_finishing) {
        if (done) done(refused(m_finishReason));
        return;
    }
    TransmitterThread::Job job;
    job.commands = std::move(commands);
    const bool heldNow = m_held;
    submit(std::move(job), TransmitterThread::Lane::Steps,
           [this, heldNow, done = std::move(done)](const JobResult& result) {
               if (done) done(result);
               if (result.kind == JobResult::Kind::Failed && heldNow && m_held)
                   emit portFailed(result.number, QString::fromStdString(result.description));
           });
}

void Transmitter::setRequestPort(std::function<QString(PortChoice&)> choose) {
    m_chooseRequestPort = std::move(choose);
}

Refusal Transmitter::request(std::vector<x10::UnitCommand> commands, Done done, bool fromOutside,
                             std::optional<IfAddressed> ifAddressed) {
    if (m_finishing) return m_finishReason;
    // Refused now, taking no place in the queue; the rule is asked again as
    // it goes out, for a rotation that started meanwhile.
    const auto ruleRefusal = [](const std::string& why) {
        return why.empty() ? Refusal() : Refusal(RefusalKind::NotNow, QString::fromStdString(why));
    };
    if (Refusal why = ruleRefusal(m_cameras.plan(commands, fromOutside, m_units).refusal))
        return why;
    if (ifAddressed) {
        if (Refusal why =
                ruleRefusal(m_cameras.plan(ifAddressed->otherwise, fromOutside, m_units).refusal))
            return why;
    }
    if (waitingRequests() >= kMaxWaitingRequests) {
        return {RefusalKind::Busy,
                tr("%1 commands are waiting for the transmitter; try again later.")
                    .arg(kMaxWaitingRequests)};
    }
    TransmitterThread::Job job;
    job.commands = std::move(commands);
    job.fromOutside = fromOutside;
    job.ifAddressed = std::move(ifAddressed);
    if (!m_held && m_chooseRequestPort) {
        if (QString why = m_chooseRequestPort(job.port); !why.isEmpty())
            return {RefusalKind::NoPort, why};
    }
    m_idleClose->stop();
    submit(std::move(job), TransmitterThread::Lane::Requests,
           [this, done = std::move(done)](JobResult result) {
               if (result.kind == JobResult::Kind::Nowhere) {
                   // A rotation that runs on a port that would not open.
                   result.kind = JobResult::Kind::Refused;
                   result.refusal = RefusalKind::NoPort;
                   result.description = m_openFailure.isEmpty()
                                            ? tr("The serial port is not open.").toStdString()
                                            : m_openFailure.toStdString();
               }
               const bool failed = result.kind == JobResult::Kind::Failed;
               const bool held = m_held;
               if (done) done(result);
               if (failed) {
                   const QString why = QString::fromStdString(result.description);
                   if (held) {
                       emit portFailed(result.number, why);
                   } else {
                       emit requestFailed(result.number, why);
                   }
               }
               if (!m_held && !m_finishing) m_idleClose->start(kIdleCloseMs);
           });
    return {};
}

int Transmitter::waitingRequests() const {
    return m_thread->waiting(TransmitterThread::Lane::Requests);
}

void Transmitter::refuseWaitingRequests(const Refusal& reason) {
    refuse(m_thread->takeWaiting(TransmitterThread::Lane::Requests), reason);
}

Refusal Transmitter::refusalOf(const JobResult& result) {
    switch (result.kind) {
        case JobResult::Kind::Done:
        case JobResult::Kind::Nowhere:
            return {};
        case JobResult::Kind::Refused:
        case JobResult::Kind::Failed:
            break;
    }
    // Every refused or failed result is made with its kind; a failure without
    // one is the wire's.
    const RefusalKind kind =
        result.refusal == RefusalKind::None ? RefusalKind::Failed : result.refusal;
    return {kind, QString::fromStdString(result.description)};
}

void Transmitter::setCameras(const CameraSet& cameras, bool rotating) {
    m_cameras.setCameras(cameras, rotating);
    m_thread->setCameras(cameras, rotating);
}

// The thread's model changes first; the copy here takes the same change
// at once, so that a plan made before the thread's copy comes back sees it.
void Transmitter::setMaybeOn(const std::vector<int>& units) {
    m_thread->setMaybeOn(units);
    m_units.setMaybeOn(m_cameras.cameras().house, units);
}

bool Transmitter::adopt(char house, int unit, const UnitBelief& belief) {
    if (!m_thread->adopt(house, unit, belief)) return false;
    m_units.adopt(house, unit, belief);
    return true;
}

void Transmitter::closeIdlePort() {
    if (m_held || m_finishing || !idle()) return;
    release();
}

void Transmitter::finish(const QString& reason) {
    if (m_finishing) return;
    m_finishing = true;
    m_finishReason = Refusal(RefusalKind::Stopping, reason);
    m_idleClose->stop();
    refuse(m_thread->takeWaiting(TransmitterThread::Lane::Requests), m_finishReason);
    refuse(m_thread->takeWaiting(TransmitterThread::Lane::Steps), m_finishReason);
    m_held = false;
    TransmitterThread::Job job;
    job.kind = TransmitterThread::Job::Kind::Close;
    submit(std::move(job), TransmitterThread::Lane::Steps,
           [this](const JobResult&) { emit finished(); });
}
