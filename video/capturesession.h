#pragma once

// One run of a capture device, from opening it to closing it: the checks that
// it is a video capture device that streams, the choice of its format, four
// buffers mapped from the driver, and the frames as they are dequeued, each
// with the moment it was captured. Plain C++ on the V4L2 calls (v4l2calls.h);
// the capture thread (capturethread.h) runs one session after another.
//
// Not thread-safe: one thread opens, reads and closes a session.

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "capturefailure.h"
#include "captureformat.h"

class V4l2Calls;

class CaptureSession {
public:
    struct Request {
        // Opened anew each time, so a /dev/v4l/by-id/ link finds the same
        // stick under whatever /dev/videoN it has since it came back.
        std::string path;
        // The size to ask for; 0 and 0 keep the size the device has now. The
        // driver may give another: format() tells.
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };

    struct Frame {
        std::int64_t captureNs = 0;  // CLOCK_MONOTONIC
        // In the driver's buffer: valid until the next call of next() or close().
        std::span<const std::uint8_t> bytes;
    };

    struct Step {
        enum class Kind {
            Frame,    // a whole frame
            Nothing,  // none came in time (a short or damaged one was dropped)
            Failed,   // the device failed: close the session
        };
        Kind kind = Kind::Nothing;
        Frame frame;
        CaptureFailure failure;
        // When the frames dropped on the way to this step were captured: a
        // camera's count of damaged frames needs to know whose they were.
        std::vector<std::int64_t> droppedNs;
    };

    static constexpr std::uint32_t kBuffers = 4;

    explicit CaptureSession(V4l2Calls& calls);
    ~CaptureSession();
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    // Opens the device and starts it streaming; a failure leaves it closed.
    std::optional<CaptureFailure> open(const Request& request);
    // The next whole frame, waiting up to `timeoutMs` for one. The frame
    // handed out before goes back to the driver first.
    Step next(int timeoutMs);
    // Stops the stream, unmaps the buffers and closes the device.
    void close();

    bool isOpen() const { return m_fd >= 0; }
    const CaptureFormat& format() const { return m_format; }
    // Frames dropped short or damaged since the session opened.
    std::uint64_t dropped() const { return m_dropped; }

private:
    struct Buffer {
        void* start = nullptr;
        std::size_t length = 0;
    };

    std::optional<CaptureFailure> checkNode(const struct stat& status) const;
    std::optional<CaptureFailure> checkDevice();
    std::optional<CaptureFailure> chooseFormat(std::uint32_t width, std::uint32_t height);
    std::optional<CaptureFailure> startStreaming();
    std::optional<CaptureFailure> giveBack(std::uint32_t index);
    Step dequeue(short revents);
    int control(unsigned long request, void* argument);
    CaptureFailure failure(const std::string& step, int error) const;

    V4l2Calls& m_calls;
    std::string m_path;
    int m_fd = -1;
    CaptureFormat m_format;
    std::vector<Buffer> m_buffers;
    std::optional<std::uint32_t> m_handedOut;
    bool m_streaming = false;
    std::uint64_t m_dropped = 0;
};
