#include "pictureshown.h"

#include <turbojpeg.h>

#include <cstdlib>
#include <set>

#include "testpattern.h"

namespace e2e {

namespace {

struct Decoded {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

Decoded decodeJpeg(const std::vector<std::uint8_t>& jpeg) {
    Decoded picture;
    tjhandle handle = tjInitDecompress();
    int subsampling = 0, colourspace = 0;
    auto* bytes = const_cast<unsigned char*>(jpeg.data());
    if (handle &&
        tjDecompressHeader3(handle, bytes, static_cast<unsigned long>(jpeg.size()), &picture.width,
                            &picture.height, &subsampling, &colourspace) == 0) {
        picture.rgb.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
        if (tjDecompress2(handle, bytes, static_cast<unsigned long>(jpeg.size()),
                          picture.rgb.data(), picture.width, 0, picture.height, TJPF_RGB, 0) != 0)
            picture.rgb.clear();
    }
    if (handle) tjDestroy(handle);
    return picture;
}

// The camera whose colour `p` is, within what JPEG changes; 0 for black, -1
// for none.
int cameraOfColour(const std::uint8_t* p) {
    if (p[0] < 40 && p[1] < 40 && p[2] < 40) return 0;
    for (int camera = 1; camera <= 16; ++camera) {
        const fakes::Rgb c = fakes::cameraColour(camera);
        if (std::abs(p[0] - c.r) + std::abs(p[1] - c.g) + std::abs(p[2] - c.b) < 36) return camera;
    }
    return -1;
}

}  // namespace

std::string pictureShown(const std::vector<std::uint8_t>& jpeg, char house) {
    const Decoded picture = decodeJpeg(jpeg);
    if (picture.rgb.empty()) return "undecodable";
    const auto at = [&](int x, int y) {
        return picture.rgb.data() + (static_cast<std::size_t>(y) * picture.width + x) * 3;
    };
    // Down the left edge, outside the number: the colour of every line.
    std::set<int> colours;
    for (int y = 2; y < picture.height - 2; y += 4)
        colours.insert(cameraOfColour(at(picture.width / 20, y)));
    const auto name = [&](int camera) { return std::string(1, house) + std::to_string(camera); };
    if (colours == std::set<int>{0}) return "black";
    if (colours.size() == 1 && *colours.begin() > 0) {
        const int camera = *colours.begin();
        const int numbered =
            fakes::cameraInPicture(picture.rgb.data(), picture.width, picture.height);
        return numbered == camera ? name(camera) : "other";
    }
    if (colours.size() > 1 && !colours.count(0) && !colours.count(-1)) {
        std::string mix = "mix";
        for (int camera : colours) mix += " " + name(camera);
        return mix;
    }
    // Snow: neighbours far apart, line after line.
    long difference = 0, samples = 0;
    for (int y = 0; y < picture.height; y += 7) {
        for (int x = 0; x + 1 < picture.width; x += 5, ++samples)
            difference += std::abs(at(x, y)[1] - at(x + 1, y)[1]);
    }
    return samples && difference / samples > 30 ? "noise" : "other";
}

}  // namespace e2e
