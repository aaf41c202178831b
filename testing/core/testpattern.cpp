#include "testpattern.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace fakes {

namespace {

// Digits of 3 × 5 blocks, a row of three bits each, the top row first.
constexpr std::array<std::array<std::uint8_t, 5>, 10> kDigits{{
    {7, 5, 5, 5, 7},  // 0
    {2, 6, 2, 2, 7},  // 1
    {7, 1, 7, 4, 7},  // 2
    {7, 1, 7, 1, 7},  // 3
    {5, 5, 7, 1, 1},  // 4
    {7, 4, 7, 1, 7},  // 5
    {7, 4, 7, 5, 7},  // 6
    {7, 1, 2, 2, 2},  // 7
    {7, 5, 7, 5, 7},  // 8
    {7, 5, 7, 1, 7},  // 9
}};

// Two places of digits, the tens left (blank below 10), a block apart, a
// block of margin around: 9 × 7 blocks fit the picture.
struct Layout {
    int block;
    int left;
    int top;
};

Layout layout(int width, int height) {
    const int block = std::max(1, std::min(width / 9, height / 7));
    return {block, (width - 7 * block) / 2, (height - 5 * block) / 2};
}

// The blocks of `digit`, a bit each, row by row from the top left.
std::uint16_t digitBlocks(int digit) {
    std::uint16_t blocks = 0;
    for (const std::uint8_t row : kDigits[static_cast<std::size_t>(digit)])
        blocks = static_cast<std::uint16_t>(blocks << 3 | row);
    return blocks;
}

// The bit of the block at `column` (0-2) and `row` (0-4) in digitBlocks().
std::uint16_t blockBit(int column, int row) {
    return static_cast<std::uint16_t>(1u << ((4 - row) * 3 + (2 - column)));
}

// Whether the block at `column` and `row` of place `place` (0 the tens, 1
// the units) is drawn for `camera`.
bool drawn(int camera, int place, int column, int row) {
    if (camera < 0 || camera > 99) return false;
    if (place == 0 && camera < 10) return false;
    return digitBlocks(place == 0 ? camera / 10 : camera % 10) & blockBit(column, row);
}

bool inNumber(int camera, const Layout& at, int x, int y) {
    const int bx = (x - at.left) / at.block;
    const int by = (y - at.top) / at.block;
    if (x < at.left || y < at.top || bx >= 7 || by >= 5) return false;
    if (bx == 3) return false;  // between the places
    return drawn(camera, bx / 4, bx % 4, by);
}

std::uint8_t clampByte(double value) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

}  // namespace

Rgb cameraColour(int camera) {
    static constexpr std::array<Rgb, 16> kColours{{
        {220, 70, 70},
        {70, 200, 70},
        {90, 110, 235},
        {230, 210, 60},
        {210, 80, 210},
        {60, 200, 210},
        {240, 150, 50},
        {150, 100, 220},
        {170, 230, 80},
        {240, 160, 190},
        {50, 160, 150},
        {180, 120, 70},
        {170, 170, 170},
        {130, 190, 240},
        {170, 170, 60},
        {235, 235, 235},
    }};
    if (camera < 1 || camera > 16) return {128, 128, 128};
    return kColours[static_cast<std::size_t>(camera - 1)];
}

std::vector<std::uint8_t> cameraPictureRgb(int camera, int width, int height) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    const Rgb colour = cameraColour(camera);
    const Layout at = layout(width, height);
    std::uint8_t* pixel = rgb.data();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x, pixel += 3) {
            const Rgb shown = inNumber(camera, at, x, y) ? Rgb{} : colour;
            pixel[0] = shown.r;
            pixel[1] = shown.g;
            pixel[2] = shown.b;
        }
    }
    return rgb;
}

std::vector<std::uint8_t> cameraPicture422(int camera, int width, int height, bool uyvy,
                                           int bytesPerLine) {
    const int line = std::max(bytesPerLine, width * 2);
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(line) * height);
    const std::vector<std::uint8_t> rgb = cameraPictureRgb(camera, width, height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* out = frame.data() + static_cast<std::size_t>(y) * line;
        for (int x = 0; x + 1 < width; x += 2, out += 4) {
            double luma[2];
            double cb = 0;
            double cr = 0;
            for (int i = 0; i < 2; ++i) {
                const std::uint8_t* p =
                    rgb.data() + (static_cast<std::size_t>(y) * width + x + i) * 3;
                const double r = p[0], g = p[1], b = p[2];
                luma[i] = 16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255;
                cb += (128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255) / 2;
                cr += (128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255) / 2;
            }
            const std::uint8_t y0 = clampByte(luma[0]), y1 = clampByte(luma[1]);
            const std::uint8_t u = clampByte(cb), v = clampByte(cr);
            if (uyvy) {
                out[0] = u, out[1] = y0, out[2] = v, out[3] = y1;
            } else {
                out[0] = y0, out[1] = u, out[2] = y1, out[3] = v;
            }
        }
    }
    return frame;
}

int cameraInPicture(const std::uint8_t* rgb, int width, int height) {
    const Layout at = layout(width, height);
    const auto blocksAt = [&](int place) {
        std::uint16_t blocks = 0;
        for (int row = 0; row < 5; ++row) {
            for (int column = 0; column < 3; ++column) {
                const int x = at.left + (place * 4 + column) * at.block + at.block / 2;
                const int y = at.top + row * at.block + at.block / 2;
                const std::uint8_t* p = rgb + (static_cast<std::size_t>(y) * width + x) * 3;
                if (p[0] + p[1] + p[2] < 3 * 64) blocks |= blockBit(column, row);
            }
        }
        return blocks;
    };
    const auto digitOf = [](std::uint16_t blocks) {
        for (int digit = 0; digit < 10; ++digit)
            if (digitBlocks(digit) == blocks) return digit;
        return -1;
    };
    const int units = digitOf(blocksAt(1));
    if (units < 0) return 0;
    const std::uint16_t tens = blocksAt(0);
    if (tens == 0) return units;
    const int tensDigit = digitOf(tens);
    return tensDigit > 0 ? tensDigit * 10 + units : 0;
}

}  // namespace fakes
