#include "framestore.h"

std::string noPictureYet(const x10::UnitCode& camera) {
    return camera.text() +
           " has no picture yet: it has not been on long enough since the video "
           "started.";
}

void FrameStore::setCameras(const std::vector<x10::UnitCode>& cameras) {
    const std::lock_guard lock(m_mutex);
    std::map<std::pair<char, int>, Kept> kept;
    for (const x10::UnitCode& camera : cameras) {
        const auto known = m_cameras.find(key(camera));
        kept[key(camera)] = known == m_cameras.end() ? Kept{} : known->second;
    }
    m_cameras = std::move(kept);
}

bool FrameStore::isCamera(const x10::UnitCode& camera) const {
    const std::lock_guard lock(m_mutex);
    return m_cameras.count(key(camera)) != 0;
}

void FrameStore::putReceiver(JpegFrame frame) {
    {
        const std::lock_guard lock(m_mutex);
        if (m_closed) return;
        frame.sequence = ++m_sequence;
        m_receiver = std::move(frame);
    }
    m_newFrame.notify_all();
}

void FrameStore::putCamera(const x10::UnitCode& camera, JpegFrame frame) {
    {
        const std::lock_guard lock(m_mutex);
        const auto kept = m_cameras.find(key(camera));
        if (m_closed || kept == m_cameras.end()) return;
        frame.sequence = ++m_sequence;
        kept->second.last = std::move(frame);
        ++kept->second.kept;
    }
    m_newFrame.notify_all();
}

void FrameStore::setOn(const x10::UnitCode& camera, bool on) {
    const std::lock_guard lock(m_mutex);
    if (const auto kept = m_cameras.find(key(camera)); kept != m_cameras.end())
        kept->second.on = on;
}

void FrameStore::dropped(const x10::UnitCode& camera) {
    const std::lock_guard lock(m_mutex);
    if (const auto kept = m_cameras.find(key(camera)); kept != m_cameras.end())
        ++kept->second.dropped;
}

std::optional<JpegFrame> FrameStore::latest(const FrameSource& source) const {
    const std::lock_guard lock(m_mutex);
    if (!source.camera) return m_receiver;
    const auto kept = m_cameras.find(key(*source.camera));
    return kept == m_cameras.end() ? std::nullopt : kept->second.last;
}

std::optional<JpegFrame> FrameStore::waitNewer(const FrameSource& source,
                                               std::uint64_t afterSequence,
                                               std::chrono::milliseconds timeout,
                                               std::stop_token stop) const {
    std::unique_lock lock(m_mutex);
    std::optional<JpegFrame> found;
    const auto newer = [&] {
        if (m_closed) return true;
        const std::optional<JpegFrame>* last = &m_receiver;
        if (source.camera) {
            const auto kept = m_cameras.find(key(*source.camera));
            if (kept == m_cameras.end()) return false;
            last = &kept->second.last;
        }
        if (*last && (*last)->sequence > afterSequence) found = **last;
        return found.has_value();
    };
    m_newFrame.wait_for(lock, stop, timeout, newer);
    return m_closed ? std::nullopt : found;
}

void FrameStore::close() {
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_newFrame.notify_all();
}

bool FrameStore::closed() const {
    const std::lock_guard lock(m_mutex);
    return m_closed;
}

std::vector<CameraPictures> FrameStore::cameras() const {
    const std::lock_guard lock(m_mutex);
    std::vector<CameraPictures> all;
    for (const auto& [code, kept] : m_cameras)
        all.push_back(
            {x10::UnitCode{code.first, code.second}, kept.on, kept.last, kept.kept, kept.dropped});
    return all;
}
