// The cameras' test pattern is what the video's tests tell pictures apart
// by, so it is checked first: each camera's picture reads back as that camera.

#include "testpattern.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(TestPattern, EachCamerasPictureShowsItsNumber) {
    for (const auto& [width, height] : {std::pair{720, 480}, {720, 576}, {160, 120}}) {
        for (int camera = 1; camera <= 16; ++camera) {
            const auto rgb = fakes::cameraPictureRgb(camera, width, height);
            EXPECT_EQ(fakes::cameraInPicture(rgb.data(), width, height), camera)
                << width << "x" << height;
        }
    }
}

TEST(TestPattern, APictureWithoutANumberShowsNoCamera) {
    const std::vector<std::uint8_t> rgb(160 * 120 * 3, 128);
    EXPECT_EQ(fakes::cameraInPicture(rgb.data(), 160, 120), 0);
}

}  // namespace
