#include "framejpeg.h"

#include <linux/videodev2.h>
#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The two lines of the captured frame whose average is line `row` of the still.
struct SourceRows {
    std::uint32_t first;
    std::uint32_t second;
};

SourceRows sourceRows(std::uint32_t field, std::uint32_t row, std::uint32_t height) {
    if (!isInterlaced(field) || height < 2) return {row, row};
    if (field == V4L2_FIELD_SEQ_TB || field == V4L2_FIELD_SEQ_BT) {
        // One field after the other in the buffer: line k of each, averaged,
        // for both lines 2k and 2k + 1.
        const std::uint32_t half = height / 2;
        const std::uint32_t line = std::min(row / 2, half - 1);
        return {line, std::min(half + line, height - 1)};
    }
    // Woven: each line with the next, which is of the other field.
    return {row, row + 1 < height ? row + 1 : row - 1};
}

// Video's 16-235 (luma) and 16-240 (chroma) onto the 0-255 of a JPEG.
struct RangeMap {
    std::array<std::uint8_t, 256> luma;
    std::array<std::uint8_t, 256> chroma;
};

RangeMap rangeMap(bool fullRange) {
    RangeMap map{};
    for (int value = 0; value < 256; ++value) {
        const double luma = fullRange ? value : (value - 16) * 255.0 / 219.0;
        const double chroma = fullRange ? value : (value - 128) * 255.0 / 224.0 + 128.0;
        map.luma[static_cast<std::size_t>(value)] =
            static_cast<std::uint8_t>(std::clamp(std::lround(luma), 0L, 255L));
        map.chroma[static_cast<std::size_t>(value)] =
            static_cast<std::uint8_t>(std::clamp(std::lround(chroma), 0L, 255L));
    }
    return map;
}

}  // namespace

FrameJpeg::FrameJpeg() : m_handle(tjInitCompress()) {}

FrameJpeg::~FrameJpeg() {
    if (m_output) tjFree(m_output);
    if (m_handle) tjDestroy(m_handle);
}

std::optional<std::vector<std::uint8_t>> FrameJpeg::encode(const CaptureFormat& format,
                                                           std::span<const std::uint8_t> picture,
                                                           int quality) {
    if (format.pixelFormat == V4L2_PIX_FMT_MJPEG)
        return std::vector<std::uint8_t>(picture.begin(), picture.end());
    if (!m_handle) {
        m_lastError = "TurboJPEG: no compressor";
        return std::nullopt;
    }
    // A line of 4:2:2 holds pixels in pairs.
    const int width = static_cast<int>(format.width & ~1u);
    const int height = static_cast<int>(format.height);
    toPlanes(format, picture);
    const std::size_t lumaSize = std::size_t(width) * std::size_t(height);
    const unsigned char* planes[3] = {m_planes.data(), m_planes.data() + lumaSize,
                                      m_planes.data() + lumaSize + lumaSize / 2};
    const int strides[3] = {width, width / 2, width / 2};
    const unsigned long needed = tjBufSize(width, height, TJSAMP_422);
    if (m_outputSize < needed) {
        if (m_output) tjFree(m_output);
        m_output = tjAlloc(static_cast<int>(needed));
        m_outputSize = m_output ? needed : 0;
    }
    unsigned long size = m_outputSize;
    if (!m_output ||
        tjCompressFromYUVPlanes(m_handle, planes, width, strides, height, TJSAMP_422, &m_output,
                                &size, std::clamp(quality, 1, 100), TJFLAG_NOREALLOC) != 0) {
        m_lastError = std::string("TurboJPEG: ") + tjGetErrorStr2(m_handle);
        return std::nullopt;
    }
    return std::vector<std::uint8_t>(m_output, m_output + size);
}

void FrameJpeg::toPlanes(const CaptureFormat& format, std::span<const std::uint8_t> picture) {
    const std::uint32_t width = format.width & ~1u;
    const std::uint32_t height = format.height;
    const std::size_t lumaSize = std::size_t{width} * height;
    m_planes.resize(lumaSize * 2);
    std::uint8_t* luma = m_planes.data();
    std::uint8_t* blue = luma + lumaSize;
    std::uint8_t* red = blue + lumaSize / 2;
    // Where Y0, Cb, Y1 and Cr are in each four bytes.
    const bool yuyv = format.pixelFormat == V4L2_PIX_FMT_YUYV;
    const std::size_t y0 = yuyv ? 0 : 1, cb = yuyv ? 1 : 0, y1 = yuyv ? 2 : 3, cr = yuyv ? 3 : 2;
    const RangeMap map = rangeMap(format.fullRange);
    for (std::uint32_t row = 0; row < height; ++row) {
        const SourceRows rows = sourceRows(format.field, row, height);
        const std::uint8_t* a = picture.data() + std::size_t{rows.first} * format.bytesPerLine;
        const std::uint8_t* b = picture.data() + std::size_t{rows.second} * format.bytesPerLine;
        const auto mean = [&](std::size_t at) {
            return static_cast<std::uint8_t>((a[at] + b[at] + 1) / 2);
        };
        for (std::uint32_t pair = 0; pair < width / 2; ++pair) {
            const std::size_t at = std::size_t{pair} * 4;
            *luma++ = map.luma[mean(at + y0)];
            *luma++ = map.luma[mean(at + y1)];
            *blue++ = map.chroma[mean(at + cb)];
            *red++ = map.chroma[mean(at + cr)];
        }
    }
}
