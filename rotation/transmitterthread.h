#pragma once

// The thread the frames go out on. A frame pair spins for 640 ms and a dim
// for seconds, so the transmitter control object, its port and the queue of
// jobs live here, and whoever hands a job over never waits for the wire.
// Inside a job the timing is the control object's own: pulses spin, the
// pause sleeps and spins its end, and nothing else runs on this thread.
//
// Two lanes: the rotation's steps (and the port's opening and closing) go
// out before any waiting request, requests in the order they came. A job is
// never cut: what is on the wire finishes before anything else happens.
// Plain C++; the Qt side (transmitter.h) hands results to the main thread.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "camerarule.h"
#include "refusalkind.h"
#include "x10/x10.h"

namespace tolvar {
class controlcm;
}

// A port by its device path or, without one, by its number.
struct PortChoice {
    int number = 0;
    std::string path;
};

// When a command was on the wire, on CLOCK_MONOTONIC in nanoseconds: from
// just before its first pulse to the end of the pause after its frames. The
// clock is the one a capture device stamps its frames with. A receiver acts
// on the frames, so framesEndNs is when they ended: the end less the pause,
// which is never shorter than the library's, so never before they did.
struct WireTimes {
    std::int64_t startNs = 0;
    std::int64_t endNs = 0;
    std::int64_t framesEndNs = 0;
    bool operator==(const WireTimes&) const = default;
};

struct JobResult {
    enum class Kind {
        Done,     // everything went out (or, for Open and Close, happened)
        Nowhere,  // the port is not open: nothing was sent
        Refused,  // nothing was sent, and `description` says why
        Failed,   // the port failed (`number`, `description`); it is closed now
    };
    Kind kind = Kind::Done;
    // Of a Refused or Failed job: whether the input, the moment, the port or
    // the wire stood in its way. A port that failed to open is NoPort.
    RefusalKind refusal = RefusalKind::None;
    int number = 0;
    std::string description;
    // A port that failed could not be closed cleanly either: why.
    std::string closeFailure;

    static JobResult failed(int number, std::string description,
                            RefusalKind refusal = RefusalKind::Failed) {
        JobResult result;
        result.kind = Kind::Failed;
        result.refusal = refusal;
        result.number = number;
        result.description = std::move(description);
        return result;
    }
    static JobResult refused(RefusalKind refusal, std::string description) {
        JobResult result;
        result.kind = Kind::Refused;
        result.refusal = refusal;
        result.description = std::move(description);
        return result;
    }
    static JobResult nowhere() {
        JobResult result;
        result.kind = Kind::Nowhere;
        return result;
    }
};

// What goes instead of a job's commands when `unit` is no longer the unit
// its house addressed last as the job goes out: dims for no unit would reach
// the other unit, and a selection first changes a lamp's level (an On brings
// it to full), so only the submitter knows what to send then.
struct IfAddressed {
    x10::UnitCode unit;
    std::vector<x10::UnitCommand> otherwise;
};

class TransmitterThread {
public:
    enum class Lane { Steps, Requests };

    struct Job {
        enum class Kind { Open, Close, Send };
        Kind kind = Kind::Send;
        // Open: the port to hold open until Close. Send while no port is
        // held: the port opened for it, which stays open for more sends.
        PortChoice port;
        std::vector<x10::UnitCommand> commands;
        bool fromOutside = false;  // a command another program asked for
        // Commands meant for the unit addressed last in its house (a lamp's
        // dims, which need no selection then): should another unit of that
        // house have been addressed since, the other commands go instead.
        std::optional<IfAddressed> ifAddressed;
        std::uint64_t id = 0;  // the submitter's, to find the job again
        // On this thread, once the job is over.
        std::function<void(const JobResult&)> done;
    };

    // As things happen. `sent` and `unitsChanged` are called with the model
    // locked, in the order it changed; `sent` on this thread.
    struct Reports {
        std::function<void(const x10::UnitCommand& command, bool fromOutside, const WireTimes& wire,
                           const UnitModel& units)>
            sent;
        std::function<void(const UnitModel& units)> unitsChanged;
        std::function<void(bool open)> portChanged;
    };

    TransmitterThread(tolvar::controlcm& engine, Reports reports);
    // The job on the wire finishes; jobs still waiting are dropped unheard.
    ~TransmitterThread();
    TransmitterThread(const TransmitterThread&) = delete;
    TransmitterThread& operator=(const TransmitterThread&) = delete;

    void submit(Job job, Lane lane);
    // Takes the jobs waiting in `lane` out of the queue, unsent and unheard.
    std::vector<Job> takeWaiting(Lane lane);
    int waiting(Lane lane) const;

    void setCameras(const CameraSet& cameras, bool rotating);
    // Cameras of the cameras' house that may be on though nothing that went out says so.
    void setMaybeOn(const std::vector<int>& units);
    // A unit's belief from before a restart (unitmodel.h); false when not taken.
    bool adopt(char house, int unit, const UnitBelief& belief);

private:
    void run();
    JobResult execute(Job& job);
    JobResult open(const PortChoice& port);
    JobResult close();
    JobResult send(const Job& job);
    JobResult portFailure(int number, const std::string& description);
    void reportPort(bool open);

    tolvar::controlcm& m_engine;
    Reports m_reports;
    // Touched by this thread only; whether the port is open is the engine's.
    bool m_held = false;
    // Why the held port failed: every job after it hears the same until the
    // port is held anew.
    std::string m_lost;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_steps;
    std::deque<Job> m_requests;
    CameraRule m_rule;
    // What the units are believed to be: the one model, moved as each command goes out.
    UnitModel m_units;
    bool m_stopping = false;
    std::thread m_thread;
};
