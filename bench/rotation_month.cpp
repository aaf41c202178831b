// A month of rotation, compressed: the service's rotation driven through
// many steps on a port that decodes every frame, a counter that steps instead
// of waiting and a clock moved by hand, with dwell, skip, pause, next and
// adapter losses mixed in. Every command must be the one expected, in order,
// and memory must not grow: neither what the program holds from malloc nor
// its resident size. Prints its figures; exits 1 on the first wrong command.
//
//   rotation_month [steps] [--emulated]     (default 100000)
//
// Under qemu-user (--emulated) the resident size is the emulator's, which
// grows with the code it has translated as new paths run; the heap is the
// program's own, and only the heap is judged there.

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <set>
#include <string>

#include "manualclock.h"
#include "recordingport.h"
#include "rotationservice.h"
#include "tolvar/controlcm.h"
#include "tolvar/error.h"
#include "wire/decoder.h"

namespace {

constexpr int kFirst = 1;
constexpr int kLast = 6;

long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// How often this thread has slept so far: in its event loop waiting for the
// transmitter's thread, or on a lock. Each sleep ends in a wake-up by the
// kernel, on two cores a good part of a step's time: the figure says whether
// the real time went there.
long sleepsOfThisThread() {
    struct rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// What the program holds from malloc now, mapped blocks included.
long heapKiB() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long>((info.uordblks + info.hblkhd) / 1024);
}

// Steps a pulse's length on every read and jumps through a sleep; records
// nothing, unlike the tests' counter, so that memory stays flat.
class SteppingCounter : public tolvar::Counter {
public:
    std::uint64_t now() override { return m_value += 625; }
    void sleepUntil(std::uint64_t tick) override { m_value = std::max(m_value, tick); }

private:
    std::uint64_t m_value = 0;
};

// Reads the pulses back into commands as they go out and checks each against
// what is expected next; the port keeps nothing, so its memory stays flat.
class DecodingPort : public fakes::RecordingPort, private fakes::PortListener {
public:
    std::deque<std::string> expected;
    long commands = 0;
    long wrong = 0;
    bool failNextPulse = false;

    DecodingPort() {
        keepRecords(false);
        addListener(*this);
    }

private:
    // A frame cut off by a failure is never finished.
    void portOpening(bool, std::uint64_t) override { m_decoder.cut(); }
    void lineChanging(const fakes::LineEvent& event) override {
        if (!event.portOpen) return;
        if (failNextPulse && !event.asserted) {
            failNextPulse = false;
            throw tolvar::Error(EIO, "/dev/ttyUSB0: Input/output error");
        }
        // Edges are numbered, not timed: the counter steps on every read.
        m_decoder.lineChanged(++m_edges, event.line == 'D' ? wire::Line::Dtr : wire::Line::Rts,
                              event.asserted);
    }
    void check(const wire::Send& send) {
        if (!send.whole()) return;  // cut off by a loss; it is sent again whole
        const auto decoded = send.command();
        std::string command = send.frameText();
        if (decoded && (decoded->kind == wire::Command::Kind::On ||
                        decoded->kind == wire::Command::Kind::Off)) {
            command = (decoded->kind == wire::Command::Kind::On ? "On " : "Off ") +
                      std::to_string(decoded->unit);
        }
        ++commands;
        if (expected.empty() || expected.front() != command) {
            if (wrong++ == 0) {
                std::printf("command %ld: sent %s, expected %s\n", commands, command.c_str(),
                            expected.empty() ? "nothing" : expected.front().c_str());
            }
        }
        if (!expected.empty()) expected.pop_front();
    }

    std::uint64_t m_edges = 0;
    wire::Decoder m_decoder{[this](const wire::Send& send) { check(send); }};
};

// What the rotation must do, worked out on its own: the camera on is switched
// off, then the next one not skipped is switched on.
struct Model {
    std::set<int> skipped;
    int on = 0;  // the camera on; 0 before the first switch-on

    int nextAfter(int unit) const {
        for (int i = 1; i <= kLast - kFirst + 1; ++i) {
            const int candidate = (unit - kFirst + i) % (kLast - kFirst + 1) + kFirst;
            if (!skipped.count(candidate)) return candidate;
        }
        return 0;
    }
    std::string off() const {
        // Before the first switch-on, the camera before the first: the last one not skipped.
        int unit = on;
        if (unit == 0) {
            unit = kLast;
            while (skipped.count(unit)) --unit;
        }
        return "Off " + std::to_string(unit);
    }
    std::string switchOn() {
        on = nextAfter(on == 0 ? kFirst - 1 : on);
        return "On " + std::to_string(on);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    long steps = 100000;
    bool emulated = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--emulated") {
            emulated = true;
        } else {
            steps = std::max(1000L, std::atol(argv[i]));
        }
    }

    DecodingPort port;
    SteppingCounter counter;
    tolvar::controlcm engine(port, counter);
    QFile nowhere(QStringLiteral("/dev/null"));
    nowhere.open(QIODevice::WriteOnly);
    QTextStream log(&nowhere);

