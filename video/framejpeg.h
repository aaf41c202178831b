#pragma once

// A captured frame as a JPEG still. YUYV and UYVY are encoded by TurboJPEG
// at the caller's quality, 4:2:2 as captured; an interlaced frame has its
// two fields blended first, since the receiver's picture moves, or changes
// camera, between them and a still of both would comb. Video's 16-235 range
// is stretched to the 0-255 a JPEG decoder expects. MJPEG is passed through
// as the device made it.
//
// Not thread-safe: one encoder for each capture thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "captureformat.h"

class FrameJpeg {
public:
    FrameJpeg();
    ~FrameJpeg();
    FrameJpeg(const FrameJpeg&) = delete;
    FrameJpeg& operator=(const FrameJpeg&) = delete;

    // The JPEG of `picture`, a whole frame of `format` (framecheck.h), at
    // `quality` from 1 to 100; nothing when TurboJPEG fails (lastError()).
    std::optional<std::vector<std::uint8_t>> encode(const CaptureFormat& format,
                                                    std::span<const std::uint8_t> picture,
                                                    int quality);
    const std::string& lastError() const { return m_lastError; }

private:
    void toPlanes(const CaptureFormat& format, std::span<const std::uint8_t> picture);

    void* m_handle = nullptr;  // tjhandle
    // Y, then Cb, then Cr, each line of them a line of the picture: kept from
    // frame to frame, as is TurboJPEG's output buffer.
    std::vector<std::uint8_t> m_planes;
    unsigned char* m_output = nullptr;
    unsigned long m_outputSize = 0;
    std::string m_lastError;
};
