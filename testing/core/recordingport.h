#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "portlistener.h"
#include "tolvar/counter.h"
#include "tolvar/devicepathport.h"

namespace fakes {

// One bit as it went out: a line de-asserted for `width` ticks.
struct Pulse {
    char line;
    std::uint64_t start;
    std::uint64_t width;
};

// A serial port that records every call instead of touching hardware, and can
// be told to fail the nth call of an operation. Every fake port of the tests,
// the benchmarks and the demo is this one, with listeners for what differs.
class RecordingPort : public tolvar::DevicePathPort {
public:
    RecordingPort() = default;
    template <typename CounterWithPeek>
    requires requires(const CounterWithPeek& counter) { counter.peek(); }
    explicit RecordingPort(const CounterWithPeek& counter)
        : m_stamp([&counter] { return counter.peek(); }) {}
    // Stamped from a clock of the caller's, such as real time for a benchmark.
    explicit RecordingPort(std::function<std::uint64_t()> stamp) : m_stamp(std::move(stamp)) {}

    // Told of every open, close and line change from now on; it must outlive
    // the port's use.
    void addListener(PortListener& listener) { m_listeners.push_back(&listener); }
    // Whether calls and line changes are kept for calls(), events() and
    // pulses(); off for a run so long that keeping them would grow without end.
    void keepRecords(bool keep) { m_keepRecords = keep; }

    // Makes the `nth` call (from now, 1 = the next) of `operation` throw
    // Error(code, description). Operations are named like the setters:
    // "setCommPort", "setDevicePath", "setSettings", "setInputLen", "setPortOpen",
    // "setDTREnable", "setRTSEnable".
    void failOn(const std::string& operation, int code, const std::string& description,
                int nth = 1) {
        m_failures[operation] = Failure{nth, code, description};
    }

    void setCommPort(std::int16_t port) override {
        record("setCommPort", std::to_string(port));
        m_portNumber = port;
    }
    void setSettings(const std::string& settings) override { record("setSettings", settings); }
    void setInputLen(std::int16_t length) override {
        record("setInputLen", std::to_string(length));
    }
    void setPortOpen(bool open) override;
    bool portOpen() const override { return m_open; }
    void setDevicePath(const std::string& path) override {
        record("setDevicePath", path);
        m_devicePath = path;
    }
    std::string devicePath() const override { return m_devicePath; }
    void setDTREnable(bool enable) override { line('D', "setDTREnable", enable); }
    void setRTSEnable(bool enable) override { line('R', "setRTSEnable", enable); }
    std::int16_t portNumber() const { return m_portNumber; }

    // The next line change blocks until release(), as a write to a real port
    // can: a test holds the transmitter's thread inside a frame, on the wire,
    // while it does something else. waitUntilHeld() returns once the thread
    // is held (false after 5 s).
    void holdNextLineChange() {
        const std::lock_guard lock(m_gateMutex);
        m_holdNext = true;
    }
    bool waitUntilHeld() {
        std::unique_lock lock(m_gateMutex);
        return m_gate.wait_for(lock, std::chrono::seconds(5), [this] { return m_holding; });
    }
    // Whether the thread is held now, for a test that must keep its own
    // event loop turning meanwhile.
    bool held() const {
        const std::lock_guard lock(m_gateMutex);
        return m_holding;
    }
    void release() {
        {
            const std::lock_guard lock(m_gateMutex);
            m_holdNext = false;
            m_holding = false;
        }
        m_gate.notify_all();
    }

    // Every call but the line changes, as "operation value".
    // Copies, taken under a lock: the transmitter's thread may be sending.
    std::vector<std::string> calls() const {
        const std::lock_guard lock(m_recordMutex);
        return m_calls;
    }
    std::vector<LineEvent> events() const {
        const std::lock_guard lock(m_recordMutex);
        return m_events;
    }

    // The bits that went out, in order. Only complete pulses count: a line
    // de-asserted and asserted again.
    std::vector<Pulse> pulses() const;
    // The pulses as a text of D and R, the way a frame is read aloud.
    std::string pulseLetters() const;

private:
    struct Failure {
        int countdown;
        int code;
        std::string description;
    };

    void maybeFail(const char* operation);
    void record(const char* operation, const std::string& value);
    // A line change is the hot path of a long run: nothing armed costs no
    // lock and no lookup.
    void line(char name, const char* operation, bool asserted);
    std::uint64_t stamp() const { return m_stamp ? m_stamp() : 0; }

    mutable std::mutex m_gateMutex;
    std::condition_variable m_gate;
    std::atomic<bool> m_holdNext = false;
    bool m_holding = false;
    std::function<std::uint64_t()> m_stamp;
    std::vector<PortListener*> m_listeners;
    bool m_keepRecords = true;
    std::map<std::string, Failure> m_failures;
    mutable std::mutex m_recordMutex;
    std::vector<std::string> m_calls;
    std::vector<LineEvent> m_events;
    std::int16_t m_portNumber = 0;
    std::string m_devicePath;
    bool m_open = false;
};

}  // namespace fakes
