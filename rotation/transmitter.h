#pragma once

// The one door to the transmitter. The rotation's steps, Show, and the
// commands other programs send (over the bus, over MQTT) all go out through
// here, one job at a time on the transmitter's own thread, so that the main
// thread (timers, the bus, MQTT, signals) never waits for the wire. Results
// come back as calls on the main thread, in the order things happened.
//
// The port: held open while a rotation runs; with none held, a request opens
// the port it is given and the port is freed 2 s after the last one, so that
// other programs can use it. The rule that never two cameras are on is
// applied here (camerarule.h), to every job as it goes out.

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "alarmclock.h"
#include "refusal.h"
#include "transmitterthread.h"
#include "x10/x10.h"

namespace tolvar {
class controlcm;
}

// A command that went out, whether another program asked for it, and when
// it was on the wire.
struct SentCommand {
    x10::UnitCommand command;
    bool fromOutside = false;
    WireTimes wire;
};

class Transmitter : public QObject {
    Q_OBJECT

public:
    // Commands from outside that may wait at once: a flood from a script can
    // neither grow memory nor hold the cameras back without bound.
    static constexpr int kMaxWaitingRequests = 16;
    // With no port held, the one opened for requests closes after this long without another.
    static constexpr int kIdleCloseMs = 2000;
    // One command on the wire: its frame twice (80 pulses of 500 µs) and the
    // 600 ms pause after them.
    static constexpr int kCommandMs = 640;

    using Done = std::function<void(const JobResult& result)>;

    explicit Transmitter(tolvar::controlcm& engine, AlarmClock& clock = QtAlarmClock::instance(),
                         QObject* parent = nullptr);
    // Requests still waiting are refused; the job on the wire finishes.
    ~Transmitter() override;

    // Opens `port` (after the job on the wire) and holds it until release();
    // `opened` hears Done or Failed. A held port that would not open leaves
    // the rotation's steps sending nothing (Nowhere) until the next hold().
    void hold(PortChoice port, Done opened);
    // Closes the port after the job on the wire; `closed` hears how it went.
    void release(Done closed = {});
    bool held() const { return m_held; }
    bool portOpen() const { return m_portOpen; }
    // Why the held port would not open; "" when it did.
    QString openFailure() const { return m_openFailure; }

    // A step of the rotation: out right after the job on the wire, ahead of
    // every waiting request.
    void sendStep(std::vector<x10::UnitCommand> commands, Done done);
    // A command from another program (or a Show while nothing rotates):
    // none once it waits its turn, or why it is refused now. `done` hears when
    // it went out, or why it did not.
    // `ifAddressed`: the commands are meant for the unit addressed last, and
    // what goes instead (transmitterthread.h).
    Refusal request(std::vector<x10::UnitCommand> commands, Done done, bool fromOutside = true,
                    std::optional<IfAddressed> ifAddressed = std::nullopt);
    // Chooses the port a request opens while none is held: "" with `port`
    // set, or why there is none (a refusal of kind NoPort).
    void setRequestPort(std::function<QString(PortChoice& port)> choose);
    int waitingRequests() const;
    // Each waiting request hears `reason` and is dropped.
    void refuseWaitingRequests(const Refusal& reason);
    // What a job's result refuses: none for Done and Nowhere.
    static Refusal refusalOf(const JobResult& result);

    // The cameras, for the rule that never two are on.
    void setCameras(const CameraSet& cameras, bool rotating);
    // Cameras that may be on though nothing that went out says so (unitmodel.h).
    void setMaybeOn(const std::vector<int>& units);
    // A unit's belief from before a restart, taken by the transmitter's
    // thread unless something went out for it since; false when not taken.
    bool adopt(char house, int unit, const UnitBelief& belief);

    // What the units are believed to be, as heard here: the transmitter's
    // thread's model as of the last command whose sent() was emitted, in step
    // with the jobs' results.
    const UnitModel& units() const { return m_units; }
    // The rotation's cameras that are on, as the commands that went out tell.
    std::vector<int> camerasOn() const { return m_cameras.camerasOn(m_units); }
    bool isOn(char house, int unit) const { return m_units.isOn(house, unit); }
    bool isKnownOff(char house, int unit) const { return m_units.isKnownOff(house, unit); }

    // Nothing waiting, on the wire, or on its way back.
    bool idle() const { return m_listeners.empty(); }

    // For the end: every waiting job hears `reason`, so does every later one,
    // the job on the wire finishes, the port closes; then finished(). The
    // refusals are of kind Stopping.
    void finish(const QString& reason);
    bool finishing() const { return m_finishing; }

signals:
    // Each command that went out, in order.
    void sent(const SentCommand& command);
    // The held port failed (an adapter pulled out, say) and is closed now.
    void portFailed(int number, const QString& description);
    // Closing a port that failed failed too: nobody else hears of it.
    void closeFailed(const QString& description);
    // A command from outside failed with no port held (the one opened for it
    // would not open, or failed); its caller hears it too.
    void requestFailed(int number, const QString& description);
    void portChanged(bool open);
    void finished();
    // idle() has become true: the last job's result was heard, or the waiting were refused.
    void wentIdle();

private:
    void submit(TransmitterThread::Job job, TransmitterThread::Lane lane, Done done);
    void refuse(std::vector<TransmitterThread::Job> jobs, const Refusal& reason);
    void closeIdlePort();

    AlarmClock& m_clock;
    // The cameras, for refusing at once what the thread would refuse.
    CameraRule m_cameras;
    // A copy of the thread's model, taken with each command (see units()).
    UnitModel m_units;
    // Who hears of each job not yet over, by job id.
    std::map<std::uint64_t, Done> m_listeners;
    std::uint64_t m_lastId = 0;
    std::function<QString(PortChoice&)> m_chooseRequestPort;
    bool m_held = false;
    bool m_portOpen = false;
    bool m_finishing = false;
    Refusal m_finishReason;
    QString m_openFailure;
    std::unique_ptr<Alarm> m_idleClose;
    // Last, so that it goes first: its thread may still report while it ends.
    std::unique_ptr<TransmitterThread> m_thread;
};
