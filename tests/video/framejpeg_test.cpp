// The picture: frames made JPEG and decoded again by TurboJPEG, judged by the
// test pattern (which camera, its colour, the size); an interlaced frame's
// fields blended; MJPEG passed through as it came; and which frames are
// whole enough to be a picture at all.

#include "framejpeg.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "casename.h"
#include "framecheck.h"
#include "testpattern.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Decoded {
    int width = 0;
    int height = 0;
    Bytes rgb;
    fakes::Rgb at(int x, int y) const {
        const std::uint8_t* p = rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
        return {p[0], p[1], p[2]};
    }
};

Decoded decode(const Bytes& jpeg) {
    Decoded picture;
    tjhandle handle = tjInitDecompress();
    int subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &picture.width, &picture.height,
                            &subsampling, &colourspace) == 0) {
        picture.rgb.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
        if (tjDecompress2(handle, jpeg.data(), jpeg.size(), picture.rgb.data(), picture.width, 0,
                          picture.height, TJPF_RGB, 0) != 0)
            picture = {};
    }
    tjDestroy(handle);
    return picture;
}

Bytes jpegOfRgb(const Bytes& rgb, int width, int height) {
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &size, TJSAMP_422, 85, 0);
    Bytes bytes(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(handle);
    return bytes;
}

// Within `tolerance` in each of red, green and blue.
testing::AssertionResult near(fakes::Rgb got, fakes::Rgb want, int tolerance) {
    if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
        std::abs(got.b - want.b) <= tolerance)
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "(" << int(got.r) << ", " << int(got.g) << ", " << int(got.b) << ") is not within "
           << tolerance << " of (" << int(want.r) << ", " << int(want.g) << ", " << int(want.b)
           << ")";
}

CaptureFormat packed(std::uint32_t pixelFormat, std::uint32_t width, std::uint32_t height,
                     std::uint32_t field = V4L2_FIELD_NONE, std::uint32_t padding = 0) {
    return {pixelFormat, width, height, width * 2 + padding, field, false};
}

struct PictureCase {
    std::string name;
    std::uint32_t pixelFormat;
    int camera;
    std::uint32_t width, height;
    std::uint32_t padding;  // bytes after each line
};
void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }

class Picture : public testing::TestWithParam<PictureCase> {};

TEST_P(Picture, DecodesToTheCamerasPatternAtItsSize) {
    const PictureCase& row = GetParam();
    const CaptureFormat format =
        packed(row.pixelFormat, row.width, row.height, V4L2_FIELD_INTERLACED, row.padding);
    const Bytes frame = fakes::cameraPicture422(
        row.camera, static_cast<int>(row.width), static_cast<int>(row.height),
        row.pixelFormat == V4L2_PIX_FMT_UYVY, static_cast<int>(format.bytesPerLine));
    FrameJpeg encoder;
    const auto jpeg = encoder.encode(format, frame, 90);
    ASSERT_TRUE(jpeg) << encoder.lastError();
    const Decoded picture = decode(*jpeg);
    ASSERT_EQ(picture.width, static_cast<int>(row.width));
    ASSERT_EQ(picture.height, static_cast<int>(row.height));
    EXPECT_EQ(fakes::cameraInPicture(picture.rgb.data(), picture.width, picture.height),
              row.camera);
    EXPECT_TRUE(near(picture.at(4, 4), fakes::cameraColour(row.camera), 8));
    EXPECT_TRUE(near(picture.at(picture.width - 5, picture.height - 5),
                     fakes::cameraColour(row.camera), 8));
}

INSTANTIATE_TEST_SUITE_P(
    FrameJpeg, Picture,
    testing::Values(PictureCase{"YuyvNtsc", V4L2_PIX_FMT_YUYV, 1, 720, 480, 0},
                    PictureCase{"YuyvPal", V4L2_PIX_FMT_YUYV, 12, 720, 576, 0},
                    PictureCase{"UyvyNtsc", V4L2_PIX_FMT_UYVY, 7, 720, 480, 0},
                    PictureCase{"UyvySmall", V4L2_PIX_FMT_UYVY, 16, 320, 240, 0},
                    PictureCase{"LinesWithPadding", V4L2_PIX_FMT_YUYV, 3, 352, 240, 64}),
    CaseName{});

// Two cameras' colours a field each, as the receiver gives a frame while it
// changes camera: woven line by line, or one field after the other.
struct BlendCase {
    std::string name;
    std::uint32_t field;
    bool sequential;  // the top field's lines, then the bottom's
    bool blended;     // every line the mean of both, or each its own
};
void PrintTo(const BlendCase& c, std::ostream* os) { *os << c.name; }

class Blend : public testing::TestWithParam<BlendCase> {};

