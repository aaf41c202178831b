// Measured only, never a test: rotavued as installed, its [video] on the
// virtual capture device (720x480 YUYV at 15 fps) and its [http] on
// loopback, three cameras at 5 s each, read by a client of every camera's
// stream and still through a run with alerts and Shows; beside it, at the
// same time on the same cores, the same rotation without [video] and
// [http]. Then a short run at 720x576 for the size of its pictures. The
// figures are videofigures.h's. Needs root, for the sandbox.
//
//   video_served [--minutes M] [--every-visit] [--timeline S]

#include <turbojpeg.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include "fakemachine.h"
#include "httpclient.h"
#include "pictureshown.h"
#include "servicerun.h"
#include "videofigures.h"
#include "videotimeline.h"
#include "wire/camerawatch.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr int kCameras = 3;
constexpr int kFps = 15;
constexpr double kSettle = 0.8;

struct Options {
    double minutes = 10;
    bool everyVisit = false;
    double timeline = 0;  // seconds of the run to list, from its start
};

std::optional<Options> parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--every-visit") {
            options.everyVisit = true;
        } else if (arg == "--timeline" && i + 1 < argc) {
            char* end = nullptr;
            options.timeline = std::strtod(argv[++i], &end);
            if (*end || !(options.timeline > 0)) return std::nullopt;
        } else if (arg == "--minutes" && i + 1 < argc) {
            char* end = nullptr;
            options.minutes = std::strtod(argv[++i], &end);
            if (*end || !(options.minutes > 0)) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

std::vector<std::string> rotavued() {
    return {E2E_PREFIX "/bin/rotavued",
            "--port",
            kByIdPath,
            "--house",
            "A",
            "--units",
            "1-3",
            "--seconds",
            "5"};
}

std::string videoConf(std::uint16_t port) {
    return "[video]\ndevice = " + kStickByIdPath + "\nfps = " + std::to_string(kFps) +
           "\nsettle = 0.8\n\n[http]\nlisten = 127.0.0.1:" + std::to_string(port) + "\n";
}

std::string servingLine(std::uint16_t port) {
    return "http: serving the cameras on http://127.0.0.1:" + std::to_string(port) + "/";
}

std::map<std::string, std::string> device(const char* size) {
    return {{"VIRTUALCAPTURE_FPS", std::to_string(kFps)}, {"VIRTUALCAPTURE_SIZE", size}};
}

// A service's CPU from a moment on, and the largest Pss of its samples.
class UseSampler {
public:
    explicit UseSampler(pid_t pid)
        : m_pid(pid),
          m_fromCpu(cpuSeconds(pid).value_or(0)),
          m_fromThreads(threadCpuSeconds(pid)) {}
    void sample() {
        if (const auto memory = memoryOf(m_pid)) m_peakPssKb = std::max(m_peakPssKb, memory->pssKb);
    }
    ServiceUse finish(double measuredSeconds) {
        sample();
        ServiceUse use;
        use.cpuPercent = 100 * (cpuSeconds(m_pid).value_or(0) - m_fromCpu) / measuredSeconds;
        use.memory = memoryOf(m_pid).value_or(ProcessMemory{});
        use.peakPssKb = m_peakPssKb;
        const auto threads = threadCpuSeconds(m_pid);
        const std::string program = threads.count(m_pid) ? threads.at(m_pid).first : "";
        for (const auto& [tid, thread] : threads) {
            const auto before = m_fromThreads.find(tid);
            const double from = before == m_fromThreads.end() ? 0 : before->second.second;
            // Unnamed threads go by the program's name (the capture's, the
            // transmitter's): the main one told apart from them.
            const std::string name = tid == m_pid              ? "main"
                                     : thread.first == program ? "unnamed"
                                                               : thread.first;
            use.threadPercent[name] += 100 * (thread.second - from) / measuredSeconds;
        }
        return use;
    }

private:
    pid_t m_pid;
    double m_fromCpu;
    std::map<int, std::pair<std::string, double>> m_fromThreads;
    long m_peakPssKb = 0;
};

// Every minute an alert of 8 s, and a Show held 8 s then resumed, each
// camera in turn: rotavuectl's arguments by seconds into the run.
std::vector<std::pair<double, std::vector<std::string>>> steering(double seconds) {
    std::vector<std::pair<double, std::vector<std::string>>> plan;
    for (int minute = 0; minute * 60 < seconds; ++minute) {
        const double at = minute * 60.0;
        const std::vector<std::pair<double, std::vector<std::string>>> steps = {
            {at + 20, {"alert", std::to_string((minute + 2) % kCameras + 1), "8"}},
            {at + 40, {"show", std::to_string((minute + 1) % kCameras + 1)}},
            {at + 48, {"resume"}}};
        for (const auto& step : steps)
            if (step.first < seconds) plan.push_back(step);
    }
    return plan;
}

// How many frames the device gave in [fromNs, toNs), by its record.
long framesDelivered(const std::filesystem::path& record, std::uint64_t fromNs,
                     std::uint64_t toNs) {
    std::ifstream in(record);
    long count = 0;
    for (std::string line; std::getline(in, line);) {
        const std::uint64_t ns = std::strtoull(line.c_str(), nullptr, 10);
        if (ns >= fromNs && ns < toNs) ++count;
    }
    return count;
}

// The run with video beside the one without: "" or why it could not be made.
std::string measure(const Sandbox& box, const Options& options, VideoRun& run) {
    const std::uint16_t port = freePort();
    ServiceRun video(box, "video"), plain(box, "plain");
    if (auto why = video.start(rotavued(), videoConf(port), device("720x480")); !why.empty())
        return why;
    if (auto why = plain.start(rotavued(), "", device("720x480")); !why.empty()) return why;
    if (!video.logSays(servingLine(port), 15s)) return "no HTTP server:\n" + video.output();

    std::vector<std::unique_ptr<ServedReader>> streams, stills;
    run.openedNs = monotonicNow();
    for (int unit = 1; unit <= kCameras; ++unit) {
        const std::string camera = "A" + std::to_string(unit);
        streams.push_back(
            std::make_unique<ServedReader>(port, "/camera/" + camera + ".mjpeg", camera));
        stills.push_back(
            std::make_unique<ServedReader>(port, "/camera/" + camera + ".jpg", camera));
    }
    if (!video.logSays("A1 on", 15s)) return "A1 never came on:\n" + video.output();
    if (!plain.logSays("A1 on", 15s)) return "A1 never came on without video:\n" + plain.output();

    const double length = options.minutes * 60;
    run.measuredFromNs = monotonicNow();
    UseSampler videoUse(video.pid()), plainUse(plain.pid());
    const auto elapsed = [&] {
        return static_cast<double>(monotonicNow() - run.measuredFromNs) / 1e9;
    };
    double sampled = 0;
    // Waits until `until` s into the run, the memory sampled every 5 s.
    const auto waitUntil = [&](double until) {
        while (elapsed() < until) {
            std::this_thread::sleep_for(100ms);
            if (elapsed() - sampled >= 5) {
                sampled = elapsed();
                videoUse.sample();
                plainUse.sample();
            }
        }
    };
    int failed = 0, steps = 0;
    for (const auto& [at, args] : steering(length)) {
        waitUntil(at);
        for (ServiceRun* service : {&video, &plain}) {
            ++steps;
            if (const std::string why = service->ctl(args); !why.empty()) {
                ++failed;
                std::fprintf(stderr, "rotavuectl %s: %s\n", args.front().c_str(), why.c_str());
            }
        }
    }
    waitUntil(length);
    const double measured = elapsed();
    run.measuredToNs = monotonicNow();
    run.video = videoUse.finish(measured);
    run.plain = plainUse.finish(measured);
    for (auto& reader : streams) reader->stop();
    for (auto& reader : stills) reader->stop();
    run.stoppedNs = monotonicNow();
    int reopened = 0;
    for (auto& reader : streams) {
        run.streams.push_back(reader->pictures());
        reopened += reader->reopened();
    }
    for (auto& reader : stills) run.stills.push_back(reader->pictures());

    const int videoEnd = video.stop(), plainEnd = plain.stop();
    const std::vector<WireEvent> wire = readWire(video.record());
    run.visits = cameraVisits(wire, 'A', kCameras);
    if (options.timeline > 0) {
        std::vector<TimelineStream> served;
        for (int unit = 1; unit <= kCameras; ++unit)
            served.push_back({"A" + std::to_string(unit) + ".mjpeg",
                              run.streams[static_cast<std::size_t>(unit - 1)]});
        printTimeline(wire, video.captureRecord(), served, run.measuredFromNs, options.timeline);
    }
    run.framesDelivered =
        framesDelivered(video.captureRecord(), run.measuredFromNs, run.measuredToNs);
    std::vector<wire::Command> commands;
    for (const WireEvent& e : wire)
        if (e.send && e.send->command()) commands.push_back(*e.send->command());

    std::printf(
        "rotavuectl: %d of %d steps refused; streams opened again: %d; exit on SIGTERM: "
        "%d with video, %d without\n",
        failed, steps, reopened, videoEnd, plainEnd);
    std::printf("the wire with video: %zu commands, two cameras on at once: %s\n", commands.size(),
                wire::twoCamerasOn(commands, 'A', 1, kCameras).value_or("never").c_str());
    return "";
}

struct Jpeg {
    int width = 0;
    int height = 0;
};

Jpeg sizeOf(const std::string& jpeg) {
    Jpeg size;
    int subsampling = 0, colourspace = 0;
    tjhandle handle = tjInitDecompress();
    if (handle)
        tjDecompressHeader3(handle, reinterpret_cast<const unsigned char*>(jpeg.data()),
                            static_cast<unsigned long>(jpeg.size()), &size.width, &size.height,
                            &subsampling, &colourspace);
    if (handle) tjDestroy(handle);
    return size;
}

// A 720x576 picture as served, against the 2 MB packet limit: a camera's
// (its flat test pattern compresses well) and the largest of the
// receiver's (its noise, while the receiver locks on, is the worst a JPEG
// gets).
std::string printPalSize(const Sandbox& box) {
    const std::uint16_t port = freePort();
    ServiceRun pal(box, "pal");
    if (auto why = pal.start(rotavued(), videoConf(port), device("720x576")); !why.empty())
        return why;
    if (!pal.logSays(servingLine(port), 15s)) return "no HTTP server:\n" + pal.output();
    ServedReader receiver(port, "/receiver.mjpeg", "");
    httptest::Reply still;
    for (int i = 0; i < 120 && still.status != 200; ++i) {
        std::this_thread::sleep_for(250ms);
        still = httptest::fetch(port, httptest::get("/camera/A1.jpg"));
    }
    receiver.stop();
    pal.stop();
    if (still.status != 200) return "A1 had no picture at 720x576:\n" + pal.output();
    const std::vector<ServedPicture> parts = receiver.pictures();
    const auto largest = std::max_element(
        parts.begin(), parts.end(),
        [](const ServedPicture& a, const ServedPicture& b) { return a.bytes < b.bytes; });
    const Jpeg size = sizeOf(still.body);
    constexpr double kLimit = 2.0 * 1024 * 1024;
    std::printf(
        "\n6. One 720x576 frame at quality 80 as rotavued serves it, against 2 MB (%.0f bytes)\n",
        kLimit);
    std::printf(
        "   /camera/A1.jpg: %dx%d, %s, %zu bytes (%.2f %% of 2 MB)\n", size.width, size.height,
        pictureShown(std::vector<std::uint8_t>(still.body.begin(), still.body.end())).c_str(),
        still.body.size(), 100.0 * static_cast<double>(still.body.size()) / kLimit);
    if (largest != parts.end())
        std::printf("   largest of %zu /receiver.mjpeg parts: %s, %zu bytes (%.2f %% of 2 MB)\n",
                    parts.size(), largest->shown.c_str(), largest->bytes,
                    100.0 * static_cast<double>(largest->bytes) / kLimit);
    return "";
}

int run(const Options& options) {
    if (::geteuid() != 0) {
        std::fprintf(stderr,
                     "video_served needs root, for the sandbox's private mount namespace\n");
        return 2;
    }
    if (::access(E2E_PREFIX "/bin/rotavued", X_OK) != 0) {
        std::fprintf(stderr, "no installed rotavued in " E2E_PREFIX
                             ": install it first (ctest --test-dir build -R E2eInstall)\n");
        return 2;
    }
    Sandbox box;
    bool refused = false;
    if (const std::string why = box.enter(kPorts, refused, kVideos); !why.empty()) {
        std::fprintf(stderr, "no sandbox: %s\n", why.c_str());
        return 2;
    }
    std::printf(
        "rotavued in the sandbox: 720x480 YUYV at %d fps from the virtual capture device, "
        "A1-A3 at 5 s each,\nsettle = %.1f, fps = %d; an alert and a Show a minute; "
        "%.1f minutes; beside it the same without [video]/[http]\n",
        kFps, kSettle, kFps, options.minutes);
    std::fflush(stdout);
    VideoRun figures;
    figures.fps = kFps;
    figures.settle = kSettle;
    if (const std::string why = measure(box, options, figures); !why.empty()) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    printVisits(figures, options.everyVisit);
    printWrongPictures(figures);
    printLatency(figures, 2);
    printUse(figures);
    if (const std::string why = printPalSize(box); !why.empty()) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    return 0;
}

}  // namespace
}  // namespace e2e

int main(int argc, char** argv) {
    const auto options = e2e::parse(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: video_served [--minutes M] [--every-visit] [--timeline S]\n");
        return 2;
    }
    return e2e::run(*options);
}
