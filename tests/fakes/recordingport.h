#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tolvar/counter.h"
#include "tolvar/devicepathport.h"
#include "tolvar/error.h"

namespace fakes {

// One change of a control line, stamped from the counter the port shares with
// the code under test (without reading it, so stamping costs no counter ticks).
struct LineEvent {
    std::uint64_t tick;
    char line;  // 'D' for DTR, 'R' for RTS
    bool asserted;
    bool portOpen;  // false: the change reached no device
};

// One bit as it went out: a line de-asserted for `width` ticks.
struct Pulse {
    char line;
    std::uint64_t start;
    std::uint64_t width;
};

// A serial port that records every call instead of touching hardware, and can
// be told to fail the nth call of an operation.
class RecordingPort : public tolvar::DevicePathPort {
public:
    RecordingPort() = default;
    template <typename CounterWithPeek>
    explicit RecordingPort(const CounterWithPeek& counter)
        : m_stamp([&counter] { return counter.peek(); }) {}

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
    void setPortOpen(bool open) override {
        record("setPortOpen", open ? "true" : "false");
        m_open = open;
    }
    bool portOpen() const override { return m_open; }
    void setDevicePath(const std::string& path) override {
        record("setDevicePath", path);
        m_devicePath = path;
    }
    std::string devicePath() const override { return m_devicePath; }
    void setDTREnable(bool enable) override { line('D', "setDTREnable", enable); }
    void setRTSEnable(bool enable) override { line('R', "setRTSEnable", enable); }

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
    std::int16_t portNumber() const { return m_portNumber; }

    // The bits that went out, in order. Only complete pulses count: a line
    // de-asserted and asserted again.
    std::vector<Pulse> pulses() const {
        std::vector<Pulse> result;
        std::map<char, std::uint64_t> downSince;
        for (const LineEvent& e : events()) {
            if (!e.asserted) {
                downSince[e.line] = e.tick;
            } else if (auto it = downSince.find(e.line); it != downSince.end()) {
                result.push_back(Pulse{e.line, it->second, e.tick - it->second});
                downSince.erase(it);
            }
        }
        return result;
    }

    // The pulses as a text of D and R, the way a frame is read aloud.
    std::string pulseLetters() const {
        std::string letters;
        for (const Pulse& p : pulses()) letters += p.line;
        return letters;
    }

private:
    struct Failure {
        int countdown;
        int code;
        std::string description;
    };

    void maybeFail(const std::string& operation) {
        auto it = m_failures.find(operation);
        if (it == m_failures.end()) return;
        if (--it->second.countdown > 0) return;
        const Failure failure = it->second;
        m_failures.erase(it);
        throw tolvar::Error(failure.code, failure.description);
    }

    void record(const std::string& operation, const std::string& value) {
        maybeFail(operation);
        const std::lock_guard lock(m_recordMutex);
        m_calls.push_back(operation + " " + value);
    }

    void line(char name, const std::string& operation, bool asserted) {
        {
            std::unique_lock lock(m_gateMutex);
            if (m_holdNext) {
                m_holdNext = false;
                m_holding = true;
                m_gate.notify_all();
                m_gate.wait(lock, [this] { return !m_holding; });
            }
        }
        maybeFail(operation);
        const std::lock_guard lock(m_recordMutex);
        m_events.push_back(LineEvent{m_stamp ? m_stamp() : 0, name, asserted, m_open});
    }

    mutable std::mutex m_gateMutex;
    std::condition_variable m_gate;
    bool m_holdNext = false;
    bool m_holding = false;
    std::function<std::uint64_t()> m_stamp;
    std::map<std::string, Failure> m_failures;
    mutable std::mutex m_recordMutex;
    std::vector<std::string> m_calls;
    std::vector<LineEvent> m_events;
    std::int16_t m_portNumber = 0;
    std::string m_devicePath;
    bool m_open = false;
};

}  // namespace fakes
