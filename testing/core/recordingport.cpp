#include "recordingport.h"

#include "tolvar/error.h"

namespace fakes {

void RecordingPort::setPortOpen(bool open) {
    maybeFail("setPortOpen");
    for (PortListener* listener : m_listeners) listener->portOpening(open, stamp());
    if (m_keepRecords) {
        const std::lock_guard lock(m_recordMutex);
        m_calls.push_back(std::string("setPortOpen ") + (open ? "true" : "false"));
    }
    m_open = open;
}

std::vector<Pulse> RecordingPort::pulses() const {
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

std::string RecordingPort::pulseLetters() const {
    std::string letters;
    for (const Pulse& p : pulses()) letters += p.line;
    return letters;
}

void RecordingPort::maybeFail(const char* operation) {
    if (m_failures.empty()) return;
    auto it = m_failures.find(operation);
    if (it == m_failures.end()) return;
    if (--it->second.countdown > 0) return;
    const Failure failure = it->second;
    m_failures.erase(it);
    throw tolvar::Error(failure.code, failure.description);
}

void RecordingPort::record(const char* operation, const std::string& value) {
    maybeFail(operation);
    if (!m_keepRecords) return;
    const std::lock_guard lock(m_recordMutex);
    m_calls.push_back(operation + (" " + value));
}

void RecordingPort::line(char name, const char* operation, bool asserted) {
    if (m_holdNext.load()) {
        std::unique_lock lock(m_gateMutex);
        if (m_holdNext) {
            m_holdNext = false;
            m_holding = true;
            m_gate.notify_all();
            m_gate.wait(lock, [this] { return !m_holding; });
        }
    }
    maybeFail(operation);
    const LineEvent event{stamp(), name, asserted, m_open};
    for (PortListener* listener : m_listeners) listener->lineChanging(event);
    if (!m_keepRecords) return;
    const std::lock_guard lock(m_recordMutex);
    m_events.push_back(event);
}

}  // namespace fakes