    ServiceConfig config;
    config.portNumber = 1;
    config.intervalMs = 5000;
    config.houseCode = QStringLiteral("A");
    config.startText = QString::number(kFirst);
    config.endText = QString::number(kLast);
    // The month's model starts from the designed first switch-off.
    config.firstStepAtOnce = false;
    config.camerasMayBeOn = false;
    bool adapterPresent = true;
    PortLookup lookup{[&](const QString& device) {
                          if (!adapterPresent)
                              throw tolvar::Error(ENOENT, device.toStdString() + ": gone");
                          return 1;
                      },
                      // Only a name for the log: the engine drives the decoding port.
                      [](int) { return QStringLiteral("/dev/ttyUSB0"); },
                      {}};
    fakes::ManualClock clock;
    RotationService service(config, engine, log, lookup, clock);
    RotationController& rotation = service.rotation();
    Transmitter& transmitter = service.transmitter();
    Model model;
    QString startFailure = QStringLiteral("unheard");
    service.start([&](const QString& why) { startFailure = why; });
    if (!fakes::settle(transmitter) || !startFailure.isEmpty()) return 1;
    // Rings an alarm and lets its command go out.
    auto ring = [&](const char* alarm) {
        clock.ring(QLatin1String(alarm));
        return fakes::settle(transmitter);
    };

    long pauses = 0, nexts = 0, losses = 0, skipChanges = 0, dwellChanges = 0, retries = 0;
    long baselineKiB = 0;
    long baselineHeapKiB = 0;
    const long sleepsBefore = sleepsOfThisThread();
    const auto started = std::chrono::steady_clock::now();
    for (long step = 1; step <= steps; ++step) {
        const bool offPending = clock.isActive("Timer1");
        if (step % 97 == 0 && offPending) {
            rotation.pause();
            rotation.resume();
            ++pauses;
        }
        if (step % 10007 == 0) {
            port.failNextPulse = true;  // the adapter drops off in the middle of a frame
            adapterPresent = false;
            ++losses;
        }
        if (offPending) {
            port.expected.push_back(model.off());
            if (step % 101 == 0) {
                rotation.next();
                fakes::settle(transmitter);
                ++nexts;
            } else {
                ring("Timer1");
            }
        } else if (clock.isActive("Timer3")) {
            Model after = model;
            port.expected.push_back(after.switchOn());
            ring("Timer3");
            if (rotation.state() == RotationController::State::Running) {
                model = after;
                const int want = rotation.dwell().count(model.on)
                                     ? static_cast<int>(rotation.dwell().at(model.on) * 1000)
                                     : config.intervalMs;
                if (clock.dueIn("Timer1") != want) {
                    std::printf("step %ld: unit %d got %lld ms, expected %d\n", step, model.on,
                                static_cast<long long>(clock.dueIn("Timer1")), want);
                    return 1;
                }
            }
        } else if (rotation.state() == RotationController::State::Waiting) {
            // Two tries find nothing, the third finds the adapter back.
            ring("retry");
            ring("retry");
            adapterPresent = true;
            ring("retry");
            retries += 3;
            if (rotation.state() != RotationController::State::Running) {
                std::printf("step %ld: the rotation did not come back\n", step);
                return 1;
            }
            // The step that failed was sent again; after a switch-on the model moves on with it.
            if (!clock.isActive("Timer3") && model.on != rotation.currentUnit()) {
                model.switchOn();
            }
        } else {
            std::printf("step %ld: nothing pending in state %s\n", step,
                        qPrintable(rotation.stateName()));
            return 1;
        }
        // Changes of skip and dwell while no camera is on.
        if (step % 1009 == 0 && clock.isActive("Timer3")) {
            const int unit = static_cast<int>(step / 1009 % (kLast - kFirst + 1)) + kFirst;
            const bool skip = !model.skipped.count(unit) && model.skipped.size() < 3;
            rotation.setSkipped(unit, skip);
            if (skip) {
                model.skipped.insert(unit);
            } else {
                model.skipped.erase(unit);
            }
            ++skipChanges;
        }
        if (step % 503 == 0) {
            const int unit = static_cast<int>(step % (kLast - kFirst + 1)) + kFirst;
            rotation.setDwell(unit, rotation.dwell().count(unit) ? 0 : 2 + unit);
            ++dwellChanges;
        }
        if (port.wrong) break;
        if (step == 1000) {
            baselineKiB = residentKiB();
            baselineHeapKiB = heapKiB();
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const long sleeps = sleepsOfThisThread() - sleepsBefore;
    const long endKiB = residentKiB();
    const long endHeapKiB = heapKiB();

    std::printf("steps %ld, commands checked %ld, wrong %ld, still expected %zu\n", steps,
                port.commands, port.wrong, port.expected.size());
    std::printf(
        "mixed in: %ld pause/resume, %ld next, %ld skip changes, %ld dwell changes, "
        "%ld adapter losses (%ld retries)\n",
        pauses, nexts, skipChanges, dwellChanges, losses, retries);
    std::printf("heap after 1,000 steps %ld KiB, at the end %ld KiB, growth %ld KiB (limit 256)\n",
                baselineHeapKiB, endHeapKiB, endHeapKiB - baselineHeapKiB);
    std::printf("RSS after 1,000 steps %ld KiB, at the end %ld KiB, growth %ld KiB (%s)\n",
                baselineKiB, endKiB, endKiB - baselineKiB,
                emulated ? "the emulator's, not judged" : "limit 1024");
    std::printf("%.2f s of real time for %.1f days of 5-second cameras\n", seconds,
                static_cast<double>(steps) / 2 * 5.5 / 86400);
    std::printf("the main thread slept %ld times, %.2f a step\n", sleeps,
                static_cast<double>(sleeps) / static_cast<double>(steps));
    const bool memoryKept =
        endHeapKiB - baselineHeapKiB <= 256 && (emulated || endKiB - baselineKiB <= 1024);
    const bool ok = port.wrong == 0 && port.expected.empty() && memoryKept;
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
