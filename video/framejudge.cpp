#include "framejudge.h"

#include <iterator>
#include <utility>
#include <vector>

FrameJudge::FrameJudge(FrameStore& store, FrameOwners owners,
                       std::function<void(const x10::UnitCode&, const JpegFrame&)> cameraFrame)
    : m_store(store), m_cameraFrame(std::move(cameraFrame)), m_owners(std::move(owners)) {}

void FrameJudge::cameraOn(const x10::UnitCode& camera, WireSpan wire) {
    const std::lock_guard lock(m_mutex);
    m_owners.cameraOn(camera, wire);
}

void FrameJudge::cameraOff(const x10::UnitCode& camera, WireSpan wire) {
    const std::lock_guard lock(m_mutex);
    m_owners.cameraOff(camera, wire);
}

void FrameJudge::frame(JpegFrame frame, std::int64_t nowNs) {
    m_store.putReceiver(frame);
    {
        const std::lock_guard lock(m_mutex);
        // A frame stamped after one already waiting (a device's clock is
        // its own) waits in its place.
        auto at = m_waiting.end();
        while (at != m_waiting.begin() && std::prev(at)->captureNs > frame.captureNs) --at;
        m_waiting.insert(at, std::move(frame));
    }
    judge(nowNs);
}

void FrameJudge::dropped(std::int64_t captureNs, std::int64_t nowNs) {
    {
        const std::lock_guard lock(m_mutex);
        auto at = m_droppedWaiting.end();
        while (at != m_droppedWaiting.begin() && *std::prev(at) > captureNs) --at;
        m_droppedWaiting.insert(at, captureNs);
    }
    judge(nowNs);
}

void FrameJudge::judge(std::int64_t nowNs) {
    const std::int64_t before = FrameOwners::judgeableBefore(nowNs);
    std::vector<std::pair<x10::UnitCode, JpegFrame>> judged;
    std::vector<x10::UnitCode> droppedBy;
    {
        const std::lock_guard lock(m_mutex);
        while (!m_waiting.empty() && m_waiting.front().captureNs < before) {
            if (const auto owner = m_owners.owner(m_waiting.front().captureNs))
                judged.emplace_back(*owner, std::move(m_waiting.front()));
            m_waiting.pop_front();
        }
        while (!m_droppedWaiting.empty() && m_droppedWaiting.front() < before) {
            if (const auto owner = m_owners.owner(m_droppedWaiting.front()))
                droppedBy.push_back(*owner);
            m_droppedWaiting.pop_front();
        }
        // Every frame captured before it is judged: what only they needed goes.
        m_owners.forgetBefore(before);
    }
    // Outside the lock: the store and whoever listens take their own.
    for (const x10::UnitCode& camera : droppedBy) m_store.dropped(camera);
    for (auto& [camera, frame] : judged) {
        m_store.putCamera(camera, frame);
        if (m_cameraFrame) m_cameraFrame(camera, frame);
    }
}

std::size_t FrameJudge::waiting() const {
    const std::lock_guard lock(m_mutex);
    return m_waiting.size();
}
