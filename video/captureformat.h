#pragma once

// The picture format a capture runs with, and the choice of it among what a
// device offers.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct CaptureFormat {
    std::uint32_t pixelFormat = 0;  // V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_UYVY or V4L2_PIX_FMT_MJPEG
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bytesPerLine = 0;  // of a YUYV or UYVY line, the driver's padding included
    std::uint32_t field = 0;         // enum v4l2_field
    // Y'CbCr over 0-255 rather than video's 16-235 (V4L2_QUANTIZATION_FULL_RANGE).
    bool fullRange = false;

    bool operator==(const CaptureFormat&) const = default;
};

// The format to ask for among `offered` (V4L2 fourcc codes): YUYV, else UYVY,
// else MJPEG; nothing when none of them is offered.
std::optional<std::uint32_t> preferredFormat(const std::vector<std::uint32_t>& offered);
bool isTakenFormat(std::uint32_t pixelFormat);
bool isPacked422(std::uint32_t pixelFormat);

// "YUYV", or "0x…" for a code that is not four printable characters.
std::string fourccText(std::uint32_t pixelFormat);
// "GREY, NV12": of a device that offers none of the taken formats.
std::string fourccList(const std::vector<std::uint32_t>& formats);

// Whether the two fields of a frame were taken at different moments, so that
// a still of it combs where anything moved or the picture changed.
bool isInterlaced(std::uint32_t field);