TEST_P(Blend, LeavesAnInterlacedStillWithoutAComb) {
    const BlendCase& row = GetParam();
    constexpr int kWidth = 64, kHeight = 48;
    const Bytes top = fakes::cameraPicture422(2, kWidth, kHeight, false);
    const Bytes bottom = fakes::cameraPicture422(5, kWidth, kHeight, false);
    Bytes frame(top.size());
    const std::size_t line = kWidth * 2;
    for (int y = 0; y < kHeight; ++y) {
        const bool ofTop = row.sequential ? y < kHeight / 2 : y % 2 == 0;
        std::copy_n((ofTop ? top : bottom).begin() + y * line, line, frame.begin() + y * line);
    }
    FrameJpeg encoder;
    const auto jpeg =
        encoder.encode(packed(V4L2_PIX_FMT_YUYV, kWidth, kHeight, row.field), frame, 100);
    ASSERT_TRUE(jpeg) << encoder.lastError();
    const Decoded picture = decode(*jpeg);
    ASSERT_EQ(picture.height, kHeight);
    const fakes::Rgb a = fakes::cameraColour(2), b = fakes::cameraColour(5);
    const fakes::Rgb mean{static_cast<std::uint8_t>((a.r + b.r) / 2),
                          static_cast<std::uint8_t>((a.g + b.g) / 2),
                          static_cast<std::uint8_t>((a.b + b.b) / 2)};
    for (int y = 0; y < kHeight; ++y) {
        const fakes::Rgb want = row.blended ? mean : (y % 2 == 0 ? a : b);
        EXPECT_TRUE(near(picture.at(2, y), want, 6)) << "line " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(
    FrameJpeg, Blend,
    testing::Values(BlendCase{"Interlaced", V4L2_FIELD_INTERLACED, false, true},
                    BlendCase{"InterlacedBottomFirst", V4L2_FIELD_INTERLACED_BT, false, true},
                    BlendCase{"OneFieldAfterTheOther", V4L2_FIELD_SEQ_TB, true, true},
                    BlendCase{"ProgressiveKeepsItsLines", V4L2_FIELD_NONE, false, false}),
    CaseName{});

TEST(FrameJpeg, PassesMjpegThroughAsItCame) {
    const Bytes mjpeg = jpegOfRgb(fakes::cameraPictureRgb(9, 320, 240), 320, 240);
    FrameJpeg encoder;
    const CaptureFormat format{V4L2_PIX_FMT_MJPEG, 320, 240, 0, V4L2_FIELD_NONE, true};
    EXPECT_EQ(encoder.encode(format, mjpeg, 30), mjpeg);
}

// Which frames are whole: the rule the session drops frames by.
struct WholeCase {
    std::string name;
    CaptureFormat format;
    Bytes bytes;
    std::optional<std::size_t> picture;  // the bytes of it that are the picture
};
void PrintTo(const WholeCase& c, std::ostream* os) { *os << c.name; }

const CaptureFormat kMjpeg{V4L2_PIX_FMT_MJPEG, 320, 240, 0, V4L2_FIELD_NONE, true};
const Bytes kJpeg{0xff, 0xd8, 0xff, 0xdb, 1, 2, 3, 0xff, 0xd9};

Bytes with(Bytes bytes, std::initializer_list<std::uint8_t> more) {
    bytes.insert(bytes.end(), more);
    return bytes;
}

class Whole : public testing::TestWithParam<WholeCase> {};

TEST_P(Whole, FramesAreWholeOrNot) {
    const WholeCase& row = GetParam();
    const auto picture = wholePicture(row.format, row.bytes);
    ASSERT_EQ(picture.has_value(), row.picture.has_value());
    if (picture) {
        EXPECT_EQ(picture->size(), *row.picture);
    }
}

INSTANTIATE_TEST_SUITE_P(
    FrameJpeg, Whole,
    testing::Values(WholeCase{"YuyvOfItsSize", packed(V4L2_PIX_FMT_YUYV, 4, 2), Bytes(16), 16},
                    WholeCase{"YuyvShortByAByte", packed(V4L2_PIX_FMT_YUYV, 4, 2), Bytes(15),
                              std::nullopt},
                    WholeCase{"PaddedLinesTheLastWithoutItsPadding",
                              packed(V4L2_PIX_FMT_UYVY, 4, 2, 0, 8), Bytes(24), 24},
                    WholeCase{"PaddedLinesTheLastCut", packed(V4L2_PIX_FMT_UYVY, 4, 2, 0, 8),
                              Bytes(23), std::nullopt},
                    WholeCase{"Mjpeg", kMjpeg, kJpeg, kJpeg.size()},
                    WholeCase{"MjpegPaddedWithZeros", kMjpeg, with(kJpeg, {0, 0, 0}), kJpeg.size()},
                    WholeCase{"MjpegCutBeforeItsEnd", kMjpeg, Bytes(kJpeg.begin(), kJpeg.end() - 1),
                              std::nullopt},
                    WholeCase{"MjpegWithoutItsStart", kMjpeg, Bytes(kJpeg.begin() + 2, kJpeg.end()),
                              std::nullopt},
                    WholeCase{"Empty", kMjpeg, Bytes{}, std::nullopt}),
    CaseName{});

}  // namespace
