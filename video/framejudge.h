#pragma once

// Between the capture and the pictures served: every frame goes to the
// receiver's pictures at once, and waits until its owner can be known (the
// wire after it heard, frameowners.h) to go to that camera's, or nowhere.
// The capture's thread hands frames in; the main thread hands in the
// cameras' commands as the rotation tells them; both lock. Plain C++.

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "frameowners.h"
#include "framestore.h"

class FrameJudge {
public:
    // `cameraFrame` hears each frame judged a camera's, on the thread that
    // judged it, after the store has it.
    FrameJudge(FrameStore& store, FrameOwners owners,
               std::function<void(const x10::UnitCode&, const JpegFrame&)> cameraFrame = {});

    void cameraOn(const x10::UnitCode& camera, WireSpan wire);
    void cameraOff(const x10::UnitCode& camera, WireSpan wire);

    // A frame as captured: the receiver's now, a camera's once judged.
    void frame(JpegFrame frame, std::int64_t nowNs);
    // A frame captured at `captureNs` that could not be kept: counted
    // against the camera it would have been, once judged.
    void dropped(std::int64_t captureNs, std::int64_t nowNs);
    // Judges the frames whose wire has been heard by `nowNs` (frame() does
    // too; this is for when no frame comes to move it on).
    void judge(std::int64_t nowNs);
    std::size_t waiting() const;

private:
    FrameStore& m_store;
    std::function<void(const x10::UnitCode&, const JpegFrame&)> m_cameraFrame;
    mutable std::mutex m_mutex;
    FrameOwners m_owners;
    std::deque<JpegFrame> m_waiting;            // by capture time
    std::deque<std::int64_t> m_droppedWaiting;  // by capture time
};
