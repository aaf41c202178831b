#pragma once

// The thread the video is captured on. It runs a capture session (one
// device, opened by its path), keeps at most so many frames a second by
// capture time, makes each kept frame a JPEG and reports it; any failure
// closes everything and the same path is tried again, after 1 s, then twice
// as long each time up to 30 s, until it is back. Nothing the rotation does
// waits for it: the main thread only constructs it, sets its rate and
// quality and destroys it.
//
// Plain C++. The reports are called on this thread, one at a time; the Qt
// side hands them to the main thread.
//
// Stopping: the thread looks at its stop request between polls (a poll waits
// at most 100 ms) and while it waits to try again, so it ends within about
// that. What cannot be interrupted is a call inside the driver: a bad driver
// can hold an ioctl, or the close, for as long as it likes, and no signal
// frees a thread asleep in the kernel. Destruction waits that out for a
// while (Options::stopGrace), then leaves the thread behind, detached, with
// its own share of the state: it reports nothing more and closes the device
// when the driver lets go.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "capturefailure.h"
#include "capturesession.h"

class V4l2Calls;

// A kept frame, as a JPEG.
struct CapturedJpeg {
    std::int64_t captureNs = 0;  // CLOCK_MONOTONIC, the clock of the wire times
    std::vector<std::uint8_t> jpeg;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct CaptureState {
    enum class Kind {
        Capturing,  // the device is open and streaming
        Waiting,    // for the device: `reason` says why
    };
    Kind kind = Kind::Waiting;
    CaptureFailure reason;

    bool operator==(const CaptureState&) const = default;
};

class CaptureThread {
public:
    struct Options {
        CaptureSession::Request device;
        int fps = 5;  // frames kept each second of capture time; 0 keeps all
        int quality = 80;
        std::chrono::milliseconds firstRetry{1000};
        std::chrono::milliseconds longestRetry{30000};
        // A device that streams but gives no whole frame for this long is
        // stuck, and is closed and opened anew.
        std::chrono::milliseconds silentAfter{10000};
        // How long destruction waits for a thread held inside the driver.
        std::chrono::milliseconds stopGrace{2000};
    };

    // Called on the capture thread with its lock held: a report hands its
    // news on and returns, and never destroys the thread it is called on.
    struct Reports {
        std::function<void(CapturedJpeg frame)> frame;
        // Each change: capturing, or waiting with a reason other than the last.
        std::function<void(const CaptureState& state)> state;
        // A frame dropped short, damaged or unencodable, by its capture time.
        std::function<void(std::int64_t captureNs)> dropped;
    };

    // Starts capturing at once. The calls are shared with the thread, which
    // may outlive this object inside a driver that does not let go.
    CaptureThread(std::shared_ptr<V4l2Calls> calls, Options options, Reports reports);
    // Returns within about 100 ms, or Options::stopGrace inside a stuck driver;
    // no report is running or comes once it has returned.
    ~CaptureThread();
    CaptureThread(const CaptureThread&) = delete;
    CaptureThread& operator=(const CaptureThread&) = delete;

    void setFps(int fps);
    void setQuality(int quality);
    // Frames dropped short, damaged or unencodable since the start.
    std::uint64_t dropped() const;

private:
    struct Shared;
    class Loop;

    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};
