#pragma once

// Whose picture a frame of the one receiver is. A frame captured at t
// belongs to camera N when N is the one camera on at t, and its picture has
// settled: N's latest On ended at least N's settle before t, and no Off of N
// had begun by t. Every other frame belongs to no camera: none on, inside
// the settle, between two cameras, while any camera's On or Off is on the
// wire, or two cameras on at once (a garbled picture; the one left on
// settles again from the Off that ended the garble). Why a camera came on
// (rotation, alert, show, next, another program) makes no difference.
//
// Commands are placed by their wire times, not by the order they are heard
// in. Plain C++: the capture's thread asks it, fed from RotationEvent's
// CameraOn and CameraOff.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "wirespan.h"
#include "x10/x10.h"

class FrameOwners {
public:
    // The events reach us after their command ended (a camera's On or Off is
    // about 640 ms on the wire), then a queued hop: a frame can be judged only
    // once every command that began before its capture has been heard. Frames
    // captured before judgeableBefore(now) are judged; later ones wait.
    static constexpr std::int64_t kHeardWithinNs = 1'000'000'000;
    static constexpr std::int64_t judgeableBefore(std::int64_t nowNs) {
        return nowNs - kHeardWithinNs;
    }

    // The settle of every camera without one of its own; from 0.
    explicit FrameOwners(std::int64_t settleNs);
    void setSettle(const x10::UnitCode& camera, std::int64_t settleNs);

    void cameraOn(const x10::UnitCode& camera, WireSpan wire);
    void cameraOff(const x10::UnitCode& camera, WireSpan wire);

    // The camera whose picture a frame captured at `captureNs` is; none for
    // a frame captured before what was forgotten.
    std::optional<x10::UnitCode> owner(std::int64_t captureNs) const;

    // Folds the commands that ended by `ns` into what the receiver showed
    // then, so that months of commands take no more memory than a minute's.
    // Frames captured before `ns` are no longer judged. A command heard later
    // that began before `ns` cannot be placed among those forgotten: its
    // camera is unsure (maybe on, maybe off, so no frame is any camera's)
    // until a command of its own that can be placed is heard.
    void forgetBefore(std::int64_t ns);
    // The commands not folded yet.
    std::size_t remembered() const { return m_commands.size(); }

private:
    struct Command {
        WireSpan wire;
        x10::UnitCode camera;
        bool on = false;
    };
    // What the receiver shows after the commands applied so far.
    struct Picture {
        std::vector<x10::UnitCode> on;
        std::vector<x10::UnitCode> unsure;
        // The end of the command after which on.front() alone was on.
        std::int64_t aloneFromNs = 0;
        void apply(const Command& command);
    };

    void add(const Command& command);
    std::int64_t settleOf(const x10::UnitCode& camera) const;

    std::int64_t m_settleNs;
    std::map<int, std::int64_t> m_ownSettles;  // by unitIndex()
    Picture m_forgotten;
    std::vector<Command> m_commands;  // by start, then as heard
    std::int64_t m_forgottenBeforeNs;
};
