#pragma once

// The picture a camera sends, as the tests' capture devices make it: a solid
// colour of the camera's own, with its number in large black blocks in the
// middle, so that a test can tell after encoding and decoding which camera a
// frame shows. Plain C++ with no library, for the fake capture stick here
// and a virtual one in the end-to-end layer alike.

#include <cstdint>
#include <vector>

namespace fakes {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
};

// Camera `camera`'s colour (1 to 16; any other is grey).
Rgb cameraColour(int camera);

// The picture, `width` × `height`, three bytes a pixel.
std::vector<std::uint8_t> cameraPictureRgb(int camera, int width, int height);

// The same as a capture stick delivers it: packed 4:2:2, YUYV or UYVY, in
// BT.601's video range (Y' 16-235), each line `bytesPerLine` long (0: no padding).
std::vector<std::uint8_t> cameraPicture422(int camera, int width, int height, bool uyvy,
                                           int bytesPerLine = 0);

// The camera whose number a decoded picture (three bytes a pixel) shows, or
// 0 when it shows no number.
int cameraInPicture(const std::uint8_t* rgb, int width, int height);

}  // namespace fakes
