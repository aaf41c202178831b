#include "frameowners.h"

#include <algorithm>
#include <limits>

namespace {

int unitIndex(const x10::UnitCode& camera) { return (camera.house - 'A') * 16 + camera.unit; }

// Whether `camera` was there to be taken out.
bool takeOut(std::vector<x10::UnitCode>& cameras, const x10::UnitCode& camera) {
    const auto found = std::find(cameras.begin(), cameras.end(), camera);
    if (found == cameras.end()) return false;
    cameras.erase(found);
    return true;
}

}  // namespace

void FrameOwners::Picture::apply(const Command& command) {
    // A command of its own tells an unsure camera's state; had it been on,
    // its Off ends what may have been a garble.
    const bool wasUnsure = takeOut(unsure, command.camera);
    if (command.on) {
        if (std::find(on.begin(), on.end(), command.camera) == on.end())
            on.push_back(command.camera);
        // Alone, or alone again: an On sent to the camera on restarts its settle.
        if (on.size() == 1) aloneFromNs = command.wire.endNs;
        return;
    }
    const bool wasOn = takeOut(on, command.camera);
    if ((wasOn || wasUnsure) && on.size() == 1) aloneFromNs = command.wire.endNs;
}

FrameOwners::FrameOwners(std::int64_t settleNs)
    : m_settleNs(settleNs), m_forgottenBeforeNs(std::numeric_limits<std::int64_t>::min()) {}

void FrameOwners::setSettle(const x10::UnitCode& camera, std::int64_t settleNs) {
    m_ownSettles[unitIndex(camera)] = settleNs;
}

std::int64_t FrameOwners::settleOf(const x10::UnitCode& camera) const {
    const auto own = m_ownSettles.find(unitIndex(camera));
    return own == m_ownSettles.end() ? m_settleNs : own->second;
}

void FrameOwners::cameraOn(const x10::UnitCode& camera, WireSpan wire) {
    add(Command{wire, camera, true});
}

void FrameOwners::cameraOff(const x10::UnitCode& camera, WireSpan wire) {
    add(Command{wire, camera, false});
}

void FrameOwners::add(const Command& heard) {
    Command command = heard;
    command.wire.endNs = std::max(command.wire.startNs, command.wire.endNs);
    if (command.wire.startNs < m_forgottenBeforeNs) {
        if (std::find(m_forgotten.unsure.begin(), m_forgotten.unsure.end(), command.camera) ==
            m_forgotten.unsure.end())
            m_forgotten.unsure.push_back(command.camera);
        return;
    }
    const auto later = std::upper_bound(
        m_commands.begin(), m_commands.end(), command.wire.startNs,
        [](std::int64_t start, const Command& c) { return start < c.wire.startNs; });
    m_commands.insert(later, command);
}

std::optional<x10::UnitCode> FrameOwners::owner(std::int64_t captureNs) const {
    if (captureNs < m_forgottenBeforeNs) return std::nullopt;
    Picture picture = m_forgotten;
    for (const Command& command : m_commands) {
        if (command.wire.startNs > captureNs) break;
        if (captureNs < command.wire.endNs) return std::nullopt;  // on the wire
        picture.apply(command);
    }
    if (!picture.unsure.empty() || picture.on.size() != 1) return std::nullopt;
    const x10::UnitCode camera = picture.on.front();
    if (captureNs - picture.aloneFromNs < settleOf(camera)) return std::nullopt;
    return camera;
}

void FrameOwners::forgetBefore(std::int64_t ns) {
    // In order, up to the first command still on the wire at `ns`: what
    // stays keeps every command after it.
    auto kept = m_commands.begin();
    while (kept != m_commands.end() && kept->wire.endNs <= ns) m_forgotten.apply(*kept++);
    m_commands.erase(m_commands.begin(), kept);
    m_forgottenBeforeNs = std::max(m_forgottenBeforeNs, ns);
}
