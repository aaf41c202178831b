#include "transmitterthread.h"

#include <algorithm>
#include <chrono>

#include "tolvar/controlcm.h"
#include "x10/transmittercommand.h"

namespace {

// steady_clock is CLOCK_MONOTONIC on Linux, as V4L2's buffer timestamps are.
std::int64_t monotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// m_thread is declared last in the class, so all that run() touches is constructed before the
// thread starts.
TransmitterThread::TransmitterThread(tolvar::controlcm& engine, Reports reports)
    : m_engine(engine), m_reports(std::move(reports)), m_thread([this] { run(); }) {}

TransmitterThread::~TransmitterThread() {
    {
        const std::lock_guard lock(m_mutex);
        // Set under the lock, or run() could test its condition, miss the flag and then sleep
        // through the notification.
        m_stopping = true;
        m_steps.clear();
        m_requests.clear();
    }
    m_wake.notify_all();
    m_thread.join();
}

void TransmitterThread::submit(Job job, Lane lane) {
    {
        const std::lock_guard lock(m_mutex);
        (lane == Lane::Steps ? m_steps : m_requests).push_back(std::move(job));
    }
    m_wake.notify_one();
}

std::vector<TransmitterThread::Job> TransmitterThread::takeWaiting(Lane lane) {
    const std::lock_guard lock(m_mutex);
    std::deque<Job>& queue = lane == Lane::Steps ? m_steps : m_requests;
    std::vector<Job> taken(std::make_move_iterator(queue.begin()),
                           std::make_move_iterator(queue.end()));
    // The moved-from jobs must go before the lock is released, or run() would execute emptied
    // ones.
    queue.clear();
    return taken;
}

int TransmitterThread::waiting(Lane lane) const {
    const std::lock_guard lock(m_mutex);
    return static_cast<int>(lane == Lane::Steps ? m_steps.size() : m_requests.size());
}

void TransmitterThread::setCameras(const CameraSet& cameras, bool rotating) {
    const std::lock_guard lock(m_mutex);
    m_rule.setCameras(cameras, rotating);
}

void TransmitterThread::setMaybeOn(const std::vector<int>& units) {
    const std::lock_guard lock(m_mutex);
    m_units.setMaybeOn(m_rule.cameras().house, units);
    if (m_reports.unitsChanged) m_reports.unitsChanged(m_units);
}

bool TransmitterThread::adopt(char house, int unit, const UnitBelief& belief) {
    const std::lock_guard lock(m_mutex);
    if (!m_units.adopt(house, unit, belief)) return false;
    if (m_reports.unitsChanged) m_reports.unitsChanged(m_units);
    return true;
}

void TransmitterThread::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock,
                        [this] { return m_stopping || !m_steps.empty() || !m_requests.empty(); });
            if (m_stopping) return;
            // A step that fell due goes before every waiting request.
            std::deque<Job>& queue = m_steps.empty() ? m_requests : m_steps;
            job = std::move(queue.front());
            queue.pop_front();
        }
        // With the lock released here, `done` may call submit() without deadlocking on the
        // non-recursive mutex.
        const JobResult result = execute(job);
        if (job.done) job.done(result);
    }
}

JobResult TransmitterThread::execute(Job& job) {
    switch (job.kind) {
        case Job::Kind::Open:
            // A port opened for requests is opened afresh, held this time.
            if (m_engine.isOpen()) close();
            // Set before opening and kept if that fails, so later sends hear Nowhere instead of
            // opening a port themselves.
            m_held = true;
            m_lost.clear();
            return open(job.port);
        case Job::Kind::Close:
            m_held = false;
            m_lost.clear();
            return close();
        case Job::Kind::Send:
            break;
    }
    return send(job);
}

JobResult TransmitterThread::open(const PortChoice& port) {
    try {
        m_engine.comport(static_cast<std::int16_t>(port.number));
        if (m_engine.device() != port.path) m_engine.device(port.path);
        if (const std::int16_t failure = m_engine.Init(); failure != 0)
            return JobResult::failed(failure, m_engine.lastError(), RefusalKind::NoPort);
    } catch (const tolvar::Error& e) {
        return JobResult::failed(e.code(), e.what(), RefusalKind::NoPort);
    }
    reportPort(true);
    return {};
}

JobResult TransmitterThread::close() {
    if (!m_engine.isOpen()) return {};
    JobResult result;
    try {
        m_engine.ResetCom();
    } catch (const tolvar::Error& e) {
        // Closed all the same: the library lets go of a port that fails to close.
        result = JobResult::failed(e.code(), e.what());
    }
    reportPort(false);
    return result;
}

JobResult TransmitterThread::send(const Job& job) {
    CameraRule::Plan plan;
    {
        const std::lock_guard lock(m_mutex);
        const std::vector<x10::UnitCommand>* chosen = &job.commands;
        if (job.ifAddressed) {
            const x10::UnitCode& unit = job.ifAddressed->unit;
            if (m_units.addressedLast(unit.house) != unit.unit)
                chosen = &job.ifAddressed->otherwise;
        }
        plan = m_rule.plan(*chosen, job.fromOutside, m_units);
    }
    if (!plan.refusal.empty()) return JobResult::refused(RefusalKind::NotNow, plan.refusal);
    if (!m_engine.isOpen()) {
        // A held port that would not open sends nothing, as designed for a
        // rotation begun on a port that failed; otherwise the job opens one.
        if (m_held) {
            return m_lost.empty() ? JobResult::nowhere()
                                  : JobResult::refused(RefusalKind::NoPort, m_lost);
        }
        if (JobResult opened = open(job.port); opened.kind != JobResult::Kind::Done) return opened;
    }
    for (const x10::UnitCommand& command : plan.commands) {
        WireTimes wire;
        try {
            wire.startNs = monotonicNs();
            m_engine.send(x10::transmitterCommand(command));
            wire.endNs = monotonicNs();
            // A test's counter may run the pause faster than the clock.
            wire.framesEndNs = std::max(
                wire.startNs, wire.endNs - std::int64_t{tolvar::kPauseAfterFramesUs} * 1000);
        } catch (const tolvar::Error& e) {
            // A command the library cannot send as given never reached the
            // port, which is as good as it was.
            if (e.code() == TOLVAR_ERR_ARG)
                return JobResult::refused(RefusalKind::BadArgument, e.what());
            return portFailure(e.code(), e.what());
        } catch (const std::exception& e) {
            return portFailure(TOLVAR_ERR_FAIL, e.what());
        }
        // Reported with the model locked, so that the copies reach the main
        // thread in the order the model changed (setMaybeOn, adopt).
        const std::lock_guard lock(m_mutex);
        m_units.sent(command, m_rule.cameras());
        if (m_reports.sent) m_reports.sent(command, job.fromOutside, wire, m_units);
    }
    return {};
}

JobResult TransmitterThread::portFailure(int number, const std::string& description) {
    // The adapter is gone, or no longer answers: the port is closed, so that
    // a later open starts from a known state, never from a dead handle.
    const JobResult closed = close();
    // Without a hold nothing is remembered, and the next send tries to open its own port.
    if (m_held) m_lost = description;
    JobResult failed = JobResult::failed(number, description);
    if (closed.kind == JobResult::Kind::Failed) failed.closeFailure = closed.description;
    return failed;
}

void TransmitterThread::reportPort(bool open) {
    if (m_reports.portChanged) m_reports.portChanged(open);
}
