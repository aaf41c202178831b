#pragma once

// The pictures every camera has, for whoever serves them (HTTP, MQTT, the
// bus): each camera's latest frame that was its own, the receiver's latest
// whatever it showed, and whether each camera is on. Written by the video's
// own thread, read from the server's connection threads: everything here is
// locked, and a reader may wait for a newer frame without holding anything
// up. A frame's bytes are shared, never copied, however many read it.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "x10/x10.h"

struct JpegFrame {
    std::shared_ptr<const std::string> bytes;
    // When it was captured: CLOCK_MONOTONIC ns, and wall-clock ms since the epoch.
    std::int64_t captureNs = 0;
    std::int64_t wallMs = 0;
    int width = 0;
    int height = 0;
    // Counts the frames put into the store, all cameras and the receiver together.
    std::uint64_t sequence = 0;
};

// Whose frames: a camera's, or the receiver's as it is (every frame, cuts included).
struct FrameSource {
    std::optional<x10::UnitCode> camera;  // none: the receiver
};

struct CameraPictures {
    x10::UnitCode camera;
    bool on = false;
    std::optional<JpegFrame> last;
    long kept = 0;
    long dropped = 0;
};

// Why `camera` has no picture to give yet.
std::string noPictureYet(const x10::UnitCode& camera);

class FrameStore {
public:
    // The cameras that have a stream; a camera dropped from it keeps nothing.
    void setCameras(const std::vector<x10::UnitCode>& cameras);
    bool isCamera(const x10::UnitCode& camera) const;

    // A frame as the receiver showed it, at once.
    void putReceiver(JpegFrame frame);
    // A frame judged to be `camera`'s own (later than the receiver's: a
    // frame's owner is known only once the wire after it has been heard).
    void putCamera(const x10::UnitCode& camera, JpegFrame frame);
    void setOn(const x10::UnitCode& camera, bool on);
    // A frame of `camera` that could not be kept (short, damaged).
    void dropped(const x10::UnitCode& camera);

    std::optional<JpegFrame> latest(const FrameSource& source) const;
    // The first frame of `source` put after `afterSequence`: at once when
    // there is one, otherwise when it comes; none after `timeout`, once
    // `stop` is requested, or once the store is closed.
    std::optional<JpegFrame> waitNewer(const FrameSource& source, std::uint64_t afterSequence,
                                       std::chrono::milliseconds timeout,
                                       std::stop_token stop = {}) const;
    // Wakes every reader for good: the service is ending.
    void close();
    bool closed() const;

    // Every camera, lowest first.
    std::vector<CameraPictures> cameras() const;

private:
    struct Kept {
        bool on = false;
        std::optional<JpegFrame> last;
        long kept = 0;
        long dropped = 0;
    };
    static std::pair<char, int> key(const x10::UnitCode& camera) {
        return {camera.house, camera.unit};
    }

    mutable std::mutex m_mutex;
    mutable std::condition_variable_any m_newFrame;
    std::map<std::pair<char, int>, Kept> m_cameras;
    std::optional<JpegFrame> m_receiver;
    std::uint64_t m_sequence = 0;
    bool m_closed = false;
};
