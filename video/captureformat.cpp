#include "captureformat.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

constexpr std::array kTaken{V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_UYVY, V4L2_PIX_FMT_MJPEG};

}  // namespace

std::optional<std::uint32_t> preferredFormat(const std::vector<std::uint32_t>& offered) {
    for (const std::uint32_t format : kTaken)
        if (std::find(offered.begin(), offered.end(), format) != offered.end()) return format;
    return std::nullopt;
}

bool isTakenFormat(std::uint32_t pixelFormat) {
    return std::find(kTaken.begin(), kTaken.end(), pixelFormat) != kTaken.end();
}

bool isPacked422(std::uint32_t pixelFormat) {
    return pixelFormat == V4L2_PIX_FMT_YUYV || pixelFormat == V4L2_PIX_FMT_UYVY;
}

std::string fourccText(std::uint32_t pixelFormat) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((pixelFormat >> (8 * i)) & 0xff);
        if (c < 0x20 || c > 0x7e) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08x", pixelFormat);
            return hex;
        }
        text += c;
    }
    // Codes shorter than four letters are padded with spaces ("GREY", "Y16 ").
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string fourccList(const std::vector<std::uint32_t>& formats) {
    std::string text;
    for (const std::uint32_t format : formats) {
        if (!text.empty()) text += ", ";
        text += fourccText(format);
    }
    return text.empty() ? "no format at all" : text;
}

bool isInterlaced(std::uint32_t field) {
    switch (field) {
        case V4L2_FIELD_INTERLACED:
        case V4L2_FIELD_INTERLACED_TB:
        case V4L2_FIELD_INTERLACED_BT:
        case V4L2_FIELD_SEQ_TB:
        case V4L2_FIELD_SEQ_BT:
            return true;
        default:
            // V4L2_FIELD_NONE is progressive; TOP, BOTTOM and ALTERNATE carry
            // one field a buffer, a picture of half the height with no comb.
            return false;
    }
}
