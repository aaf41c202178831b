#pragma once

// What the server serves of the video (framestore.h):
//   /camera/A3.jpg     A3's latest picture of its own (503 until it has one)
//   /camera/A3.mjpeg   A3's pictures as they come while it is on, and while
//                      it is off its last again every `keepalive`, so that a
//                      recorder's stream never dries up
//   /receiver.mjpeg    the receiver as it is: every frame, cuts included
//   /cameras.json      per camera: on or not, its last picture's time and
//                      age, frames kept and dropped
// Each part of a stream carries its frame's capture time (X-Timestamp,
// CLOCK_MONOTONIC seconds to the microsecond). Anything else, and a unit
// that is no camera, is 404.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "framestore.h"
#include "httpserver.h"

class CameraPaths {
public:
    CameraPaths(const FrameStore& store, std::chrono::milliseconds keepalive,
                std::function<std::int64_t()> wallMs);

    HttpResponse answer(const HttpRequest& request) const;

    // The boundary between a stream's pictures.
    static constexpr const char* kBoundary = "rotavueframe";
    // One picture as a part of a stream, with its capture time.
    static std::string part(const JpegFrame& frame);

private:
    HttpResponse picture(const x10::UnitCode& camera) const;
    HttpResponse stream(const FrameSource& source) const;
    HttpResponse list() const;

    const FrameStore& m_store;
    std::chrono::milliseconds m_keepalive;
    std::function<std::int64_t()> m_wallMs;
};
