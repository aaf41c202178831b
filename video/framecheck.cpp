#include "framecheck.h"

#include <linux/videodev2.h>

std::optional<std::span<const std::uint8_t>> wholePicture(const CaptureFormat& format,
                                                          std::span<const std::uint8_t> bytes) {
    if (isPacked422(format.pixelFormat)) {
        if (format.width == 0 || format.height == 0) return std::nullopt;
        const std::size_t needed =
            std::size_t{format.bytesPerLine} * (format.height - 1) + std::size_t{format.width} * 2;
        if (bytes.size() < needed) return std::nullopt;
        return bytes;
    }
    if (format.pixelFormat != V4L2_PIX_FMT_MJPEG) return std::nullopt;
    std::size_t end = bytes.size();
    while (end > 0 && bytes[end - 1] == 0) --end;
    if (end < 4) return std::nullopt;
    if (bytes[0] != 0xff || bytes[1] != 0xd8) return std::nullopt;
    if (bytes[end - 2] != 0xff || bytes[end - 1] != 0xd9) return std::nullopt;
    return bytes.first(end);
}
