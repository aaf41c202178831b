// Measured only: what the service spends on each frame it keeps, without
// the capture device. A 720x480 interlaced YUYV frame, a camera's test
// pattern and the receiver's noise (the worst case for JPEG), through the
// encoder the capture thread uses at quality 80, then through the judge
// and into the store as the service puts them. Prints the time a frame and
// what 10 frames a second cost a core. Pin it to one core.

#include <linux/videodev2.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "framejpeg.h"
#include "framejudge.h"
#include "testpattern.h"

namespace {

double cpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::vector<std::uint8_t> noise(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    std::uint64_t state = 0x9e3779b97f4a7c15ull;
    for (auto& byte : bytes) {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        byte = static_cast<std::uint8_t>(state);
    }
    return bytes;
}

void measure(const char* name, const std::vector<std::uint8_t>& picture) {
    constexpr int kFrames = 600;
    constexpr std::int64_t kFrameNs = 66'666'667;  // 15 frames a second
    const CaptureFormat format{V4L2_PIX_FMT_YUYV, 720, 480, 1440, V4L2_FIELD_INTERLACED, false};
    const x10::UnitCode camera{'A', 2};
    FrameStore store;
    store.setCameras({camera});
    FrameJudge judge(store, FrameOwners(800'000'000));
    judge.cameraOn(camera, {0, 80'000'000});
    FrameJpeg encoder;
    std::size_t bytes = 0;
    std::vector<double> each;
    each.reserve(kFrames);
    const double start = cpuSeconds();
    for (int i = 0; i < kFrames; ++i) {
        const double before = cpuSeconds();
        auto jpeg = encoder.encode(format, picture, 80);
        if (!jpeg) {
            std::printf("%s: not encoded: %s\n", name, encoder.lastError().c_str());
            return;
        }
        bytes = jpeg->size();
        JpegFrame frame;
        frame.captureNs = 1'000'000'000 + i * kFrameNs;
        frame.bytes = std::make_shared<const std::string>(jpeg->begin(), jpeg->end());
        judge.frame(std::move(frame), 1'000'000'000 + i * kFrameNs);
        each.push_back(cpuSeconds() - before);
    }
    const double total = cpuSeconds() - start;
    std::sort(each.begin(), each.end());
    const double perFrameMs = total / kFrames * 1e3;
    std::printf(
        "%-8s %6.2f ms a frame (p50 %.2f, max %.2f), %6zu bytes; at 10 fps %.1f %% of a core\n",
        name, perFrameMs, each[each.size() / 2] * 1e3, each.back() * 1e3, bytes,
        perFrameMs * 10 / 1000 * 100);
}

}  // namespace

int main() {
    std::printf(
        "one kept 720x480 interlaced YUYV frame: fields blended, JPEG at quality 80, "
        "judged and stored (CPU time of this process)\n");
    measure("camera", fakes::cameraPicture422(2, 720, 480, false, 1440));
    measure("noise", noise(1440 * 480));
    return 0;
}
