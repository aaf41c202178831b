// A capture as the service runs it, for the tests of the virtual capture
// device: the project's CaptureSession on the real system calls, each frame
// made a JPEG as the service makes it, decoded and named.
//
//   captureprobe PATH MILLISECONDS
//
// prints, one a line, until MILLISECONDS have passed:
//   opened FOURCC WIDTHxHEIGHT
//   open failed KIND: DESCRIPTION
//   frame NS WHAT           its capture time, and what it shows (pictureshown.h)
//   failed KIND: DESCRIPTION
//   dropped N               at the end: the frames dropped short or damaged
// A failure closes the session, and it is opened again after 100 ms.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "capturesession.h"
#include "framejpeg.h"
#include "pictureshown.h"
#include "v4l2calls.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: captureprobe PATH MILLISECONDS\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atol(argv[2]));
    SystemV4l2Calls calls;
    CaptureSession session(calls);
    FrameJpeg jpeg;
    std::uint64_t dropped = 0;
    while (std::chrono::steady_clock::now() < until) {
        if (!session.isOpen()) {
            if (const auto failed = session.open({argv[1], 720, 480})) {
                std::printf("open failed %s: %s\n", kindName(failed->kind),
                            failed->description.c_str());
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            const CaptureFormat& format = session.format();
            std::printf("opened %s %ux%u\n", fourccText(format.pixelFormat).c_str(), format.width,
                        format.height);
        }
        const CaptureSession::Step step = session.next(100);
        if (step.kind == CaptureSession::Step::Kind::Frame) {
            const auto still = jpeg.encode(session.format(), step.frame.bytes, 80);
            std::printf("frame %lld %s\n", static_cast<long long>(step.frame.captureNs),
                        still ? e2e::pictureShown(*still).c_str() : "unencodable");
        } else if (step.kind == CaptureSession::Step::Kind::Failed) {
            std::printf("failed %s: %s\n", kindName(step.failure.kind),
                        step.failure.description.c_str());
            dropped += session.dropped();
            session.close();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    dropped += session.dropped();
    std::printf("dropped %llu\n", static_cast<unsigned long long>(dropped));
    return 0;
}
