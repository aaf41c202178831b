#pragma once

// Whether a captured frame is whole. A capture stick hands over short frames
// (a USB transfer lost, the signal changed mid-frame) and broken MJPEG; they
// are dropped here, never encoded nor passed on.

#include <cstdint>
#include <optional>
#include <span>

#include "captureformat.h"

// The bytes of a dequeued buffer that are the picture, or nothing when the
// frame is short or damaged: a YUYV or UYVY frame that ends before its last
// line does, an MJPEG that does not begin with its start marker (SOI) and end
// with its end marker (EOI). The zeros some drivers pad an MJPEG with after
// its end marker are left out.
std::optional<std::span<const std::uint8_t>> wholePicture(const CaptureFormat& format,
                                                          std::span<const std::uint8_t> bytes);
